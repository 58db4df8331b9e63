#include "platform/sim/element_tree.h"

#include <algorithm>
#include <set>

#include "platform/sim/scenario.h"

namespace platform::sim {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

bool hasExactly(const Json& object, std::initializer_list<const char*> keys) {
  if (object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(),
                     [&](const char* key) { return object.contains(key); });
}

bool allNumbers(const Json& object) {
  return std::all_of(object.begin(), object.end(), [](const Json& v) { return v.is_number(); });
}

// Strings, numbers, booleans, {"x","y"}, {"width","height"}, {"location","length"},
// {"element": id} and arrays of these.
void checkAttributeValue(const Json& value, const std::string& where) {
  if (value.is_string() || value.is_number() || value.is_boolean()) return;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      checkAttributeValue(value[i], where + "/" + std::to_string(i));
    }
    return;
  }
  if (value.is_object()) {
    if ((hasExactly(value, {"x", "y"}) || hasExactly(value, {"width", "height"}) ||
         hasExactly(value, {"location", "length"})) &&
        allNumbers(value)) {
      return;
    }
    if (hasExactly(value, {"element"}) && value["element"].is_string()) return;
  }
  fail(where,
       "expected an attribute value (string, number, boolean, point, size, range, element or "
       "array)");
}

void checkStringArray(const Json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "expected an array of strings");
  for (const Json& item : value) {
    if (!item.is_string()) fail(where, "expected an array of strings");
  }
}

void walk(const Json& element, const std::string& where, const std::string& pointer, pid_t pid,
          std::map<std::string, ElementLocation>& index) {
  // Never destroyed: the control socket's threads may still read trees while the program exits.
  static const auto* const kKnown =
      new std::set<std::string>{"id",          "role",       "subrole", "title",        "value",
                                "description", "identifier", "frame",   "windowNumber", "actions",
                                "settable",    "attributes", "errors",  "delays",       "children"};
  if (!element.is_object()) fail(where, "expected an element object");
  for (const auto& [key, value] : element.items()) {
    const std::string at = where + "/" + key;
    if (!kKnown->count(key)) fail(at, "unknown element key");
    if (key == "id") {
      if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        fail(at, "expected a non-empty string");
      }
      const std::string& id = value.get_ref<const std::string&>();
      if (!index.emplace(id, ElementLocation{pid, pointer}).second) {
        fail(at, "duplicate element id \"" + id + "\"");
      }
    } else if (key == "role" || key == "subrole" || key == "title" || key == "description" ||
               key == "identifier") {
      if (!value.is_string()) fail(at, "expected a string");
    } else if (key == "value") {
      checkAttributeValue(value, at);
    } else if (key == "frame") {
      if (!value.is_object() || !hasExactly(value, {"x", "y", "width", "height"}) ||
          !allNumbers(value)) {
        fail(at, "expected {\"x\",\"y\",\"width\",\"height\"} numbers");
      }
    } else if (key == "windowNumber") {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
        fail(at, "expected a window number");
      }
    } else if (key == "actions" || key == "settable") {
      checkStringArray(value, at);
    } else if (key == "attributes" || key == "errors" || key == "delays") {
      if (!value.is_object()) fail(at, "expected an object");
      for (const auto& [name, entry] : value.items()) {
        const std::string entryAt = at + "/" + name;
        if (key == "attributes") {
          checkAttributeValue(entry, entryAt);
        } else if (key == "errors") {
          if (!entry.is_number_integer()) fail(entryAt, "expected an error code");
        } else if (!entry.is_number() || entry.get<double>() < 0) {
          fail(entryAt, "expected seconds >= 0");
        }
      }
    } else if (key == "children") {
      if (!value.is_array()) fail(at, "expected an array of elements");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string suffix = "/children/" + std::to_string(i);
        walk(value[i], where + suffix, pointer + suffix, pid, index);
      }
    }
  }
}

}  // namespace

void indexElementTree(const Json& element, const std::string& where, pid_t pid,
                      std::map<std::string, ElementLocation>& index) {
  walk(element, where, "", pid, index);
}

void removeWindowElements(Json& root, std::uint32_t windowId) {
  auto children = root.find("children");
  if (children == root.end() || !children->is_array()) return;
  Json kept = Json::array();
  for (Json& child : *children) {
    auto number = child.find("windowNumber");
    if (number != child.end() && number->is_number_integer() &&
        number->get<std::int64_t>() == static_cast<std::int64_t>(windowId)) {
      continue;
    }
    removeWindowElements(child, windowId);
    kept.push_back(std::move(child));
  }
  *children = std::move(kept);
}

}  // namespace platform::sim

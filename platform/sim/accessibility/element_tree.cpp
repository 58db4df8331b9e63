#include "platform/sim/accessibility/element_tree.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "platform/sim/world/commands.h"
#include "platform/sim/world/scenario.h"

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
// {"element": id}, {"url": text}, null and arrays of these.
void checkAttributeValue(const Json& value, const std::string& where) {
  if (value.is_string() || value.is_number() || value.is_boolean() || value.is_null()) return;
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
    if (hasExactly(value, {"url"}) && value["url"].is_string()) return;
  }
  fail(where,
       "expected an attribute value (string, number, boolean, point, size, range, element, url, "
       "null or array)");
}

void checkStringArray(const Json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "expected an array of strings");
  for (const Json& item : value) {
    if (!item.is_string()) fail(where, "expected an array of strings");
  }
}

// Per action name, the control commands the application applies when the action is performed:
// those a hook may run.
void checkReactions(const Json& value, const std::string& where) {
  if (!value.is_object()) fail(where, "expected an object");
  for (const auto& [name, commands] : value.items()) {
    const std::string at = where + "/" + name;
    if (!commands.is_array()) fail(at, "expected an array of commands");
    for (std::size_t i = 0; i < commands.size(); ++i) {
      try {
        readCommand(commands[i], true);
      } catch (const CommandError& error) {
        fail(at + "/" + std::to_string(i), error.what());
      }
    }
  }
}

void walk(const Json& element, const std::string& where, bool withChildren, const ClaimId& claim) {
  // Never destroyed: the control socket's threads may still read trees while the program exits.
  static const auto* const kKnown = new std::set<std::string>{
      "id",         "role",   "subrole",      "title",     "value",         "description",
      "identifier", "frame",  "windowNumber", "actions",   "settable",      "attributes",
      "errors",     "delays", "children",     "reactions", "nullInMultiple"};
  if (!element.is_object()) fail(where, "expected an element object");
  for (const auto& [key, value] : element.items()) {
    const std::string at = where + "/" + key;
    if (!kKnown->count(key)) fail(at, "unknown element key");
    if (key == "id") {
      if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        fail(at, "expected a non-empty string");
      }
      const std::string& id = value.get_ref<const std::string&>();
      if (!claim(id)) fail(at, "duplicate element id \"" + id + "\"");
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
    } else if (key == "actions" || key == "settable" || key == "nullInMultiple") {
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
    } else if (key == "reactions") {
      checkReactions(value, at);
    } else if (key == "children" && withChildren) {
      checkChildren(value, where, claim);
    }
  }
}

std::optional<std::int64_t> windowNumberOf(const Json& fields) {
  auto number = fields.find("windowNumber");
  if (number == fields.end() || !number->is_number_integer()) return std::nullopt;
  return number->get<std::int64_t>();
}

}  // namespace

void checkElementTree(const Json& element, const std::string& where, const ClaimId& claim) {
  walk(element, where, true, claim);
}

void checkElementFields(const Json& fields, const std::string& where, const ClaimId& claim) {
  walk(fields, where, false, claim);
}

void checkChildren(const Json& children, const std::string& where, const ClaimId& claim) {
  if (!children.is_array()) fail(where + "/children", "expected an array of elements");
  for (std::size_t i = 0; i < children.size(); ++i) {
    walk(children[i], where + "/children/" + std::to_string(i), true, claim);
  }
}

ElementTree::ElementTree(const Json& ui, std::uint64_t& nextGeneration) {
  nodes_.emplace_back();
  fill(kRoot, ui, nextGeneration);
}

const ElementNode* ElementTree::find(NodeIndex index, std::uint64_t generation) const {
  if (index >= nodes_.size()) return nullptr;
  const ElementNode& node = nodes_[index];
  return node.live && node.generation == generation ? &node : nullptr;
}

std::optional<NodeIndex> ElementTree::findId(const std::string& id) const {
  auto found = ids_.find(id);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

const std::string* ElementTree::idOf(const ElementNode& node) {
  auto id = node.fields.find("id");
  return id == node.fields.end() ? nullptr : &id->get_ref<const std::string&>();
}

bool ElementTree::within(NodeIndex node, NodeIndex ancestor) const {
  for (;; node = nodes_[node].parent) {
    if (node == ancestor) return true;
    if (node == kRoot) return false;
  }
}

std::string ElementTree::path(NodeIndex index) const {
  // Every message to an element unnamed by the scenario records it: written from the leaf up,
  // into one string of the right size.
  static constexpr std::string_view kStep = "/children/";
  const auto digits = [](std::uint32_t n) {
    std::size_t count = 1;
    while (n >= 10) n /= 10, ++count;
    return count;
  };
  std::size_t end = 0;
  for (NodeIndex i = index; i != kRoot; i = nodes_[i].parent) {
    end += kStep.size() + digits(nodes_[i].place);
  }
  std::string path(end, '\0');
  for (NodeIndex i = index; i != kRoot; i = nodes_[i].parent) {
    std::uint32_t place = nodes_[i].place;
    do {
      path[--end] = static_cast<char>('0' + place % 10);
      place /= 10;
    } while (place);
    end -= kStep.size();
    kStep.copy(path.data() + end, kStep.size());
  }
  return path;
}

void ElementTree::forEachId(const std::function<void(const std::string&, NodeIndex)>& visit) const {
  for (const auto& [id, index] : ids_) visit(id, index);
}

Json ElementTree::form(NodeIndex index) const {
  const ElementNode& node = nodes_[index];
  Json form = Json::object();
  for (const auto& [key, value] : node.fields.items()) {
    if (key != "children") {
      form[key] = value;
      continue;
    }
    Json children = Json::array();
    for (NodeIndex child : node.children) children.push_back(this->form(child));
    form[key] = std::move(children);
  }
  return form;
}

void ElementTree::setFields(NodeIndex index, Json fields) {
  ElementNode& node = nodes_[index];
  if (const std::string* id = idOf(node)) ids_.erase(*id);
  node.fields = std::move(fields);
  if (const std::string* id = idOf(node)) ids_[*id] = index;
}

void ElementTree::replaceChildren(NodeIndex index, const Json& children,
                                  std::uint64_t& nextGeneration) {
  for (NodeIndex child : nodes_[index].children) remove(child);
  nodes_[index].children.clear();
  if (!nodes_[index].fields.contains("children")) nodes_[index].fields["children"] = nullptr;
  for (const Json& child : children) appendChild(index, child, nextGeneration);
}

void ElementTree::appendChild(NodeIndex index, const Json& element, std::uint64_t& nextGeneration) {
  const auto place = static_cast<std::uint32_t>(nodes_[index].children.size());
  const NodeIndex child = add(element, index, place, nextGeneration);
  nodes_[index].children.push_back(child);
}

void ElementTree::replaceNode(NodeIndex index, const Json& element, std::uint64_t& nextGeneration) {
  if (index == kRoot) {
    for (NodeIndex child : nodes_[kRoot].children) remove(child);
    ids_.clear();
    nodes_[kRoot].children.clear();
    fill(kRoot, element, nextGeneration);
    return;
  }
  const NodeIndex parent = nodes_[index].parent;
  const std::uint32_t place = nodes_[index].place;
  remove(index);
  const NodeIndex replacement = add(element, parent, place, nextGeneration);
  nodes_[parent].children[place] = replacement;
}

std::vector<NodeIndex> ElementTree::windowElements(std::uint32_t windowNumber) const {
  std::vector<NodeIndex> found;
  std::vector<NodeIndex> pending(nodes_[kRoot].children.rbegin(), nodes_[kRoot].children.rend());
  while (!pending.empty()) {
    const ElementNode& node = nodes_[pending.back()];
    const NodeIndex index = pending.back();
    pending.pop_back();
    if (windowNumberOf(node.fields) == static_cast<std::int64_t>(windowNumber)) {
      found.push_back(index);
      continue;
    }
    pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return found;
}

void ElementTree::removeNodes(const std::vector<NodeIndex>& nodes) {
  std::set<NodeIndex> parents;
  for (NodeIndex index : nodes) {
    parents.insert(nodes_[index].parent);
    remove(index);
  }
  for (NodeIndex parent : parents) {
    std::erase_if(nodes_[parent].children, [&](NodeIndex child) { return !nodes_[child].live; });
    renumber(parent);
  }
}

NodeIndex ElementTree::add(const Json& element, NodeIndex parent, std::uint32_t place,
                           std::uint64_t& nextGeneration) {
  NodeIndex index;
  if (free_.empty()) {
    index = static_cast<NodeIndex>(nodes_.size());
    nodes_.emplace_back();
  } else {
    index = free_.back();
    free_.pop_back();
    nodes_[index] = ElementNode{};
  }
  nodes_[index].parent = parent;
  nodes_[index].place = place;
  fill(index, element, nextGeneration);
  return index;
}

void ElementTree::fill(NodeIndex index, const Json& element, std::uint64_t& nextGeneration) {
  ElementNode& node = nodes_[index];
  node.generation = nextGeneration++;
  node.fields = Json::object();
  for (const auto& [key, value] : element.items()) {
    node.fields[key] = key == "children" ? Json(nullptr) : value;
  }
  if (const std::string* id = idOf(node)) ids_[*id] = index;
  auto children = element.find("children");
  if (children == element.end()) return;
  for (const Json& child : *children) {
    // add() may move nodes_: no reference into it lives across the call.
    const auto place = static_cast<std::uint32_t>(nodes_[index].children.size());
    const NodeIndex added = add(child, index, place, nextGeneration);
    nodes_[index].children.push_back(added);
  }
}

void ElementTree::remove(NodeIndex index) {
  std::vector<NodeIndex> pending{index};
  while (!pending.empty()) {
    const NodeIndex gone = pending.back();
    pending.pop_back();
    ElementNode& node = nodes_[gone];
    if (const std::string* id = idOf(node)) ids_.erase(*id);
    pending.insert(pending.end(), node.children.begin(), node.children.end());
    node.live = false;
    node.fields = Json();
    node.children = {};
    free_.push_back(gone);
  }
}

void ElementTree::renumber(NodeIndex parent) {
  const std::vector<NodeIndex>& children = nodes_[parent].children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    nodes_[children[i]].place = static_cast<std::uint32_t>(i);
  }
}

ElementTree& SharedTree::edit() {
  if (tree_.use_count() > 1) tree_ = std::make_shared<ElementTree>(*tree_);
  return *tree_;
}

}  // namespace platform::sim

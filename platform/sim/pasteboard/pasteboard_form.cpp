#include "platform/sim/pasteboard/pasteboard_form.h"

#include <algorithm>
#include <limits>

#include "common/base64.h"
#include "common/text.h"
#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw ScenarioError(where + ": " + what);
}

std::optional<PasteboardData> readValue(const Json& v, const std::string& at) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return std::nullopt;
  if (v.is_object() && v.size() == 1) {
    const auto it = v.begin();
    if (it.key() == "base64" && it->is_string()) {
      std::optional<std::string> bytes = common::base64Decode(it->get<std::string>());
      if (!bytes) fail(at + "/base64", "not padded standard Base64");
      return bytes;
    }
    if (it.key() == "promised" && *it == true) return std::nullopt;
  }
  fail(at, "expected a string, {\"base64\": string}, null or {\"promised\": true}");
}

Json writeItems(const std::vector<PasteboardItemState>& items) {
  Json list = Json::array();
  for (const PasteboardItemState& item : items) {
    Json entry = Json::object();
    for (const PasteboardRepresentation& r : item.types)
      entry[r.type] = pasteboardValueJson(r.data, r.provider != nullptr);
    list.push_back(entry);
  }
  return list;
}

std::int64_t count(const Json& v, const std::string& at) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
      (v.is_number_unsigned() &&
       v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
    fail(at, "expected an integer >= 0");
  }
  return v.get<std::int64_t>();
}

PasteboardFaults readFaults(const Json& v, const std::string& at) {
  if (!v.is_object()) fail(at, "expected an object");
  PasteboardFaults faults;
  for (const auto& [key, value] : v.items()) {
    const std::string where = at + "/" + key;
    if (key == "writeObjects") {
      faults.writeObjects = count(value, where);
    } else if (key == "setData") {
      faults.setData = count(value, where);
    } else if (key == "setDataProvider") {
      faults.setDataProvider = count(value, where);
    } else {
      fail(where, "unknown key");
    }
  }
  return faults;
}

// Same items: the previous ones go on; else next's are new contents.
void goOn(const PasteboardState& previous, PasteboardState& next, bool same) {
  if (same) {
    next.items = previous.items;
    next.changeCount = previous.changeCount;
    next.nextItemId = previous.nextItemId;
    return;
  }
  next.nextItemId = std::max(next.nextItemId, previous.nextItemId);
  for (PasteboardItemState& item : next.items) item.id = next.nextItemId++;
  next.changeCount = previous.changeCount + 1;
}

}  // namespace

PasteboardState readPasteboardForm(const Json& form, const std::string& at,
                                   const PasteboardState& base) {
  if (!form.is_object()) fail(at, "expected an object");
  PasteboardState next;
  for (const auto& [key, value] : form.items()) {
    if (key != "items" && key != "failNext" && key != "changeCount") {
      fail(at + "/" + key, "unknown key");
    }
  }
  if (form.contains("items")) {
    const Json& items = form["items"];
    if (!items.is_array()) fail(at + "/items", "expected an array");
    next.items.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string where = at + "/items/" + std::to_string(i);
      if (!items[i].is_object()) fail(where, "expected an object of type -> data");
      PasteboardItemState item;
      for (const auto& [type, value] : items[i].items()) {
        item.types.push_back({type, readValue(value, where + "/" + type), nullptr});
      }
      next.items.push_back(std::move(item));
    }
  }
  // "changeCount" is output only: a dump read back must not fail on it.
  if (form.contains("failNext")) next.failNext = readFaults(form["failNext"], at + "/failNext");

  // Compared in form as given, so that a promise of this program read back stays one.
  const Json given = form.contains("items") ? form["items"] : writeItems(next.items);
  goOn(base, next, given == writeItems(base.items));
  return next;
}

Json writePasteboardForm(const PasteboardState& p) {
  return Json{{"items", writeItems(p.items)},
              {"failNext",
               {{"writeObjects", p.failNext.writeObjects},
                {"setData", p.failNext.setData},
                {"setDataProvider", p.failNext.setDataProvider}}},
              {"changeCount", p.changeCount}};
}

Json pasteboardValueJson(const std::optional<PasteboardData>& data, bool promised) {
  if (data) {
    if (common::isValidUtf8(*data)) return *data;
    return Json{{"base64", common::base64Encode(*data)}};
  }
  if (promised) return Json{{"promised", true}};
  return nullptr;
}

void continuePasteboard(const PasteboardState& previous, PasteboardState& next) {
  goOn(previous, next, writeItems(next.items) == writeItems(previous.items));
}

}  // namespace platform::sim

#include "platform/sim/ax_tree.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/sim/ax_element_handle.h"

namespace platform::sim {

namespace {

// Attributes read straight from an element key of the scenario form.
constexpr std::pair<const char*, const char*> kKeyedAttributes[] = {
    {kAXRoleAttribute, "role"},
    {kAXSubroleAttribute, "subrole"},
    {kAXTitleAttribute, "title"},
    {kAXValueAttribute, "value"},
    {kAXDescriptionAttribute, "description"},
    {kAXIdentifierAttribute, "identifier"},
    {kAXWindowNumberAttribute, "windowNumber"}};

const char* keyOf(std::string_view attribute) {
  for (const auto& [name, key] : kKeyedAttributes) {
    if (attribute == name) return key;
  }
  return nullptr;
}

const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The error code "errors" gives the attribute; success when none.
AXError scriptedError(const Json& node, const std::string& attribute) {
  const Json* errors = member(node, "errors");
  if (!errors || !errors->contains(attribute)) return kAXErrorSuccess;
  return static_cast<AXError>((*errors)[attribute].get<std::int64_t>());
}

bool settableIn(const Json& node, const std::string& attribute) {
  const Json* names = member(node, "settable");
  if (!names) return false;
  return std::any_of(names->begin(), names->end(),
                     [&](const Json& entry) { return entry.get<std::string>() == attribute; });
}

AXElement elementAt(const App& app, const std::string& pointer, const Json& node) {
  if (pointer.empty()) return AXElement::application(app.pid);
  auto handle = std::make_shared<AXElement::Handle>();
  handle->pid = app.pid;
  handle->serial = app.serial;
  const Json* id = member(node, "id");
  if (id && id->is_string()) {
    handle->id = id->get<std::string>();
  } else {
    handle->pointer = pointer;
  }
  return AXElement(std::move(handle));
}

// The element with that scenario id; one that names nothing is an element that is gone.
AXElement elementById(const WorldState& state, pid_t owner, const std::string& id) {
  auto found = state.elements.find(id);
  if (found != state.elements.end()) {
    if (const App* app = state.app(found->second.pid)) {
      const Json::json_pointer at(found->second.pointer);
      if (app->ui.contains(at)) return elementAt(*app, found->second.pointer, app->ui.at(at));
    }
  }
  auto gone = std::make_shared<AXElement::Handle>();
  gone->pid = owner;
  gone->id = id;
  return AXElement(std::move(gone));
}

AXValue fromJson(const WorldState& state, pid_t owner, const Json& json) {
  if (json.is_string()) return {json.get<std::string>()};
  if (json.is_boolean()) return {json.get<bool>()};
  if (json.is_number_integer()) return {json.get<std::int64_t>()};
  if (json.is_number()) return {json.get<double>()};
  if (json.is_array()) {
    AXValue::Array items;
    for (const Json& item : json) items.push_back(fromJson(state, owner, item));
    return {std::move(items)};
  }
  if (json.contains("x")) return {AXPoint{json["x"].get<double>(), json["y"].get<double>()}};
  if (json.contains("width")) {
    return {AXSize{json["width"].get<double>(), json["height"].get<double>()}};
  }
  if (json.contains("location")) {
    return {AXRange{json["location"].get<std::int64_t>(), json["length"].get<std::int64_t>()}};
  }
  return {elementById(state, owner, json["element"].get<std::string>())};
}

// The JSON form of a value given to a set; nothing for an element without a scenario id.
std::optional<Json> toJson(const AXValue& value) {
  struct Visitor {
    std::optional<Json> operator()(const std::string& s) const { return Json(s); }
    std::optional<Json> operator()(std::int64_t n) const { return Json(n); }
    std::optional<Json> operator()(double n) const { return Json(n); }
    std::optional<Json> operator()(bool b) const { return Json(b); }
    std::optional<Json> operator()(const AXPoint& p) const { return Json{{"x", p.x}, {"y", p.y}}; }
    std::optional<Json> operator()(const AXSize& s) const {
      return Json{{"width", s.width}, {"height", s.height}};
    }
    std::optional<Json> operator()(const AXRange& r) const {
      return Json{{"location", r.location}, {"length", r.length}};
    }
    std::optional<Json> operator()(const AXElement& e) const {
      if (e.handle()->id.empty()) return std::nullopt;
      return Json{{"element", e.handle()->id}};
    }
    std::optional<Json> operator()(const AXValue::Array& items) const {
      Json array = Json::array();
      for (const AXValue& item : items) {
        std::optional<Json> json = toJson(item);
        if (!json) return std::nullopt;
        array.push_back(std::move(*json));
      }
      return array;
    }
  };
  return std::visit(Visitor{}, value.value);
}

AXValue::Array childElements(const AXNode& n, bool windowsOnly) {
  AXValue::Array items;
  const Json* children = member(*n.node, "children");
  if (!children) return items;
  for (std::size_t i = 0; i < children->size(); ++i) {
    const Json& child = (*children)[i];
    if (windowsOnly && child.value("role", "") != "AXWindow") continue;
    items.push_back({elementAt(*n.app, n.pointer + "/children/" + std::to_string(i), child)});
  }
  return items;
}

}  // namespace

AXError locateElement(const WorldState& state, const AXElement::Handle& handle, AXNode& node) {
  const App* app = state.app(handle.pid);
  if (handle.application) {
    if (!app || app->terminated) return kAXErrorCannotComplete;
    node = AXNode{app, "", &app->ui};
    return kAXErrorSuccess;
  }
  if (!app || app->terminated || app->serial != handle.serial) return kAXErrorInvalidUIElement;
  std::string pointer = handle.pointer;
  if (!handle.id.empty()) {
    auto found = state.elements.find(handle.id);
    if (found == state.elements.end() || found->second.pid != handle.pid) {
      return kAXErrorInvalidUIElement;
    }
    pointer = found->second.pointer;
  }
  const Json::json_pointer at(pointer);
  if (pointer.empty() || !app->ui.contains(at)) return kAXErrorInvalidUIElement;
  const Json& found = app->ui.at(at);
  // An element without an id whose place another element with one has taken is gone.
  if (handle.id.empty() && found.contains("id")) return kAXErrorInvalidUIElement;
  node = AXNode{app, pointer, &found};
  return kAXErrorSuccess;
}

std::optional<std::string> elementId(const WorldState& state, const AXElement::Handle& handle) {
  if (!handle.application) {
    if (handle.id.empty()) return std::nullopt;
    return handle.id;
  }
  const App* app = state.app(handle.pid);
  if (!app || !app->ui.contains("id")) return std::nullopt;
  return app->ui["id"].get<std::string>();
}

AXError attributeValue(const WorldState& state, const AXNode& n, std::string_view attribute,
                       AXValue& value) {
  const std::string name(attribute);
  if (const AXError code = scriptedError(*n.node, name); code != kAXErrorSuccess) return code;
  if (const Json* attributes = member(*n.node, "attributes");
      attributes && attributes->contains(name)) {
    value = fromJson(state, n.app->pid, (*attributes)[name]);
    return kAXErrorSuccess;
  }
  if (const char* key = keyOf(attribute)) {
    const Json* given = member(*n.node, key);
    if (!given) return kAXErrorAttributeUnsupported;
    value = fromJson(state, n.app->pid, *given);
    return kAXErrorSuccess;
  }
  if (attribute == kAXPositionAttribute || attribute == kAXSizeAttribute) {
    const Json* frame = member(*n.node, "frame");
    if (!frame) return kAXErrorAttributeUnsupported;
    const Json& f = *frame;
    if (attribute == kAXPositionAttribute) {
      value = {AXPoint{f["x"].get<double>(), f["y"].get<double>()}};
    } else {
      value = {AXSize{f["width"].get<double>(), f["height"].get<double>()}};
    }
    return kAXErrorSuccess;
  }
  if (attribute == kAXChildrenAttribute) {
    value = {childElements(n, false)};
    return kAXErrorSuccess;
  }
  if (attribute == kAXWindowsAttribute && n.pointer.empty()) {
    value = {childElements(n, true)};
    return kAXErrorSuccess;
  }
  if (attribute == kAXParentAttribute && !n.pointer.empty()) {
    const std::string parent = n.pointer.substr(0, n.pointer.rfind("/children/"));
    value = {elementAt(*n.app, parent, n.app->ui.at(Json::json_pointer(parent)))};
    return kAXErrorSuccess;
  }
  if (attribute == kAXWindowAttribute && !n.pointer.empty()) {
    for (std::string at = n.pointer; at.find("/children/") != std::string::npos;) {
      at = at.substr(0, at.rfind("/children/"));
      const Json& ancestor = n.app->ui.at(Json::json_pointer(at));
      if (!at.empty() && ancestor.value("role", "") == "AXWindow") {
        value = {elementAt(*n.app, at, ancestor)};
        return kAXErrorSuccess;
      }
    }
  }
  return kAXErrorAttributeUnsupported;
}

std::optional<Json> attributeJson(const AXValue& value) { return toJson(value); }

AXError attributeSettable(const AXNode& n, std::string_view attribute, bool& settable) {
  const std::string name(attribute);
  if (const AXError code = scriptedError(*n.node, name); code != kAXErrorSuccess) return code;
  settable = settableIn(*n.node, name);
  return kAXErrorSuccess;
}

AXError actionNames(const AXNode& n, std::vector<std::string>& names) {
  // Not an attribute: the scenario names the call's failure as if it were one.
  if (const AXError code = scriptedError(*n.node, "AXActionNames"); code != kAXErrorSuccess) {
    return code;
  }
  names.clear();
  if (const Json* actions = member(*n.node, "actions")) {
    for (const Json& action : *actions) names.push_back(action.get<std::string>());
  }
  return kAXErrorSuccess;
}

double attributeDelay(const AXNode& n, std::string_view attribute) {
  const Json* delays = member(*n.node, "delays");
  if (!delays || attribute.empty()) return 0;
  auto found = delays->find(std::string(attribute));
  return found == delays->end() ? 0 : found->get<double>();
}

AXError writeAttribute(WorldState& state, const AXNode& n, std::string_view attribute,
                       const AXValue& value) {
  const std::string name(attribute);
  Json& node = state.app(n.app->pid)->ui.at(Json::json_pointer(n.pointer));
  if (const AXError code = scriptedError(node, name); code != kAXErrorSuccess) return code;
  if (!settableIn(node, name)) return kAXErrorAttributeUnsupported;
  const std::optional<Json> json = toJson(value);
  if (!json) return kAXErrorIllegalArgument;
  if (attribute == kAXPositionAttribute || attribute == kAXSizeAttribute) {
    const bool position = attribute == kAXPositionAttribute;
    if (!json->contains(position ? "x" : "width")) return kAXErrorIllegalArgument;
    Json& frame = node["frame"];
    if (!frame.is_object()) frame = Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}};
    for (const auto& [key, number] : json->items()) frame[key] = number;
    return kAXErrorSuccess;
  }
  if (const char* key = keyOf(attribute); key && attribute != kAXValueAttribute) {
    const bool integral = attribute == kAXWindowNumberAttribute;
    if (integral ? !json->is_number_integer() : !json->is_string()) {
      return kAXErrorIllegalArgument;
    }
    node[key] = *json;
    return kAXErrorSuccess;
  }
  if (attribute == kAXValueAttribute) {
    node["value"] = *json;
  } else {
    node["attributes"][name] = *json;
  }
  return kAXErrorSuccess;
}

}  // namespace platform::sim

#include "platform/sim/accessibility/ax_tree.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/sim/accessibility/ax_element_handle.h"
#include "platform/sim/windows/window_order.h"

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

bool hasRole(const ElementNode& node, std::string_view role) {
  const Json* given = member(node.fields, "role");
  return given && given->is_string() && given->get_ref<const std::string&>() == role;
}

AXElement elementAt(const App& app, NodeIndex index) {
  if (index == ElementTree::kRoot) return AXElement::application(app.pid);
  const ElementNode& node = app.ui->node(index);
  auto handle = std::make_shared<AXElement::Handle>();
  handle->pid = app.pid;
  handle->serial = app.serial;
  handle->node = index;
  handle->generation = node.generation;
  if (const std::string* id = ElementTree::idOf(node)) handle->name = *id;
  return AXElement(std::move(handle));
}

// The element with that scenario id; one that names nothing is an element that is gone.
AXElement elementById(const WorldState& state, pid_t owner, const std::string& id) {
  if (const std::optional<ElementPlace> place = state.element(id)) {
    return elementAt(state.apps[place->app], place->node);
  }
  auto gone = std::make_shared<AXElement::Handle>();
  gone->pid = owner;
  gone->name = id;
  return AXElement(std::move(gone));
}

AXValue fromJson(const WorldState& state, pid_t owner, const Json& json) {
  if (json.is_null()) return {AXNull{}};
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
  if (json.contains("url")) return {AXURL{json["url"].get<std::string>()}};
  return {elementById(state, owner, json["element"].get<std::string>())};
}

// The JSON form of a value given to a set; nothing for an element without a scenario id.
std::optional<Json> toJson(const WorldState& state, const AXValue& value) {
  struct Visitor {
    const WorldState& state;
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
      const AXElement::Handle& handle = *e.handle();
      if (handle.application) return std::nullopt;
      AXNode node;
      if (locateElement(state, handle, node) == kAXErrorSuccess) {
        const std::string* id = ElementTree::idOf(*node.node);
        if (!id) return std::nullopt;
        return Json{{"element", *id}};
      }
      if (handle.name.empty() || handle.placed) return std::nullopt;
      return Json{{"element", handle.name}};
    }
    std::optional<Json> operator()(const AXURL& url) const {
      return Json{{"url", url.absoluteString}};
    }
    std::optional<Json> operator()(const AXNull&) const { return Json(nullptr); }
    std::optional<Json> operator()(const AXValue::Array& items) const {
      Json array = Json::array();
      for (const AXValue& item : items) {
        std::optional<Json> json = toJson(state, item);
        if (!json) return std::nullopt;
        array.push_back(std::move(*json));
      }
      return array;
    }
  };
  return std::visit(Visitor{state}, value.value);
}

AXValue::Array childElements(const AXNode& n, bool windowsOnly) {
  AXValue::Array items;
  const ElementTree& tree = *n.app->ui;
  items.reserve(n.node->children.size());
  for (NodeIndex child : n.node->children) {
    if (windowsOnly && !hasRole(tree.node(child), "AXWindow")) continue;
    items.push_back({elementAt(*n.app, child)});
  }
  return items;
}

// The application's focused window: its AXWindow child that shows its frontmost on-screen window,
// else its first AXWindow child; no value when it has none.
AXError focusedWindow(const WorldState& state, const AXNode& n, AXValue& value) {
  const ElementTree& tree = *n.app->ui;
  std::optional<NodeIndex> first;
  for (const Window& window : state.windows) {
    if (window.pid != n.app->pid || !window.onScreen) continue;
    for (NodeIndex child : n.node->children) {
      const ElementNode& node = tree.node(child);
      const Json* number = member(node.fields, "windowNumber");
      if (hasRole(node, "AXWindow") && number && number->is_number_integer() &&
          number->get<std::int64_t>() == window.id) {
        value = {elementAt(*n.app, child)};
        return kAXErrorSuccess;
      }
    }
  }
  for (NodeIndex child : n.node->children) {
    if (hasRole(tree.node(child), "AXWindow") && !first) first = child;
  }
  if (!first) return kAXErrorNoValue;
  value = {elementAt(*n.app, *first)};
  return kAXErrorSuccess;
}

}  // namespace

std::optional<NodeIndex> focusedElement(const App& app) {
  const Json* attributes = member(app.ui->node(ElementTree::kRoot).fields, "attributes");
  const Json* focus = attributes ? member(*attributes, kAXFocusedUIElementAttribute) : nullptr;
  const Json* id = focus && focus->is_object() ? member(*focus, "element") : nullptr;
  if (!id || !id->is_string()) return std::nullopt;
  return app.ui->findId(id->get<std::string>());
}

AXElement elementOf(const App& app, NodeIndex index, std::uint64_t generation) {
  if (index == ElementTree::kRoot) return AXElement::application(app.pid);
  auto handle = std::make_shared<AXElement::Handle>();
  handle->pid = app.pid;
  handle->serial = app.serial;
  handle->node = index;
  handle->generation = generation;
  if (const ElementNode* node = app.ui->find(index, generation)) {
    if (const std::string* id = ElementTree::idOf(*node)) handle->name = *id;
  }
  return AXElement(std::move(handle));
}

AXError locateElement(const WorldState& state, const AXElement::Handle& handle, AXNode& node) {
  const App* app = state.app(handle.pid);
  if (handle.application) {
    if (!app || app->terminated) return kAXErrorCannotComplete;
    node = AXNode{app, ElementTree::kRoot, &app->ui->node(ElementTree::kRoot)};
    return kAXErrorSuccess;
  }
  if (!app || app->terminated || app->serial != handle.serial) return kAXErrorInvalidUIElement;
  const ElementNode* found = app->ui->find(handle.node, handle.generation);
  if (!found || handle.node == ElementTree::kRoot) return kAXErrorInvalidUIElement;
  node = AXNode{app, handle.node, found};
  return kAXErrorSuccess;
}

void nameElement(const WorldState& state, AXElement::Handle& handle, MessageEntry& entry) {
  entry.pid = handle.pid;
  if (handle.application) {
    const App* app = state.app(handle.pid);
    if (!app) return;
    if (const std::string* id = ElementTree::idOf(app->ui->node(ElementTree::kRoot))) {
      entry.naming = MessageEntry::Naming::element;
      entry.name = *id;
    }
    return;
  }
  AXNode node;
  if (locateElement(state, handle, node) == kAXErrorSuccess) {
    const std::string* id = ElementTree::idOf(*node.node);
    entry.name = id ? *id : node.app->ui->path(node.index);
    // Mostly the same name again: the handle's copy is kept then.
    if (handle.name != entry.name) handle.name = entry.name;
    handle.placed = !id;
  } else {
    entry.name = handle.name;
  }
  if (handle.name.empty()) {
    entry.naming = MessageEntry::Naming::nowhere;
    return;
  }
  entry.naming = handle.placed ? MessageEntry::Naming::path : MessageEntry::Naming::element;
}

AXError attributeValue(const WorldState& state, const AXNode& n, std::string_view attribute,
                       AXValue& value) {
  const std::string name(attribute);
  const Json& fields = n.node->fields;
  if (const AXError code = scriptedError(fields, name); code != kAXErrorSuccess) return code;
  if (const Json* attributes = member(fields, "attributes");
      attributes && attributes->contains(name)) {
    value = fromJson(state, n.app->pid, (*attributes)[name]);
    return kAXErrorSuccess;
  }
  if (const char* key = keyOf(attribute)) {
    const Json* given = member(fields, key);
    if (!given) return kAXErrorAttributeUnsupported;
    value = fromJson(state, n.app->pid, *given);
    return kAXErrorSuccess;
  }
  if (attribute == kAXPositionAttribute || attribute == kAXSizeAttribute) {
    const Json* frame = member(fields, "frame");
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
  if (attribute == kAXWindowsAttribute && n.index == ElementTree::kRoot) {
    value = {childElements(n, true)};
    return kAXErrorSuccess;
  }
  if (attribute == kAXFocusedWindowAttribute && n.index == ElementTree::kRoot) {
    return focusedWindow(state, n, value);
  }
  if (attribute == "AXFrontmost" && n.index == ElementTree::kRoot) {
    const AppLocalFocus& focus = n.app->localFocus;
    if (focus.reaction == AppLocalFocus::Reaction::absent) return kAXErrorAttributeUnsupported;
    value = {focus.frontmost.value_or(state.foreground.pid == n.app->pid)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocused" && n.index != ElementTree::kRoot) {
    value = {focusedElement(*n.app) == n.index};
    return kAXErrorSuccess;
  }
  if (attribute == kAXParentAttribute && n.index != ElementTree::kRoot) {
    value = {elementAt(*n.app, n.node->parent)};
    return kAXErrorSuccess;
  }
  if (attribute == kAXWindowAttribute && n.index != ElementTree::kRoot) {
    const ElementTree& tree = *n.app->ui;
    for (NodeIndex at = n.node->parent; at != ElementTree::kRoot; at = tree.node(at).parent) {
      if (hasRole(tree.node(at), "AXWindow")) {
        value = {elementAt(*n.app, at)};
        return kAXErrorSuccess;
      }
    }
  }
  return kAXErrorAttributeUnsupported;
}

std::optional<Json> attributeJson(const WorldState& state, const AXValue& value) {
  return toJson(state, value);
}

AXError attributeSettable(const AXNode& n, std::string_view attribute, bool& settable) {
  const std::string name(attribute);
  if (const AXError code = scriptedError(n.node->fields, name); code != kAXErrorSuccess) {
    return code;
  }
  settable = settableIn(n.node->fields, name);
  return kAXErrorSuccess;
}

AXError actionNames(const AXNode& n, std::vector<std::string>& names) {
  // Not an attribute: the scenario names the call's failure as if it were one.
  if (const AXError code = scriptedError(n.node->fields, "AXActionNames");
      code != kAXErrorSuccess) {
    return code;
  }
  names.clear();
  if (const Json* actions = member(n.node->fields, "actions")) {
    for (const Json& action : *actions) names.push_back(action.get<std::string>());
  }
  return kAXErrorSuccess;
}

AXError performElementAction(const AXNode& n, std::string_view action,
                             std::vector<Json>& reaction) {
  const std::string name(action);
  const Json& fields = n.node->fields;
  if (const AXError code = scriptedError(fields, name); code != kAXErrorSuccess) return code;
  const Json* actions = member(fields, "actions");
  const bool offered = actions && std::any_of(actions->begin(), actions->end(), [&](const Json& a) {
                         return a.get_ref<const std::string&>() == name;
                       });
  if (!offered) return kAXErrorActionUnsupported;
  reaction.clear();
  if (const Json* reactions = member(fields, "reactions"); reactions && reactions->contains(name)) {
    for (const Json& command : (*reactions)[name]) reaction.push_back(command);
  }
  return kAXErrorSuccess;
}

void raiseWindowElement(WorldState& state, const AXNode& n) {
  if (!hasRole(*n.node, "AXWindow")) return;
  const Json* number = member(n.node->fields, "windowNumber");
  if (number && number->is_number_integer()) {
    bringWindowToFront(state, number->get<std::uint32_t>());
  }
}

double attributeDelay(const AXNode& n, std::string_view attribute) {
  const Json* delays = member(n.node->fields, "delays");
  if (!delays || attribute.empty()) return 0;
  double total = 0;
  for (std::size_t start = 0; start <= attribute.size();) {
    const std::size_t comma = std::min(attribute.find(',', start), attribute.size());
    auto found = delays->find(std::string(attribute.substr(start, comma - start)));
    if (found != delays->end()) total += found->get<double>();
    start = comma + 1;
  }
  return total;
}

AXError multipleReadError(const AXNode& n) {
  return scriptedError(n.node->fields, "AXMultipleAttributeValues");
}

bool nullInMultipleRead(const AXNode& n, std::string_view attribute) {
  const Json* names = member(n.node->fields, "nullInMultiple");
  return names && std::any_of(names->begin(), names->end(), [&](const Json& entry) {
           return entry.get_ref<const std::string&>() == attribute;
         });
}

AXError writeAttribute(WorldState& state, const AXNode& n, std::string_view attribute,
                       const AXValue& value) {
  const std::string name(attribute);
  const Json& given = n.node->fields;
  if (const AXError code = scriptedError(given, name); code != kAXErrorSuccess) return code;
  if (!settableIn(given, name)) return kAXErrorAttributeUnsupported;
  const std::optional<Json> json = toJson(state, value);
  if (!json) return kAXErrorIllegalArgument;
  Json& node = state.app(n.app->pid)->ui.edit().fields(n.index);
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

#include "platform/sim/input/posted_input_reactions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/accessibility/ax_tree.h"

namespace platform::sim {
namespace {

constexpr std::array<std::string_view, 4> kTextRoles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                        "AXSearchField"};

bool isText(const ElementNode& node) {
  auto role = node.fields.find("role");
  return role != node.fields.end() && role->is_string() &&
         std::find(kTextRoles.begin(), kTextRoles.end(), role->get<std::string>()) !=
             kTextRoles.end();
}

bool holds(const Json& fields, EventPoint point) {
  auto frame = fields.find("frame");
  if (frame == fields.end() || !frame->is_object()) return false;
  const double x = frame->value("x", 0.0);
  const double y = frame->value("y", 0.0);
  return point.x >= x && point.y >= y && point.x < x + frame->value("width", 0.0) &&
         point.y < y + frame->value("height", 0.0);
}

// The deepest node at or below from whose frame holds the point; later children lie above
// earlier ones.
std::optional<NodeIndex> deepestAt(const ElementTree& tree, NodeIndex from, EventPoint point) {
  const ElementNode& node = tree.node(from);
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
    if (std::optional<NodeIndex> found = deepestAt(tree, *child, point)) return found;
  }
  if (from != ElementTree::kRoot && holds(node.fields, point)) return from;
  return std::nullopt;
}

}  // namespace

void insertTypedText(App& app, const EventData& event) {
  if (event.type != static_cast<std::uint32_t>(EventType::keyDown) || event.unicode.empty()) {
    return;
  }
  insertText(app, event.unicode);
}

bool insertText(App& app, const std::u16string& text) {
  const std::optional<NodeIndex> focus = focusedElement(app);
  if (!focus || !isText(app.ui->node(*focus))) return false;
  if (auto given = app.ui->node(*focus).fields.find("value");
      given != app.ui->node(*focus).fields.end() && !given->is_string()) {
    return false;
  }
  Json& fields = app.ui.edit().fields(*focus);
  std::u16string value;
  if (auto given = fields.find("value"); given != fields.end()) {
    value = utf16FromUtf8(given->get<std::string>());
  }
  std::size_t start = value.size();
  std::size_t length = 0;
  if (fields.contains("attributes") && fields["attributes"].contains("AXSelectedTextRange")) {
    const Json& range = fields["attributes"]["AXSelectedTextRange"];
    start = std::min<std::size_t>(range.value("location", value.size()), value.size());
    length = std::min<std::size_t>(range.value("length", 0), value.size() - start);
  }
  value.replace(start, length, text);
  fields["value"] = utf8FromUtf16(value);
  fields["attributes"]["AXSelectedTextRange"] = {{"location", start + text.size()}, {"length", 0}};
  return true;
}

Json hitElement(App& app, const EventData& event) {
  const auto type = static_cast<EventType>(event.type);
  if (type != EventType::leftMouseDown && type != EventType::rightMouseDown &&
      type != EventType::otherMouseDown) {
    return nullptr;
  }
  const ElementTree& tree = *app.ui;
  NodeIndex root = ElementTree::kRoot;
  const std::int64_t window = event.integer(EventField{51});
  if (window > 0) {
    const std::vector<NodeIndex> windows = tree.windowElements(static_cast<std::uint32_t>(window));
    if (!windows.empty()) root = windows.front();
  }
  std::optional<NodeIndex> hit = deepestAt(tree, root, event.location);
  Json id = nullptr;
  if (hit) {
    if (const std::string* name = ElementTree::idOf(tree.node(*hit))) id = *name;
  }
  if (hit && type == EventType::leftMouseDown && app.localFocus.focusesOnClick &&
      isText(tree.node(*hit)) && id.is_string()) {
    app.ui.edit().fields(ElementTree::kRoot)["attributes"]["AXFocusedUIElement"] = {
        {"element", id}};
  }
  return Json{{"pid", app.pid},
              {"element", id},
              {"type", event.type},
              {"clickState", event.integer(EventField::mouseEventClickState)}};
}

}  // namespace platform::sim

#include "platform/sim/accessibility/ax_notifications.h"

#include <string>

#include "platform/ax_observer.h"
#include "platform/sim/accessibility/ax_tree.h"

namespace platform::sim {

namespace {

std::optional<AXElement> elementAttribute(const WorldState& state, const App& app,
                                          const char* attribute) {
  const AXNode root{&app, ElementTree::kRoot, &app.ui->node(ElementTree::kRoot)};
  AXValue value;
  if (attributeValue(state, root, attribute, value) != kAXErrorSuccess) return std::nullopt;
  if (const auto* element = std::get_if<AXElement>(&value.value)) return *element;
  return std::nullopt;
}

const Json* field(const Json& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? nullptr : &*found;
}

bool sameField(const Json& a, const Json& b, const char* key) {
  const Json* x = field(a, key);
  const Json* y = field(b, key);
  return (!x && !y) || (x && y && *x == *y);
}

const Json* attributeField(const Json& fields, const char* name) {
  const Json* attributes = field(fields, "attributes");
  return attributes ? field(*attributes, name) : nullptr;
}

bool sameAttribute(const Json& a, const Json& b, const char* name) {
  const Json* x = attributeField(a, name);
  const Json* y = attributeField(b, name);
  return (!x && !y) || (x && y && *x == *y);
}

bool isWindow(const Json& fields) {
  const Json* role = field(fields, "role");
  return role && role->is_string() && role->get_ref<const std::string&>() == "AXWindow";
}

// Moved when the origin differs, resized when the size does.
void postFrameChange(AXObserverState& observers, const AXElement& element, double x0, double y0,
                     double w0, double h0, double x1, double y1, double w1, double h1) {
  if (x0 != x1 || y0 != y1) observers.post(element, kAXWindowMovedNotification);
  if (w0 != w1 || h0 != h1) observers.post(element, kAXWindowResizedNotification);
}

void postFrame(AXObserverState& observers, const AXElement& element, const Json* before,
               const Json* after) {
  if (!before || !after) return;
  const auto n = [](const Json& f, const char* k) { return f[k].get<double>(); };
  postFrameChange(observers, element, n(*before, "x"), n(*before, "y"), n(*before, "width"),
                  n(*before, "height"), n(*after, "x"), n(*after, "y"), n(*after, "width"),
                  n(*after, "height"));
}

void diffTrees(WorldState& state, const App& app, const ElementTree& before,
               const ElementTree& after) {
  AXObserverState& observers = state.axObservers;
  // Elements that left the tree.
  std::vector<NodeIndex> stack{ElementTree::kRoot};
  while (!stack.empty()) {
    const NodeIndex index = stack.back();
    stack.pop_back();
    const ElementNode& node = before.node(index);
    if (index != ElementTree::kRoot && !after.find(index, node.generation)) {
      observers.post(elementOf(app, index, node.generation), kAXUIElementDestroyedNotification);
    }
    stack.insert(stack.end(), node.children.begin(), node.children.end());
  }
  // Elements that stayed and changed.
  stack.push_back(ElementTree::kRoot);
  while (!stack.empty()) {
    const NodeIndex index = stack.back();
    stack.pop_back();
    const ElementNode& node = after.node(index);
    stack.insert(stack.end(), node.children.begin(), node.children.end());
    if (index == ElementTree::kRoot) continue;
    const ElementNode* old = before.find(index, node.generation);
    if (!old) continue;
    const AXElement element = elementOf(app, index, node.generation);
    if (!sameField(old->fields, node.fields, "value")) {
      observers.post(element, kAXValueChangedNotification);
    }
    if (!sameAttribute(old->fields, node.fields, "AXSelectedTextRange") ||
        !sameAttribute(old->fields, node.fields, "AXSelectedText")) {
      observers.post(element, kAXSelectedTextChangedNotification);
    }
    if (isWindow(node.fields)) {
      postFrame(observers, element, field(old->fields, "frame"), field(node.fields, "frame"));
    }
  }
}

}  // namespace

NoticeBaseline noticeBaseline(const WorldState& state) {
  NoticeBaseline baseline;
  for (const App& app : state.apps) {
    if (app.terminated || !state.axObservers.watches(app.pid)) continue;
    NoticeBaseline::Observed observed{app.pid,
                                      app.serial,
                                      app.ui,
                                      elementAttribute(state, app, kAXFocusedWindowAttribute),
                                      elementAttribute(state, app, kAXFocusedUIElementAttribute),
                                      {}};
    for (const Window& window : state.windows) {
      if (window.pid == app.pid) observed.windows.push_back(window);
    }
    baseline.apps.push_back(std::move(observed));
  }
  return baseline;
}

void postChanges(WorldState& state, const NoticeBaseline& baseline) {
  for (const NoticeBaseline::Observed& observed : baseline.apps) {
    const App* app = state.app(observed.pid);
    // An application that ended or was replaced sends nothing more.
    if (!app || app->terminated || app->serial != observed.serial) continue;
    if (&*app->ui != &*observed.ui) diffTrees(state, *app, *observed.ui, *app->ui);
    const AXElement application = AXElement::application(app->pid);
    const std::optional<AXElement> window =
        elementAttribute(state, *app, kAXFocusedWindowAttribute);
    if (window != observed.focusedWindow) {
      state.axObservers.post(window.value_or(application), kAXFocusedWindowChangedNotification);
    }
    const std::optional<AXElement> focused =
        elementAttribute(state, *app, kAXFocusedUIElementAttribute);
    if (focused != observed.focusedElement) {
      state.axObservers.post(focused.value_or(application), kAXFocusedUIElementChangedNotification);
    }
    for (const Window& before : observed.windows) {
      const Window* after = state.window(before.id);
      if (!after || after->pid != app->pid) continue;
      const std::vector<NodeIndex> elements = app->ui->windowElements(after->id);
      const AXElement element =
          elements.empty()
              ? application
              : elementOf(*app, elements.front(), app->ui->node(elements.front()).generation);
      const Rect& a = before.bounds;
      const Rect& b = after->bounds;
      postFrameChange(state.axObservers, element, a.x, a.y, a.width, a.height, b.x, b.y, b.width,
                      b.height);
    }
  }
}

}  // namespace platform::sim

#include <algorithm>
#include <utility>

#include "platform/dragging.h"
#include "platform/local_event_monitor.h"
#include "platform/queue.h"
#include "platform/sim/appkit/panel_input_state.h"
#include "platform/sim/world/commands.h"
#include "platform/sim/world/main_thread_check.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::Json;
using sim::World;
using sim::WorldState;

constexpr std::pair<std::uint64_t, const char*> kOperations[] = {
    {dragoperation::kNone, "none"},       {dragoperation::kCopy, "copy"},
    {dragoperation::kLink, "link"},       {dragoperation::kGeneric, "generic"},
    {dragoperation::kPrivate, "private"}, {dragoperation::kMove, "move"},
    {dragoperation::kDelete, "delete"},
};

Json operationsJson(std::uint64_t mask) {
  Json names = Json::array();
  for (const auto& [bit, name] : kOperations) {
    if (bit != dragoperation::kNone && (mask & bit) != 0) names.push_back(name);
  }
  return names;
}

Json rectJson(const DisplayRect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

bool contains(const DisplayRect& r, ViewPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The view a point of the content view hits: the frontmost visible subview that holds it, as
// deep as it goes, unless a view claims its subviews' hits. The point is in view's parent's
// coordinates; the path grows with each step down.
const View* hitTest(const View& view, ViewPoint point, std::vector<std::size_t>& path) {
  if (view.hidden || !contains(view.frame, point)) return nullptr;
  if (view.mouse && view.mouse->claimsSubviewHits) return &view;
  const ViewPoint inner{point.x - view.frame.x, point.y - view.frame.y};
  for (std::size_t i = view.subviews.size(); i-- > 0;) {
    path.push_back(i);
    if (const View* hit = hitTest(view.subviews[i], inner, path)) return hit;
    path.pop_back();
  }
  return &view;
}

}  // namespace

LocalMonitorId addLocalKeyDownMonitor(std::function<bool(const KeyDownEvent&)> handler) {
  sim::requireMainThread("addLocalMonitorForEvents");
  return World::shared().perform({"addLocalMonitorForEvents", Json{{"mask", "keyDown"}}},
                                 [&](WorldState& s, Json& args) {
                                   const LocalMonitorId id = s.panelInput.nextMonitor++;
                                   s.panelInput.keyMonitors[id] = std::move(handler);
                                   args["monitor"] = id;
                                   return id;
                                 });
}

void removeLocalMonitor(LocalMonitorId monitor) {
  sim::requireMainThread("removeMonitor");
  // The handler is destroyed with the world unlocked: it may hold what calls the platform.
  std::function<bool(const KeyDownEvent&)> removed;
  World::shared().perform({"removeMonitor", Json{{"monitor", monitor}}}, [&](WorldState& s, Json&) {
    auto it = s.panelInput.keyMonitors.find(monitor);
    if (it == s.panelInput.keyMonitors.end()) return;
    removed = std::move(it->second);
    s.panelInput.keyMonitors.erase(it);
  });
}

DraggingSessionId beginDraggingSession(std::vector<DraggingItem> items, const MouseDownEvent& event,
                                       DraggingSource source) {
  sim::requireMainThread("beginDraggingSession");
  // The source is asked with the world unlocked; a drag leaves this program.
  const std::uint64_t allowed =
      source.sourceOperationMask ? source.sourceOperationMask(DraggingContext::outsideApplication)
                                 : dragoperation::kNone;
  Json itemsJson = Json::array();
  for (const DraggingItem& item : items) {
    itemsJson.push_back(
        Json{{"types", item.promisedTypes},
             {"draggingFrame", rectJson(item.draggingFrame)},
             {"image", Json{{"width", item.image.width}, {"height", item.image.height}}}});
  }
  sim::DragRecord record;
  record.panel = event.panel;
  record.view = event.view;
  record.items = std::move(items);
  record.source = std::move(source);
  record.allowedOperations = allowed;
  Block willBegin;
  const DraggingSessionId id = World::shared().perform(
      {"beginDraggingSession", Json{{"panel", event.panel},
                                    {"view", event.view},
                                    {"items", itemsJson},
                                    {"operations", operationsJson(allowed)}}},
      [&](WorldState& s, Json& args) {
        record.id = s.panelInput.nextDrag++;
        auto panel = s.panels.panels.find(event.panel);
        const DisplayRect frame =
            panel != s.panels.panels.end() ? panel->second.frame : DisplayRect{};
        record.screenPoint = {frame.x + event.locationInWindow.x,
                              frame.y + event.locationInWindow.y};
        if (record.source.willBegin) {
          willBegin = [begin = record.source.willBegin, at = record.screenPoint] { begin(at); };
        }
        args["session"] = record.id;
        s.panelInput.drags.push_back(std::move(record));
        return s.panelInput.drags.back().id;
      });
  // The drag loop starts once the mouse-down's handler has returned.
  if (willBegin) mainQueue().async(std::move(willBegin));
  return id;
}

void setAnimatesToStartingPositionsOnCancelOrFail(DraggingSessionId session, bool animates) {
  sim::requireMainThread("setAnimatesToStartingPositionsOnCancelOrFail");
  World::shared().perform({"setAnimatesToStartingPositionsOnCancelOrFail",
                           Json{{"session", session}, {"animates", animates}}},
                          [&](WorldState& s, Json&) {
                            for (sim::DragRecord& drag : s.panelInput.drags) {
                              if (drag.id == session) drag.animatesToStartingPositions = animates;
                            }
                          });
}

}  // namespace platform

namespace platform::sim {

namespace {

// The panel the command names, visible; throws CommandError otherwise.
const PanelRecord& visiblePanel(const WorldState& s, std::uint64_t id) {
  auto it = s.panels.panels.find(id);
  if (it == s.panels.panels.end()) throw CommandError("panelEvent: no panel " + std::to_string(id));
  if (!it->second.visible) {
    throw CommandError("panelEvent: panel " + std::to_string(id) + " is not visible");
  }
  return it->second;
}

void deliverKeyDown(World& world, const PanelEventCommand& command) {
  std::vector<std::function<bool(const KeyDownEvent&)>> monitors;
  world.read([&](const WorldState& s) {
    visiblePanel(s, command.panel);
    for (const auto& entry : s.panelInput.keyMonitors) monitors.push_back(entry.second);
  });
  const KeyDownEvent event{command.keyCode, command.characters};
  bool swallowed = false;
  for (const auto& monitor : monitors) {
    if (!monitor(event)) {
      swallowed = true;
      break;
    }
  }
  world.perform({"panelKeyDown", Json{{"panel", command.panel},
                                      {"keyCode", command.keyCode},
                                      {"characters", command.characters},
                                      {"swallowed", swallowed}}},
                [](WorldState&, Json&) {});
}

void deliverMouseDown(World& world, const PanelEventCommand& command) {
  MouseDownEvent event{command.location, command.panel, {}};
  std::function<void(const MouseDownEvent&)> handler;
  world.perform(
      {"panelMouseDown",
       Json{{"panel", command.panel}, {"x", command.location.x}, {"y", command.location.y}}},
      [&](WorldState& s, Json& args) {
        const PanelRecord& panel = visiblePanel(s, command.panel);
        if (panel.ignoresMouseEvents) {
          throw CommandError("panelEvent: panel " + std::to_string(command.panel) +
                             " ignores mouse events");
        }
        // The content view fills the panel, whatever frame it was given.
        View content = panel.contentView;
        content.frame = {0, 0, panel.frame.width, panel.frame.height};
        const View* hit = hitTest(content, command.location, event.view);
        // This program is never active here, so its panels are never key: each
        // mouse-down is a first mouse.
        const bool delivered =
            hit && hit->mouse && hit->mouse->acceptsFirstMouse && hit->mouse->mouseDown;
        const bool movesWindow = panel.movableByWindowBackground && hit &&
                                 (!hit->mouse || hit->mouse->mouseDownCanMoveWindow);
        args["view"] = hit ? Json(event.view) : Json(nullptr);
        args["delivered"] = delivered;
        args["movesWindow"] = movesWindow;
        if (delivered) handler = hit->mouse->mouseDown;
      });
  if (handler) handler(event);
}

}  // namespace

const char* dragOperationName(std::uint64_t operation) {
  for (const auto& [bit, name] : kOperations) {
    if (bit == operation) return name;
  }
  return "none";
}

std::optional<std::uint64_t> dragOperationNamed(const std::string& name) {
  for (const auto& [bit, known] : kOperations) {
    if (name == known) return bit;
  }
  return std::nullopt;
}

Json dragsJson(const PanelInputState& state) {
  Json drags = Json::array();
  for (const DragRecord& drag : state.drags) {
    Json items = Json::array();
    for (const DraggingItem& item : drag.items) {
      items.push_back(Json{{"types", item.promisedTypes},
                           {"draggingFrame", rectJson(item.draggingFrame)},
                           {"image", Json{{"width", item.image.width},
                                          {"height", item.image.height},
                                          {"contents", viewJson(item.image.contents)}}}});
    }
    drags.push_back(Json{
        {"id", drag.id},
        {"panel", drag.panel},
        {"view", drag.view},
        {"items", items},
        {"operations", operationsJson(drag.allowedOperations)},
        {"animatesToStartingPositionsOnCancelOrFail", drag.animatesToStartingPositions},
        {"ended", drag.operation.has_value()},
        {"operation", drag.operation ? Json(dragOperationName(*drag.operation)) : Json(nullptr)}});
  }
  return drags;
}

void deliverPanelEvent(World& world, const PanelEventCommand& command) {
  // Checked here as well, so that an event for no panel fails without waiting for the main
  // thread.
  world.read([&](const WorldState& s) { visiblePanel(s, command.panel); });
  runOnMainThread([&] {
    if (command.type == PanelEventCommand::Type::keyDown) {
      deliverKeyDown(world, command);
    } else {
      deliverMouseDown(world, command);
    }
  });
}

Json endDrag(World& world, const EndDragCommand& command) {
  const auto inProgress = [&](const WorldState& s) -> const DragRecord& {
    for (auto it = s.panelInput.drags.rbegin(); it != s.panelInput.drags.rend(); ++it) {
      if (!it->operation) return *it;
    }
    throw CommandError("endDrag: no drag in progress");
  };
  world.read([&](const WorldState& s) { inProgress(s); });
  Json data = Json::array();
  Json operation;
  runOnMainThread([&] {
    DragRecord drag;
    world.read([&](const WorldState& s) { drag = inProgress(s); });
    const DraggingItem* item = drag.items.empty() ? nullptr : &drag.items.front();
    for (const std::string& type : command.types) {
      std::optional<std::string> bytes;
      const bool promised =
          item && std::find(item->promisedTypes.begin(), item->promisedTypes.end(), type) !=
                      item->promisedTypes.end();
      if (promised && item->provideData) bytes = item->provideData(type);
      world.perform({"provideDragData", Json{{"session", drag.id},
                                             {"type", type},
                                             {"promised", promised},
                                             {"bytes", bytes ? Json(bytes->size()) : Json()}}},
                    [](WorldState&, Json&) {});
      data.push_back(bytes ? Json(*bytes) : Json(nullptr));
    }
    const std::uint64_t ended = (command.operation & drag.allowedOperations) != 0
                                    ? command.operation
                                    : dragoperation::kNone;
    operation = dragOperationName(ended);
    world.perform({"endDraggingSession", Json{{"session", drag.id},
                                              {"requested", dragOperationName(command.operation)},
                                              {"operation", operation}}},
                  [&](WorldState& s, Json&) {
                    for (DragRecord& d : s.panelInput.drags) {
                      if (d.id == drag.id) d.operation = ended;
                    }
                  });
    if (drag.source.ended) drag.source.ended(drag.screenPoint, ended);
  });
  return Json{{"ok", true}, {"operation", operation}, {"data", data}};
}

}  // namespace platform::sim

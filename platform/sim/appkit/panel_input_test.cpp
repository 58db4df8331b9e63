#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dragging.h"
#include "platform/local_event_monitor.h"
#include "platform/panel.h"
#include "platform/run_loop.h"
#include "platform/sim/world/world.h"

// This binary never initializes the platform, so its first thread, which runs the tests, is the
// main thread.

namespace platform {
namespace {

using sim::Json;
using sim::World;

class PanelInputTest : public ::testing::Test {
 protected:
  PanelInputTest() { World::shared().load(Json::object()); }

  static Json run(const Json& command) { return World::shared().execute(command); }

  static Json lastEntry(const std::string& call) {
    Json found;
    const Json log = run(Json{{"op", "log"}});
    for (const Json& entry : log["entries"]) {
      if (entry["call"] == call) found = entry;
    }
    return found;
  }

  static void drainMainQueue() {
    mainQueue().async([] { RunLoop::main().stop(); });
    RunLoop::main().run();
  }

  // A shown 200 x 100 panel and its id.
  static std::unique_ptr<Panel> shown(View content, Json& id) {
    auto panel = std::make_unique<Panel>(DisplayRect{300, 400, 200, 100},
                                         panelstyle::kNonactivatingPanel, false);
    id = World::shared().dump()["panels"].back()["id"];
    panel->setContentView(std::move(content));
    panel->orderFrontRegardless();
    return panel;
  }

  static Json keyDown(const Json& id, int keyCode) {
    return Json{{"op", "panelEvent"}, {"id", id}, {"type", "keyDown"}, {"keyCode", keyCode}};
  }
  static Json mouseDown(const Json& id, double x, double y) {
    return Json{{"op", "panelEvent"}, {"id", id}, {"type", "leftMouseDown"}, {"x", x}, {"y", y}};
  }
};

TEST_F(PanelInputTest, KeyDownsPassTheMonitorsInOrderUntilOneSwallowsThem) {
  Json id;
  auto panel = shown(View{}, id);
  std::vector<std::string> seen;
  const LocalMonitorId first = addLocalKeyDownMonitor([&](const KeyDownEvent& e) {
    seen.push_back("first " + std::to_string(e.keyCode) + e.characters);
    return e.keyCode != 53;
  });
  const LocalMonitorId second = addLocalKeyDownMonitor([&](const KeyDownEvent& e) {
    seen.push_back("second " + std::to_string(e.keyCode));
    return true;
  });
  Json key = keyDown(id, 0);
  key["characters"] = "a";
  EXPECT_EQ(run(key), Json({{"ok", true}}));
  EXPECT_EQ(run(keyDown(id, 53)), Json({{"ok", true}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"first 0a", "second 0", "first 53"}));
  EXPECT_EQ(lastEntry("panelKeyDown")["swallowed"], true);
  removeLocalMonitor(first);
  removeLocalMonitor(first);
  EXPECT_EQ(run(keyDown(id, 53)), Json({{"ok", true}}));
  EXPECT_EQ(seen.back(), "second 53");
  EXPECT_EQ(lastEntry("panelKeyDown")["swallowed"], false);
  // Monitors belong to the process, not to a world a load replaces.
  removeLocalMonitor(second);

  panel->orderOut();
  EXPECT_EQ(run(keyDown(id, 53))["error"], "panelEvent: panel " + id.dump() + " is not visible");
  EXPECT_EQ(run(keyDown(99, 53))["error"], "panelEvent: no panel 99");
  EXPECT_EQ(run(Json{{"op", "panelEvent"}, {"id", id}, {"type", "keyUp"}})["error"],
            "panelEvent: \"type\" must be \"keyDown\" or \"leftMouseDown\"");
  EXPECT_EQ(run(Json{{"op", "hook"},
                     {"when", {{"call", "NSPanel.init"}}},
                     {"then", {keyDown(id, 1)}}})["error"],
            "panelEvent: not allowed in a hook");
}

TEST_F(PanelInputTest, AMouseDownReachesTheFrontmostViewThatAcceptsTheFirstMouse) {
  std::vector<std::string> downs;
  const auto handler = [&](const char* name, bool firstMouse, bool canMove, bool claims) {
    MouseHandling mouse;
    mouse.acceptsFirstMouse = firstMouse;
    mouse.mouseDownCanMoveWindow = canMove;
    mouse.claimsSubviewHits = claims;
    mouse.mouseDown = [&downs, name](const MouseDownEvent& e) {
      downs.push_back(std::string(name) + " " +
                      std::to_string(static_cast<int>(e.locationInWindow.x)));
    };
    return mouse;
  };
  View child;
  child.frame = {10, 10, 20, 20};
  View claiming;  // (100, 0, 100, 50): its child's hits are its own
  claiming.frame = {100, 0, 100, 50};
  claiming.mouse = handler("claiming", true, false, true);
  claiming.subviews = {child};
  View shy;  // (0, 50, 100, 50): no first mouse
  shy.frame = {0, 50, 100, 50};
  shy.mouse = handler("shy", false, true, false);
  View hidden = claiming;  // over the shy one, hidden
  hidden.frame = {0, 50, 100, 50};
  hidden.hidden = true;
  View content;
  content.subviews = {claiming, shy, hidden};
  Json id;
  auto panel = shown(content, id);

  const struct {
    double x, y;
    Json view;
    bool delivered;
    bool movesWindow;
  } cases[] = {
      {115, 15, Json({0}), true, false},      // on the child: the claiming view takes it
      {20, 60, Json({1}), false, false},      // the hidden view is passed over
      {20, 20, Json::array(), false, false},  // the content view itself
      {250, 20, nullptr, false, false},       // outside every view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view.dump());
    EXPECT_EQ(run(mouseDown(id, c.x, c.y)), Json({{"ok", true}}));
    const Json entry = lastEntry("panelMouseDown");
    EXPECT_EQ(entry["view"], c.view);
    EXPECT_EQ(entry["delivered"], c.delivered);
    EXPECT_EQ(entry["movesWindow"], c.movesWindow);
  }
  EXPECT_EQ(downs, std::vector<std::string>{"claiming 115"});

  // Movable by its background: a view that allows it would start moving the panel.
  panel->setMovableByWindowBackground(true);
  EXPECT_EQ(run(mouseDown(id, 20, 60))["ok"], true);
  EXPECT_EQ(lastEntry("panelMouseDown")["movesWindow"], true);
  EXPECT_EQ(run(mouseDown(id, 115, 15))["ok"], true);
  EXPECT_EQ(lastEntry("panelMouseDown")["movesWindow"], false);

  panel->setIgnoresMouseEvents(true);
  EXPECT_EQ(run(mouseDown(id, 20, 20))["error"],
            "panelEvent: panel " + id.dump() + " ignores mouse events");
}

TEST_F(PanelInputTest, ADragOffersItsPromisedTypesAndEndsWithAnAllowedOperation) {
  std::vector<std::string> events;
  View source;
  source.frame = {0, 0, 200, 100};
  source.mouse = MouseHandling{};
  source.mouse->acceptsFirstMouse = true;
  source.mouse->mouseDown = [&](const MouseDownEvent& e) {
    DraggingItem item;
    item.promisedTypes = {kPasteboardTypeFileURL};
    item.provideData = [&](const std::string& type) -> std::optional<std::string> {
      events.push_back("provide " + type);
      return std::string("file:///A.app/");
    };
    item.draggingFrame = {0, 0, 200, 100};
    item.image = DragImage{200, 100, View{}};
    DraggingSource s;
    s.sourceOperationMask = [&](DraggingContext context) {
      events.push_back(context == DraggingContext::outsideApplication ? "mask outside" : "mask in");
      return dragoperation::kCopy | dragoperation::kLink;
    };
    s.willBegin = [&](ViewPoint at) {
      events.push_back("begin " + std::to_string(static_cast<int>(at.x)) + "," +
                       std::to_string(static_cast<int>(at.y)));
    };
    s.ended = [&](ViewPoint, std::uint64_t operation) {
      events.push_back("ended " + std::to_string(operation));
    };
    setAnimatesToStartingPositionsOnCancelOrFail(beginDraggingSession({item}, e, s), true);
  };
  View content;
  content.subviews = {source};
  Json id;
  auto panel = shown(content, id);

  EXPECT_EQ(run(Json{{"op", "endDrag"}})["error"], "endDrag: no drag in progress");
  EXPECT_EQ(run(mouseDown(id, 10, 20))["ok"], true);
  drainMainQueue();
  EXPECT_EQ(events, (std::vector<std::string>{"mask outside", "begin 310,420"}));
  // The process's drags are listed oldest first, with those of earlier worlds.
  Json drag = World::shared().dump()["drags"].back();
  EXPECT_EQ(drag["operations"], Json({"copy", "link"}));
  EXPECT_EQ(drag["animatesToStartingPositionsOnCancelOrFail"], true);
  EXPECT_EQ(drag["ended"], false);

  EXPECT_EQ(run(Json{{"op", "endDrag"},
                     {"operation", "link"},
                     {"types", {"public.png", kPasteboardTypeFileURL}}}),
            Json({{"ok", true}, {"operation", "link"}, {"data", {nullptr, "file:///A.app/"}}}));
  EXPECT_EQ(events.back(), "ended 2");
  EXPECT_EQ(events[events.size() - 2], std::string("provide ") + kPasteboardTypeFileURL);
  EXPECT_EQ(World::shared().dump()["drags"].back()["operation"], "link");

  // An operation the source does not allow ends the drag with none.
  EXPECT_EQ(run(mouseDown(id, 10, 20))["ok"], true);
  drainMainQueue();
  EXPECT_EQ(run(Json{{"op", "endDrag"}, {"operation", "move"}})["operation"], "none");
  EXPECT_EQ(events.back(), "ended 0");
  EXPECT_EQ(run(Json{{"op", "endDrag"}, {"operation", "drop"}})["error"],
            "endDrag: \"operation\" must be one of \"none\", \"copy\", \"link\", \"generic\", "
            "\"private\", \"move\", \"delete\"");
}

}  // namespace
}  // namespace platform

#include "platform/panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/sim/world/world.h"

// This binary never initializes the platform, so its first thread, which runs the tests, is the
// main thread.

namespace platform {
namespace {

using sim::Json;
using sim::World;

class PanelTest : public ::testing::Test {
 protected:
  PanelTest() { World::shared().load(Json::object()); }

  static Json run(const Json& command) { return World::shared().execute(command); }

  static std::vector<Json> entries(const std::string& call) {
    std::vector<Json> found;
    const Json log = run(Json{{"op", "log"}, {"since", 0}});
    for (const Json& entry : log["entries"]) {
      if (entry["call"] == call) found.push_back(entry);
    }
    return found;
  }

  // Runs what the main queue holds so far, as the main loop would.
  static void drainMainQueue() {
    mainQueue().async([] { RunLoop::main().stop(); });
    RunLoop::main().run();
  }

  static View button(const std::string& title, Block action) {
    View view;
    view.kind = View::Kind::button;
    view.text = title;
    view.action = std::move(action);
    return view;
  }

  // The id the desktop gave the newest panel.
  static Json newestId() { return World::shared().dump()["panels"].back()["id"]; }

  static std::unique_ptr<Panel> titled() {
    return std::make_unique<Panel>(DisplayRect{0, 0, 100, 100},
                                   panelstyle::kTitled | panelstyle::kClosable, false);
  }
};

TEST_F(PanelTest, PressClicksTheFirstVisibleButtonWithTheTitleOnTheMainThread) {
  std::vector<std::string> clicked;
  auto hidden = titled();
  auto shown = titled();
  const Json shownId = newestId();
  View hiddenContent;
  hiddenContent.subviews = {button("Go", [&] { clicked.push_back("hidden"); })};
  hidden->setContentView(hiddenContent);
  View nested;
  nested.subviews = {button("Other", [&] { clicked.push_back("other"); }),
                     button("Go", [&] { clicked.push_back("nested"); })};
  View shownContent;
  shownContent.subviews = {nested, button("Go", [&] { clicked.push_back("later"); })};
  shown->setContentView(shownContent);
  shown->orderFrontRegardless();

  EXPECT_EQ(run(Json{{"op", "press"}, {"button", "Go"}}), (Json{{"ok", true}}));
  EXPECT_EQ(clicked, std::vector<std::string>{"nested"});  // depth first, hidden panels skipped
  const std::vector<Json> clicks = entries("NSButton.performClick");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0]["panel"], shownId);

  // From another thread: the action still runs on the main thread, and the answer waits for it.
  std::atomic<bool> answered{false};
  bool onMain = false;
  shownContent.subviews[1] = button("Later", [&] { onMain = isMainThread(); });
  shown->setContentView(shownContent);
  std::thread control([&] {
    EXPECT_EQ(run(Json{{"op", "press"}, {"button", "Later"}}), (Json{{"ok", true}}));
    EXPECT_TRUE(onMain);
    answered = true;
  });
  while (!answered) RunLoop::main().runFor(0.001);
  control.join();

  shown->orderOut();
  EXPECT_EQ(run(Json{{"op", "press"}, {"button", "Go"}})["error"],
            "press: no visible panel button \"Go\"");
  EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(PanelTest, TheCloseButtonAsksTheDelegateThenOrdersThePanelOut) {
  const struct {
    const char* name;
    bool hasShouldClose;
    bool allow;
    bool closes;
  } cases[] = {
      {"no delegate answer", false, false, true},
      {"allowed", true, true, true},
      {"refused", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(Json::object());
    auto panel = titled();
    int willClose = 0;
    PanelDelegate delegate;
    if (c.hasShouldClose) delegate.shouldClose = [&] { return c.allow; };
    delegate.willClose = [&] {
      EXPECT_TRUE(panel->isVisible());  // before it is ordered out
      ++willClose;
    };
    panel->setDelegate(delegate);
    panel->orderFrontRegardless();
    EXPECT_EQ(run(Json{{"op", "closePanel"}, {"id", newestId()}}), (Json{{"ok", true}}));
    EXPECT_EQ(panel->isVisible(), !c.closes);
    EXPECT_EQ(willClose, c.closes ? 1 : 0);
    const std::vector<Json> closes = entries("NSPanel.performClose");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["closed"], c.closes);
  }

  // Only a visible panel with a close button can be closed so.
  World::shared().load(Json::object());
  auto borderless =
      std::make_unique<Panel>(DisplayRect{0, 0, 10, 10}, panelstyle::kNonactivatingPanel, false);
  borderless->orderFrontRegardless();
  const Json borderlessId = newestId();
  auto hidden = titled();
  const Json hiddenId = newestId();
  EXPECT_EQ(run(Json{{"op", "closePanel"}, {"id", borderlessId}})["error"],
            "closePanel: panel " + borderlessId.dump() + " has no close button");
  EXPECT_EQ(run(Json{{"op", "closePanel"}, {"id", hiddenId}})["error"],
            "closePanel: panel " + hiddenId.dump() + " is not visible");
  EXPECT_TRUE(borderless->isVisible());
}

TEST_F(PanelTest, CustomViewsDrawOncePerDisplayPassWhileThePanelIsVisible) {
  int draws = 0;
  View custom;
  custom.kind = View::Kind::custom;
  custom.frame = {0, 0, 20, 20};
  custom.draw = [&] {
    ++draws;
    DrawCommand oval;
    oval.op = DrawCommand::Op::strokeOval;
    oval.rect = {1, 2, 3, 4};
    oval.color = Color::systemOrange().withAlpha(0.5);
    oval.lineWidth = 2;
    return Drawing{oval};
  };
  View content;
  content.subviews = {View{}, custom};
  auto panel = titled();
  panel->setContentView(content);

  panel->setNeedsDisplay();  // hidden: the pass draws nothing
  drainMainQueue();
  EXPECT_EQ(draws, 0);

  panel->orderFrontRegardless();  // showing asks for a pass; the requests before it coalesce
  panel->setNeedsDisplay();
  panel->setNeedsDisplay();
  drainMainQueue();
  EXPECT_EQ(draws, 1);
  const std::vector<Json> drawn = entries("NSView.draw");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0]["view"], Json::array({1}));
  const Json expected =
      Json::array({{{"op", "strokeOval"},
                    {"rect", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}},
                    {"color", {{"red", 1}, {"green", 149.0 / 255}, {"blue", 0}, {"alpha", 0.5}}},
                    {"lineWidth", 2}}});
  EXPECT_EQ(drawn[0]["commands"], expected);
  EXPECT_EQ(World::shared().dump()["panels"][0]["contentView"]["subviews"][1]["drawing"], expected);

  panel->setNeedsDisplay();
  panel->orderOut();  // hidden before the pass runs
  drainMainQueue();
  EXPECT_EQ(draws, 1);

  // A new content view keeps a drawing only for a custom view still at its place.
  content.subviews = {custom};
  panel->setContentView(content);
  EXPECT_EQ(World::shared().dump()["panels"][0]["contentView"]["subviews"][0]["drawing"], nullptr);
}

}  // namespace
}  // namespace platform

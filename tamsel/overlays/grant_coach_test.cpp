#include "tamsel/overlays/grant_coach.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/sim/world/world.h"

// The guide's life in process, where its callbacks do not end the process: what a dismissal
// leaves behind, a second one, and a presentation again. The main thread is the test's.

namespace tamsel {
namespace {

using platform::sim::Json;
using platform::sim::World;

class GrantCoachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World::shared().load(Json::parse(R"({
        "permissions": {"accessibility": "denied"},
        "apps": [{"pid": 5151, "name": "System Settings"}],
        "windows": [{"id": 500, "pid": 5151,
                     "bounds": {"x": 100, "y": 0, "width": 800, "height": 600}}]})"));
    coach_ = std::make_shared<GrantCoach>("Kiv", "/Applications/Kiv.app", "accessibility");
  }
  void TearDown() override { coach_.reset(); }

  void present() {
    coach_->present([this] { calls_.push_back(visible() ? "granted, shown" : "granted, hidden"); },
                    [this] { calls_.push_back(visible() ? "closed, shown" : "closed, hidden"); });
  }
  static Json run(const Json& command) { return World::shared().execute(command); }
  // The guide's panel: the newest, as panels made before in this process keep their ids.
  static Json panel() {
    const Json panels = World::shared().dump()["panels"];
    return panels.empty() ? Json::object() : panels.back();
  }
  static bool visible() { return panel()["visible"] == true; }
  static void drainMainQueue() {
    platform::mainQueue().async([] { platform::RunLoop::main().stop(); });
    platform::RunLoop::main().run();
  }
  static std::size_t count(const std::string& call) {
    std::size_t n = 0;
    const Json log = run(Json{{"op", "log"}});
    for (const Json& entry : log["entries"]) n += entry["call"] == call;
    return n;
  }
  // Escape in the guide's panel; whether a monitor swallowed it.
  static bool escape() {
    EXPECT_EQ(run(Json{{"op", "panelEvent"},
                       {"id", panel()["id"]},
                       {"type", "keyDown"},
                       {"keyCode", 53}})["ok"],
              true);
    Json last;
    const Json log = run(Json{{"op", "log"}});
    for (const Json& entry : log["entries"]) {
      if (entry["call"] == "panelKeyDown") last = entry;
    }
    return last["swallowed"] == true;
  }

  std::shared_ptr<GrantCoach> coach_;
  std::vector<std::string> calls_;
};

TEST_F(GrantCoachTest, EscapeDismissesOnceAndThenPassesThrough) {
  present();
  ASSERT_TRUE(visible());
  EXPECT_TRUE(escape());
  EXPECT_TRUE(calls_.empty());  // the dismissal is deferred to the main queue
  drainMainQueue();
  EXPECT_EQ(calls_, std::vector<std::string>{"closed, hidden"});
  // Gone with the dismissal: the monitor, and the guide's answer to a second close.
  coach_->dismissFromEscape();
  coach_->closeGuide();
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(count("removeMonitor"), 1u);

  // Presented again, the same panel shows; a grant is reported while it still shows.
  present();
  EXPECT_EQ(count("NSPanel.init"), 1u);
  EXPECT_TRUE(visible());
  run(Json{{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "granted"}});
  run(Json{{"op", "advance"}, {"seconds", 0.4}});
  platform::RunLoop::main().runFor(0.01);
  drainMainQueue();
  EXPECT_EQ(calls_, (std::vector<std::string>{"closed, hidden", "granted, shown"}));
  EXPECT_FALSE(visible());
  // Both timers ended with the dismissal: nothing more comes.
  run(Json{{"op", "advance"}, {"seconds", 2}});
  platform::RunLoop::main().runFor(0.01);
  drainMainQueue();
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(GrantCoachTest, WithoutASettingsWindowThePanelStaysHiddenWhileThePollGoesOn) {
  run(Json{{"op", "set"}, {"path", "/windows/500/onScreen"}, {"value", false}});
  present();
  EXPECT_FALSE(visible());
  EXPECT_EQ(count("NSPanel.orderFrontRegardless"), 0u);
  EXPECT_EQ(count("addLocalMonitorForEvents"), 1u);
  run(Json{{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "granted"}});
  run(Json{{"op", "advance"}, {"seconds", 0.4}});
  platform::RunLoop::main().runFor(0.01);
  drainMainQueue();
  EXPECT_EQ(calls_, std::vector<std::string>{"granted, hidden"});
}

TEST_F(GrantCoachTest, TheTextsNameTheAppAndThePane) {
  const struct {
    const char* pane;
    const char* title;
  } cases[] = {{"accessibility", "Accessibility"},
               {"input-monitoring", "Input Monitoring"},
               {"screen-recording", "Screen Recording"},
               {"camera", "Screen Recording"}};
  for (const auto& c : cases) {
    const GrantCoach coach("Kiv", "/Applications/Kiv.app", c.pane);
    EXPECT_EQ(coach.paneTitle(), c.title);
    EXPECT_EQ(coach.tileToolTip(), std::string("Drag Kiv onto the ") + c.title + " list");
  }
  EXPECT_EQ(coach_->headline(), "Drop Kiv on the list above.");
}

}  // namespace
}  // namespace tamsel

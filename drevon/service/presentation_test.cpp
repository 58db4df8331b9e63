#include "drevon/service/presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drevon/core/process_identity.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "platform/clock.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

// The platform comes up once for the binary (session_table_test.cpp), on this thread: the
// overlay runs here as on the main thread, and the tests drive the main loop and the clocks.

namespace drevon {
namespace {

using common::Json;
using platform::sim::World;

class PresentationTest : public ::testing::Test {
 protected:
  PresentationTest() { load(Json::object()); }

  void load(const Json& scenario) {
    World::shared().load(scenario);
    since_ = 0;
  }

  static std::shared_ptr<Session> session(pid_t pid = 4242,
                                          const std::string& bundle = "com.example.notes",
                                          std::uint32_t window = 77) {
    return std::make_shared<Session>("t", Target(bundle, pid, window),
                                     *platform::runningApplication(pid), ProcessIdentity(pid));
  }

  static Json panels() { return World::shared().dump()["panels"]; }

  // The record's entries of the call since the last look.
  std::vector<Json> newEntries(const std::string& call) {
    const Json log = World::shared().execute(Json{{"op", "log"}, {"since", since_}});
    since_ = log["next"].get<std::size_t>();
    std::vector<Json> found;
    for (const Json& entry : log["entries"]) {
      if (entry["call"] == call) found.push_back(entry);
    }
    return found;
  }

  // Runs the main loop for a little real time.
  static void runLoop(double seconds = 0.003) { platform::RunLoop::main().runFor(seconds); }

  // Runs the main loop until the record holds the call, for at most a second of real time.
  std::vector<Json> runUntil(const std::string& call) {
    std::vector<Json> found;
    for (int i = 0; i < 1000 && found.empty(); ++i) {
      runLoop(0.001);
      found = newEntries(call);
    }
    return found;
  }

  static std::shared_ptr<const common::RgbaImage> image(std::uint32_t width, std::uint32_t height) {
    return std::make_shared<const common::RgbaImage>(common::RgbaImage{
        width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xff)});
  }

  // The session panel's picture size, or null without one.
  static Json picture() {
    const Json view = panels()[0]["contentView"]["subviews"][0];
    return view.contains("image") ? view["image"] : Json(nullptr);
  }

  // Declared before the overlay, so destroyed after it: what the overlay's preview still does
  // once it stopped lands in this test's record, never the next one's.
  struct QuietAtEnd {
    ~QuietAtEnd() { EXPECT_TRUE(platform::sim::runtime::testing::runMainLoopUntilQuiet()); }
  } quietAtEnd_;
  std::size_t since_ = 0;
  std::vector<Json> events_;
  Presentation overlay_{[this](const Json& line) { events_.push_back(line); }};
};

TEST_F(PresentationTest, TheLabelNamesTheTargetsApplication) {
  const struct {
    Json name;
    std::string label;
  } cases[] = {
      {"Notes", "Notes"},
      {nullptr, "com.example.notes"},  // an app without a name: its bundle identifier
      {std::string(600, 'n'), std::string(512, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    load(Json{{"apps", {{{"pid", 4242}, {"bundleId", "com.example.notes"}, {"name", c.name}}}}});
    const auto s = session();
    overlay_.show(s);
    const Json label = panels()[0]["contentView"]["subviews"][1];
    EXPECT_EQ(label["text"], c.label);
    EXPECT_EQ(label["toolTip"], "com.example.notes");
    overlay_.hide(s);
  }
}

TEST_F(PresentationTest, ThePictureIsTheLatestScreenshotOfTheShownSession) {
  const auto a = session();
  const auto b = session(4343, "com.example.browser", 88);
  overlay_.show(a, image(10, 8));
  EXPECT_EQ(picture(), (Json{{"width", 10}, {"height", 8}}));
  overlay_.show(a);  // the same session again without a screenshot: the picture stays
  EXPECT_EQ(picture(), (Json{{"width", 10}, {"height", 8}}));
  overlay_.show(b);  // another session without one: cleared
  EXPECT_EQ(picture(), nullptr);
  EXPECT_EQ(overlay_.activeSession(), b);
  overlay_.show(b, image(4, 4));
  EXPECT_EQ(picture(), (Json{{"width", 4}, {"height", 4}}));

  // A cancelled session changes nothing.
  const auto cancelled = session();
  cancelled->cancel(false);
  overlay_.show(cancelled, image(9, 9));
  EXPECT_EQ(picture(), (Json{{"width", 4}, {"height", 4}}));
  EXPECT_EQ(overlay_.activeSession(), b);
  EXPECT_EQ(panels().size(), 1u);  // one session panel for all of them
}

TEST_F(PresentationTest, ButtonsActOnTheActiveSessionOnly) {
  std::vector<std::string> stops;
  overlay_.setStopCallback([&](const std::shared_ptr<Session>& s) { stops.push_back(s->id()); });
  overlay_.openChatClicked();
  overlay_.stopClicked();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(stops.empty());

  const auto s = session();
  overlay_.show(s);
  EXPECT_EQ(World::shared().execute(Json{{"op", "press"}, {"button", "Open chat"}})["ok"], true);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0]["event"].size(), 2u);
  EXPECT_EQ(events_[0]["event"]["type"], "show-thread");
  EXPECT_EQ(events_[0]["event"]["sessionId"], s->id());
  s->cancel(false);
  overlay_.openChatClicked();  // a cancelled session asks for nothing
  EXPECT_EQ(events_.size(), 1u);

  EXPECT_EQ(World::shared().execute(Json{{"op", "press"}, {"button", "Stop"}})["ok"], true);
  EXPECT_EQ(stops, std::vector<std::string>{s->id()});
  EXPECT_EQ(overlay_.activeSession(), nullptr);
  EXPECT_EQ(panels()[0]["visible"], false);
}

TEST_F(PresentationTest, HideIgnoresOtherSessionsAndEndsBothPanelsAndThePulse) {
  const auto a = session();
  const auto b = session();
  overlay_.show(a);
  overlay_.move({500, 300}, b);  // not the active session: not even a cursor panel
  EXPECT_EQ(panels().size(), 1u);
  overlay_.move({500, 300}, a);
  ASSERT_EQ(panels().size(), 2u);
  overlay_.hide(b);
  EXPECT_EQ(panels()[0]["visible"], true);
  EXPECT_EQ(panels()[1]["visible"], true);

  overlay_.hide(a);
  EXPECT_EQ(overlay_.activeSession(), nullptr);
  EXPECT_EQ(panels()[0]["visible"], false);
  EXPECT_EQ(panels()[1]["visible"], false);
  newEntries("NSView.draw");
  platform::sim::advanceClocks(0.2);
  runLoop(0.01);
  EXPECT_TRUE(newEntries("NSView.draw").empty());  // the pulse ended with the overlay
  overlay_.move({10, 10}, a);
  EXPECT_TRUE(newEntries("NSPanel.setFrameOrigin").empty());

  // The close button hides the same way and the session stays usable.
  overlay_.show(a);
  EXPECT_EQ(World::shared().execute(Json{{"op", "closePanel"}, {"id", panels()[0]["id"]}})["ok"],
            true);
  EXPECT_EQ(overlay_.activeSession(), nullptr);
  EXPECT_FALSE(a->isCancelled());
  overlay_.show(a);
  EXPECT_EQ(panels()[0]["visible"], true);
}

TEST_F(PresentationTest, TheCursorPanelPutsTheArrowTipOnThePoint) {
  const struct {
    const char* name;
    Json displays;
    double x, y;  // the origin for the point (500, 300)
  } cases[] = {
      {"a primary screen 1117 points high",
       Json::array(
           {{{"id", 1}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 1728}, {"height", 1117}}}}}),
       492, 781},
      {"no screen", Json::array(), 492, -336},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(Json{{"displays", c.displays}});
    {
      Presentation overlay([](const Json&) {});
      const auto s = session();
      overlay.show(s);
      overlay.move({500, 300}, s);  // hidden so far: it jumps
      const Json cursor = panels()[1];
      EXPECT_EQ(cursor["frame"], (Json{{"x", c.x}, {"y", c.y}, {"width", 44}, {"height", 56}}));
      EXPECT_EQ(cursor["visible"], true);
      EXPECT_EQ(cursor["styleMask"], 128);
      EXPECT_EQ(cursor["level"], 3);
      EXPECT_EQ(cursor["opaque"], false);
      EXPECT_EQ(cursor["hasShadow"], false);
      EXPECT_EQ(cursor["ignoresMouseEvents"], true);
      EXPECT_EQ(cursor["hidesOnDeactivate"], false);
      EXPECT_EQ(cursor["backgroundColor"]["alpha"], 0);
      const Json& view = cursor["contentView"]["subviews"][0];
      EXPECT_EQ(view["kind"], "custom");
      EXPECT_EQ(view["flipped"], false);
      EXPECT_EQ(view["frame"], (Json{{"x", 0}, {"y", 0}, {"width", 44}, {"height", 56}}));
      EXPECT_EQ(newEntries("NSPanel.setFrameOrigin").size(), 1u);
      platform::sim::advanceClocks(0.2);
      runLoop();
      EXPECT_TRUE(newEntries("NSPanel.setFrameOrigin").empty());  // no glide after a jump
    }
  }
}

double easeOut(double elapsed) {
  const double t = std::clamp(elapsed / Presentation::kGlideDuration, 0.0, 1.0);
  return 1 - (1 - t) * (1 - t) * (1 - t);
}

// The glide runs on the platform clock, which also moves with real time: each step is checked
// against the ease-out of the earliest and the latest time it may have read.
TEST_F(PresentationTest, AMoveGlidesWithAnEaseOutAt60Hz) {
  const auto s = session();
  overlay_.show(s);
  overlay_.move({108, 864}, s);  // jumps to (100, 0) on the 900-point screen
  newEntries("NSPanel.setFrameOrigin");

  const auto glide = [&](double fromX, double fromY, double toX, double toY, int maxSteps) {
    const double a0 = platform::wallClockNow();
    overlay_.move({toX + 8, 900 - toY - 36}, s);
    const double a1 = platform::wallClockNow();
    std::vector<double> progress;
    // Half a tick first: no step before a 60th of a second has passed.
    for (int window = 0; window <= maxSteps; ++window) {
      const double step =
          window == 0 ? Presentation::kGlideInterval / 2 : Presentation::kGlideInterval;
      const double b0 = platform::wallClockNow();
      platform::sim::advanceClocks(step);
      std::vector<Json> ticks;
      if (window == 0) {
        runLoop(0.002);
        ticks = newEntries("NSPanel.setFrameOrigin");
      } else {
        ticks = runUntil("NSPanel.setFrameOrigin");
      }
      const double b1 = platform::wallClockNow();
      if (window == 0 && b1 - a0 < Presentation::kGlideInterval) {
        EXPECT_TRUE(ticks.empty());
      }
      for (const Json& tick : ticks) {
        const double e = (tick["x"].get<double>() - fromX) / (toX - fromX);
        EXPECT_NEAR((tick["y"].get<double>() - fromY) / (toY - fromY), e, 1e-9);
        EXPECT_GE(e, easeOut(b0 + step - a1) - 1e-9) << "step " << window;
        EXPECT_LE(e, easeOut(b1 - a0) + 1e-9) << "step " << window;
        progress.push_back(e);
      }
      if (!progress.empty() && progress.back() == 1) break;
    }
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.size(), 2u);
    return progress;
  };

  // From (100, 0) to (400, 600); it ends exactly there, and then stops.
  const std::vector<double> first = glide(100, 0, 400, 600, 8);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), 1);
  platform::sim::advanceClocks(0.2);
  runLoop(0.01);
  EXPECT_TRUE(newEntries("NSPanel.setFrameOrigin").empty());

  // A move during a glide starts the next one from where the cursor is.
  overlay_.move({208, 864}, s);  // towards (200, 0)
  platform::sim::advanceClocks(Presentation::kGlideInterval);
  const std::vector<Json> tick = runUntil("NSPanel.setFrameOrigin");
  ASSERT_FALSE(tick.empty());
  const double x = tick.back()["x"].get<double>();
  const double y = tick.back()["y"].get<double>();
  // Beyond every place the first two glides pass, so that the progress along both axes is defined.
  const std::vector<double> second = glide(x, y, 500, 700, 8);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), 1);
  EXPECT_EQ(panels()[1]["frame"]["x"], 500);
  EXPECT_EQ(panels()[1]["frame"]["y"], 700);
}

TEST_F(PresentationTest, TheCursorDrawsThePulsingRingAndTheArrow) {
  for (const bool reduceMotion : {false, true}) {
    SCOPED_TRACE(reduceMotion ? "reduced motion" : "full motion");
    load(Json{{"system", {{"reduceMotion", reduceMotion}}}});
    Presentation overlay([](const Json&) {});
    const auto s = session();
    overlay.show(s);
    overlay.move({300, 300}, s);
    newEntries("NSPanel.setFrameOrigin");
    overlay.move({400, 400}, s);  // visible now; under reduced motion it still jumps
    EXPECT_EQ(newEntries("NSPanel.setFrameOrigin").size(), reduceMotion ? 1u : 0u);

    // Redraws at 30 Hz, over a whole pulse period and then some.
    std::vector<double> phases;
    for (int i = 0; i < 50; ++i) {
      platform::sim::advanceClocks(1.0 / 30);
      for (const Json& draw : runUntil("NSView.draw")) {
        const Json& commands = draw["commands"];
        ASSERT_EQ(commands.size(), 3u);
        const Json& ring = commands[0];
        EXPECT_EQ(ring["op"], "strokeOval");
        EXPECT_EQ(ring["lineWidth"], 2);
        const double r = ring["rect"]["width"].get<double>() / 2;
        EXPECT_NEAR(ring["rect"]["x"].get<double>(), 8 - r, 1e-9);
        EXPECT_NEAR(ring["rect"]["y"].get<double>(), 36 - r, 1e-9);
        const double phase = (r - 5) / 12;
        EXPECT_NEAR(ring["color"]["alpha"].get<double>(), (1 - phase) * 0.55, 1e-9);
        EXPECT_EQ(ring["color"]["red"], 1);
        phases.push_back(phase);

        const Json arrow = Json::array({{{"x", 8}, {"y", 36}},
                                        {{"x", 10}, {"y", 10}},
                                        {{"x", 17}, {"y", 17}},
                                        {{"x", 23}, {"y", 6}},
                                        {{"x", 28}, {"y", 9}},
                                        {{"x", 22}, {"y", 20}},
                                        {{"x", 32}, {"y", 21}}});
        EXPECT_EQ(commands[1]["op"], "fillPolygon");
        EXPECT_EQ(commands[1]["points"], arrow);
        EXPECT_EQ(commands[1]["color"]["alpha"], 1);
        EXPECT_EQ(commands[2]["op"], "strokePolygon");
        EXPECT_EQ(commands[2]["points"], arrow);
        EXPECT_EQ(commands[2]["color"],
                  (Json{{"red", 1}, {"green", 1}, {"blue", 1}, {"alpha", 0.95}}));
        EXPECT_EQ(commands[2]["lineWidth"], 1.6);
        EXPECT_EQ(commands[2]["lineJoin"], "round");
      }
    }
    ASSERT_GE(phases.size(), 40u);
    const auto [low, high] = std::minmax_element(phases.begin(), phases.end());
    if (reduceMotion) {
      EXPECT_NEAR(*low, 0.35, 1e-9);  // radius 9.2, alpha 0.3575 on every redraw
      EXPECT_NEAR(*high, 0.35, 1e-9);
    } else {
      EXPECT_GE(*low, 0);
      EXPECT_LT(*high, 1);
      EXPECT_GT(*high - *low, 0.9);  // the ring grew through the whole period and restarted
      EXPECT_FALSE(std::is_sorted(phases.begin(), phases.end()));
    }
  }
}

}  // namespace
}  // namespace drevon

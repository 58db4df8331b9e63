// The permission guide end to end: the panel attached below a System Settings window and
// following it past 3 points, the grant poll on the simulated clock, the three ways to close it,
// and the tile's drag of the host bundle's file URL.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/harness/program.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

constexpr std::int64_t kSettingsWindow = 500;

// The System Settings window of its app, in window-list coordinates: (100, 0, 800, 600) is
// (100, 300, 800, 600) on the 1440 x 900 display, and the guide goes to (456, 228).
Json settingsWindow(double x) {
  return Json{{"id", kSettingsWindow},
              {"pid", 5151},
              {"title", "Privacy & Security"},
              {"bounds", {{"x", x}, {"y", 0}, {"width", 800}, {"height", 600}}}};
}

Json frame(double x, double y) { return Json{{"x", x}, {"y", y}, {"width", 360}, {"height", 100}}; }

class PermissionGuideTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tamsel-guide-XXXXXX";
    dir_ = ::mkdtemp(name);
    app_ = dir_ + "/Applications/Kiv.app";
    std::filesystem::create_directories(app_);
  }
  void TearDown() override {
    guide_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The guide for the pane, with every permission denied and Settings open, placed below it.
  // Its clocks move only by the test's advances, so the grant poll and the follow step run when
  // a test lets them, however long the start took.
  harness::Program& start(const std::string& pane = "accessibility") {
    const Json scenario{{"permissions",
                         {{"accessibility", "denied"},
                          {"inputMonitoring", "denied"},
                          {"screenRecording", "denied"}}},
                        {"apps",
                         {{{"pid", 5151},
                           {"bundleId", "com.apple.systempreferences"},
                           {"name", "System Settings"},
                           {"bundlePath", "/System/Applications/System Settings.app"}}}},
                        {"windows", {settingsWindow(100)}},
                        {"foreground", {{"pid", 5151}, {"keyFocusPid", 5151}}},
                        {"applicationBundles",
                         {{"bundles", {{{"path", app_}, {"bundleId", "com.kiv.app"}}}},
                          {"registered", {{{"bundleId", "com.kiv.app"}, {"path", app_}}}}}}};
    guide_ = std::make_unique<harness::Program>(
        harness::ProgramOptions{.binary = "tamsel",
                                .arguments = {"--permission-guide", "--pane", pane, "--app-path",
                                              app_, "--app-name", "Kiv"},
                                .scenario = scenario,
                                .heldClocks = true});
    // The panel comes on screen first, then takes its place.
    const std::optional<Json> shown = guide_->waitForLog(
        [](const Json& e) { return e["call"] == "NSPanel.orderFrontRegardless"; });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(guide_->waitForLog([](const Json& e) { return e["call"] == "NSPanel.setFrame"; },
                                   shown ? shown->value("seq", 0) : 0));
    return *guide_;
  }

  Json panel() { return guide_->dump()["panels"][0]; }

  // Lets the guide's next follow step run: one second on the simulated clock, its look at the
  // window list, and a key the guide passes on, which the main thread handles after that step.
  void followOnce() {
    const std::int64_t since = guide_->logSize();
    guide_->advance(1.0);
    ASSERT_TRUE(
        guide_->waitForLog([](const Json& e) { return e["call"] == "copyWindowInfo"; }, since));
    settle();
  }
  void settle() {
    EXPECT_EQ(guide_->control(Json{{"op", "panelEvent"},
                                   {"id", 1},
                                   {"type", "keyDown"},
                                   {"keyCode", 0},
                                   {"characters", "a"}})["ok"],
              true);
  }
  std::size_t count(const char* call, std::int64_t since) {
    std::size_t n = 0;
    for (const Json& e : guide_->logSince(since)) n += e["call"] == call;
    return n;
  }
  // The guide's one event and its exit status 0.
  void expectEnd(const char* state) {
    EXPECT_EQ(guide_->readLine(), Json({{"type", "permission-guide"}, {"state", state}}).dump());
    const std::optional<int> status = guide_->waitExit();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  std::string dir_, app_;
  std::unique_ptr<harness::Program> guide_;
};

TEST_F(PermissionGuideTest, ThePanelSitsBelowSettingsAndFollowsItOnlyFromThreePoints) {
  harness::Program& guide = start();
  Json shown = panel();
  EXPECT_EQ(shown["visible"], true);
  EXPECT_EQ(shown["frame"], frame(456, 228));
  EXPECT_EQ(shown["level"], 25);
  EXPECT_EQ(shown["floatingPanel"], true);
  EXPECT_EQ(shown["movableByWindowBackground"], true);
  EXPECT_EQ(shown["hidesOnDeactivate"], false);
  EXPECT_EQ(shown["opaque"], false);
  EXPECT_EQ(shown["collectionBehavior"], 1 | 16 | 256);
  EXPECT_EQ(shown["styleMask"], 128);
  EXPECT_EQ(shown["texts"], Json({"Drop Kiv on the list above.", "Close permission guide",
                                  "Drag Kiv onto the Accessibility list", "Kiv"}));
  const Json& content = shown["contentView"];
  EXPECT_EQ(content["layer"]["cornerRadius"], 12);
  EXPECT_EQ(content["subviews"][0]["symbol"], "arrow.up");
  EXPECT_EQ(content["subviews"][0]["tint"], "controlAccentColor");
  EXPECT_EQ(content["subviews"][2]["symbol"], "xmark");
  EXPECT_EQ(content["subviews"][2]["bordered"], false);
  const Json& tile = content["subviews"][3];
  EXPECT_EQ(tile["frame"], Json({{"x", 16}, {"y", 16}, {"width", 328}, {"height", 36}}));
  EXPECT_EQ(tile["subviews"][0]["frame"]["y"], 12);
  EXPECT_EQ(tile["subviews"][1]["frame"]["y"], 10);
  EXPECT_EQ(tile["subviews"][2]["frame"],
            Json({{"x", 46}, {"y", 8}, {"width", 274}, {"height", 20}}));

  // 2 points: the target's centre moved less than 3, the panel stays.
  guide.control(Json{{"op", "set"}, {"path", "/windows/500/bounds/x"}, {"value", 102}});
  std::int64_t since = guide.logSize();
  followOnce();
  EXPECT_EQ(count("NSPanel.setFrame", since), 0u);
  EXPECT_EQ(panel()["frame"], frame(456, 228));
  // 3 points from where it was placed: it follows.
  guide.control(Json{{"op", "set"}, {"path", "/windows/500/bounds/x"}, {"value", 103}});
  followOnce();
  EXPECT_EQ(panel()["frame"], frame(459, 228));
  // A move upwards follows as well (y grows as the window's top comes down the list's y).
  guide.control(Json{{"op", "set"}, {"path", "/windows/500/bounds/y"}, {"value", -3}});
  followOnce();
  EXPECT_EQ(panel()["frame"], frame(459, 231));

  // Settings closed: the panel hides; back at the same place it shows without moving.
  guide.control(Json{{"op", "set"}, {"path", "/windows/500/onScreen"}, {"value", false}});
  since = guide.logSize();
  guide.advance(1.0);
  ASSERT_TRUE(
      guide.waitForLog([](const Json& e) { return e["call"] == "NSPanel.orderOut"; }, since));
  EXPECT_EQ(panel()["visible"], false);
  since = guide.logSize();
  guide.control(Json{{"op", "set"}, {"path", "/windows/500/onScreen"}, {"value", true}});
  guide.advance(1.0);
  ASSERT_TRUE(guide.waitForLog(
      [](const Json& e) { return e["call"] == "NSPanel.orderFrontRegardless"; }, since));
  settle();
  EXPECT_EQ(panel()["visible"], true);
  EXPECT_EQ(count("NSPanel.orderFrontRegardless", since), 1u);
  EXPECT_EQ(count("NSPanel.setFrame", since), 0u);
  EXPECT_TRUE(guide.nothingWaiting());
}

// Bounds that are each finite can still add up past the largest double, on their own or once
// flipped: such a window has no frame to attach to, and the guide hides as it does when no
// Settings window qualifies. A huge window whose frame stays finite keeps the guide.
TEST_F(PermissionGuideTest, ASettingsWindowWithoutAFiniteFrameHasNoGuide) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const auto bounds = [](double x, double y, double width, double height) {
    return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  };
  const struct {
    const char* name;
    Json bounds;
    std::optional<Json> frame;  // the guide's; absent: hidden
  } cases[] = {
      {"about 1e308 each", bounds(1e308, 1e308, 1e308, 1e308), std::nullopt},
      {"y + height past the largest", bounds(100, 1e308, 800, 1e308), std::nullopt},
      {"x + width past the largest", bounds(kMax, 0, 1e292, 600), std::nullopt},
      // On no screen: kept on the main one.
      {"far off but finite", bounds(1e308, 0, 800, 600), frame(1068, 228)},
  };
  harness::Program& guide = start();
  const auto place = [&](const Json& b) {
    guide.control(Json{{"op", "set"}, {"path", "/windows/500/bounds"}, {"value", b}});
  };
  const auto waitFor = [&](const char* call, std::int64_t since) {
    return guide.waitForLog([call](const Json& e) { return e["call"] == call; }, since);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t since = guide.logSize();
    place(c.bounds);
    if (c.frame) {
      followOnce();
      EXPECT_EQ(panel()["visible"], true);
      EXPECT_EQ(panel()["frame"], *c.frame);
    } else {
      guide.advance(1.0);
      ASSERT_TRUE(waitFor("NSPanel.orderOut", since));
      EXPECT_EQ(panel()["visible"], false);
      EXPECT_EQ(panel()["frame"], frame(456, 228));
      EXPECT_EQ(count("NSPanel.setFrame", since), 0u);
    }
    // Back below a window in its place.
    since = guide.logSize();
    place(bounds(100, 0, 800, 600));
    guide.advance(1.0);
    ASSERT_TRUE(waitFor(c.frame ? "NSPanel.setFrame" : "NSPanel.orderFrontRegardless", since));
    settle();
    EXPECT_EQ(panel()["visible"], true);
    EXPECT_EQ(panel()["frame"], frame(456, 228));
  }
}

TEST_F(PermissionGuideTest, TheGrantOfThePanesPermissionIsReportedWithinOnePollAndEndsTheGuide) {
  const struct {
    const char* pane;
    const char* permission;
    const char* other;
    const char* query;
  } cases[] = {
      {"accessibility", "accessibility", "screenRecording", "accessibilityTrusted"},
      {"input-monitoring", "inputMonitoring", "accessibility", "listenEventAccessPreflight"},
      {"screen-recording", "screenRecording", "inputMonitoring", "screenCaptureAccessPreflight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pane);
    harness::Program& guide = start(c.pane);
    const auto polled = [&](std::int64_t from) {
      for (const Json& e : guide.logSince(from)) {
        if (e["call"] == "hook" && e["trigger"] == c.query) return true;
      }
      return false;
    };
    // Each poll shows in the record; none ran at presentation.
    EXPECT_EQ(
        guide.control(Json{{"op", "hook"}, {"when", {{"call", c.query}}}, {"repeat", true}})["ok"],
        true);
    // Another permission's grant is not the pane's.
    guide.control(Json{
        {"op", "set"}, {"path", std::string("/permissions/") + c.other}, {"value", "granted"}});
    const std::int64_t since = guide.logSize();
    guide.advance(0.3);
    settle();
    EXPECT_FALSE(polled(since));
    guide.advance(0.1);
    ASSERT_TRUE(guide.waitForLog(
        [&](const Json& e) { return e["call"] == "hook" && e["trigger"] == c.query; }, since));
    settle();
    EXPECT_TRUE(guide.nothingWaiting());
    guide.control(Json{{"op", "set"},
                       {"path", std::string("/permissions/") + c.permission},
                       {"value", "granted"}});
    // The next poll, 0.4 s on, sees it.
    guide.advanceUnlessEnded(0.4);
    expectEnd("granted");
    const Json record = guide.recordAtExit();
    std::size_t hidden = 0;
    for (const Json& e : record) hidden += e["seq"] >= since && e["call"] == "NSPanel.orderOut";
    EXPECT_EQ(hidden, 0u);  // the process ends in the grant's callback
  }
}

TEST_F(PermissionGuideTest, TheHostTheCloseButtonAndEscapeCloseTheGuide) {
  const struct {
    const char* name;
    Json command;  // null: the host's "close"
  } cases[] = {
      {"the host's close", nullptr},
      {"the close button", Json{{"op", "press"}, {"button", ""}}},
      {"Escape", Json{{"op", "panelEvent"},
                      {"id", 1},
                      {"type", "keyDown"},
                      {"keyCode", 53},
                      {"characters", "\x1b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Program& guide = start();
    if (c.command.is_null()) {
      guide.writeBytes("  close\n");
    } else {
      EXPECT_EQ(guide.control(c.command)["ok"], true);
    }
    expectEnd("closed");
    const Json record = guide.recordAtExit();
    for (const Json& e : record) {
      if (e["call"] == "panelKeyDown") {
        EXPECT_EQ(e["swallowed"], e["keyCode"] == 53) << e.dump();
      }
    }
  }
}

TEST_F(PermissionGuideTest, OtherTextAndTheEndOfStandardInputLeaveTheGuideUp) {
  harness::Program& guide = start();
  // Read before the end of input: neither a capital C nor "close" after another line closes it.
  guide.writeBytes("Close\n");
  guide.writeBytes("later\nclose\n");
  guide.closeStdin();
  settle();
  guide.advance(1.0);
  settle();
  EXPECT_EQ(panel()["visible"], true);
  EXPECT_TRUE(guide.nothingWaiting());
}

TEST_F(PermissionGuideTest, TheTileDragsTheBundlesFileUrlForCopyingFromTheFirstMouseDown) {
  harness::Program& guide = start();
  const std::string url = "file://" + app_ + "/";
  const Json mouseDownOnIcon{
      {"op", "panelEvent"}, {"id", 1}, {"type", "leftMouseDown"}, {"x", 50}, {"y", 34}};
  std::int64_t since = guide.logSize();
  ASSERT_EQ(guide.control(mouseDownOnIcon)["ok"], true);
  const Json down =
      *guide.waitForLog([](const Json& e) { return e["call"] == "panelMouseDown"; }, since);
  // The tile takes the hit of its icon, though the panel is not key, and never moves it.
  EXPECT_EQ(down["view"], Json({3}));
  EXPECT_EQ(down["delivered"], true);
  EXPECT_EQ(down["movesWindow"], false);
  settle();
  Json drag = guide.dump()["drags"][0];
  EXPECT_EQ(drag["items"][0]["types"], Json({"public.file-url"}));
  EXPECT_EQ(drag["items"][0]["draggingFrame"],
            Json({{"x", 0}, {"y", 0}, {"width", 328}, {"height", 36}}));
  EXPECT_EQ(drag["items"][0]["image"]["width"], 328);
  EXPECT_EQ(drag["items"][0]["image"]["contents"]["subviews"][2]["text"], "Kiv");
  EXPECT_EQ(drag["operations"], Json({"copy"}));
  EXPECT_EQ(drag["animatesToStartingPositionsOnCancelOrFail"], true);
  EXPECT_EQ(drag["ended"], false);
  // The tile hides while the drag is on.
  EXPECT_EQ(panel()["contentView"]["subviews"][3]["hidden"], true);
  EXPECT_EQ(panel()["frame"], frame(456, 228));
  EXPECT_EQ(count("NSPanel.setFrame", since), 0u);

  // The drop target reads the URL; a type that was not promised gives nothing.
  const Json dropped =
      guide.control(Json{{"op", "endDrag"},
                         {"operation", "copy"},
                         {"types", {"public.file-url", "public.utf8-plain-text"}}});
  EXPECT_EQ(dropped, Json({{"ok", true}, {"operation", "copy"}, {"data", {url, nullptr}}}));
  EXPECT_FALSE(panel()["contentView"]["subviews"][3].contains("hidden"));

  // A move is not allowed: the drop ends with none, and the tile shows again all the same.
  ASSERT_EQ(guide.control(mouseDownOnIcon)["ok"], true);
  EXPECT_EQ(guide.control(Json{{"op", "endDrag"}, {"operation", "move"}})["operation"], "none");
  EXPECT_FALSE(panel()["contentView"]["subviews"][3].contains("hidden"));
  drag = guide.dump()["drags"][1];
  EXPECT_EQ(drag["operation"], "none");

  // The panel's background, beside the tile, would move the panel and gets no drag.
  since = guide.logSize();
  ASSERT_EQ(
      guide.control(Json{
          {"op", "panelEvent"}, {"id", 1}, {"type", "leftMouseDown"}, {"x", 200}, {"y", 5}})["ok"],
      true);
  const Json background =
      *guide.waitForLog([](const Json& e) { return e["call"] == "panelMouseDown"; }, since);
  EXPECT_EQ(background["view"], Json::array());
  EXPECT_EQ(background["delivered"], false);
  EXPECT_EQ(background["movesWindow"], true);
  EXPECT_EQ(guide.dump()["drags"].size(), 2u);
}

}  // namespace
}  // namespace tamsel_e2e

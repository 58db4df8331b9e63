#include "tamsel/capture/window_list.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"
#include "platform/icons.h"
#include "platform/sim/world/world.h"
#include "tamsel/capture/app_icon.h"
#include "tamsel/capture/backing_scale.h"

namespace tamsel {
namespace {

using platform::sim::Json;
using platform::sim::World;

// Each test describes the desktop; the next one starts from the default scenario again.
class WindowListTest : public testing::Test {
 protected:
  static void load(const Json& scenario) { World::shared().load(scenario); }
  void TearDown() override { load(Json::object()); }

  static Json window(std::uint32_t id, pid_t pid, const Json& fields = Json::object()) {
    Json w{{"id", id}, {"pid", pid}, {"title", "W" + std::to_string(id)}};
    w.update(fields);
    return w;
  }
  static Json app(pid_t pid, const char* bundleId, const Json& fields = Json::object()) {
    Json a{{"pid", pid},
           {"bundleId", bundleId},
           {"name", std::string("App ") + bundleId},
           {"bundlePath", std::string("/Applications/") + bundleId + ".app"}};
    a.update(fields);
    return a;
  }
};

template <class T>
T answer(const PictavResult<T>& result) {
  if (const PictavFailure* failure = std::get_if<PictavFailure>(&result)) {
    ADD_FAILURE() << failure->code;
    return T{};
  }
  return std::get<T>(result);
}

template <class T>
PictavFailure failure(const PictavResult<T>& result) {
  if (const PictavFailure* f = std::get_if<PictavFailure>(&result)) return *f;
  return PictavFailure("", "answered");
}

TEST_F(WindowListTest, EligibilityRunsEveryTestOnTheInformationAsGiven) {
  const Json bounds{{"X", 0}, {"Y", 0}, {"Width", 2}, {"Height", 2}};
  const Json good{{"kCGWindowLayer", 0}, {"kCGWindowNumber", 5}, {"kCGWindowBounds", bounds}};
  const struct {
    const char* name;
    Json changes;  // merged over good; null removes a key
    bool eligible;
  } cases[] = {
      {"layer, number and 2 by 2 bounds only", Json::object(), true},
      {"no layer", {{"kCGWindowLayer", nullptr}}, false},
      {"layer of another type", {{"kCGWindowLayer", "0"}}, false},
      {"layer 3", {{"kCGWindowLayer", 3}}, false},
      {"real layer truncated to 0", {{"kCGWindowLayer", 0.5}}, true},
      {"alpha 0", {{"kCGWindowAlpha", 0}}, false},
      {"alpha of another type counts as absent", {{"kCGWindowAlpha", "0"}}, true},
      {"off screen", {{"kCGWindowIsOnscreen", false}}, false},
      {"on screen", {{"kCGWindowIsOnscreen", true}}, true},
      {"sharing none", {{"kCGWindowSharingState", 0}}, false},
      {"sharing read only", {{"kCGWindowSharingState", 1}}, true},
      {"window number 0", {{"kCGWindowNumber", 0}}, true},
      {"no window number", {{"kCGWindowNumber", nullptr}}, false},
      {"window number as text", {{"kCGWindowNumber", "5"}}, false},
      {"1.9 points wide",
       {{"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", 1.9}, {"Height", 9}}}},
       false},
      {"1 point high",
       {{"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", 9}, {"Height", 1}}}},
       false},
      {"bounds missing a key",
       {{"kCGWindowBounds", {{"X", 0}, {"Width", 9}, {"Height", 9}}}},
       false},
      {"bounds not a dictionary", {{"kCGWindowBounds", "0,0,9,9"}}, false},
  };
  for (const auto& c : cases) {
    Json info = good;
    for (const auto& [key, value] : c.changes.items()) {
      if (value.is_null()) {
        info.erase(key);
      } else {
        info[key] = value;
      }
    }
    const std::optional<EligibleWindow> window = eligibleWindow(info);
    EXPECT_EQ(window.has_value(), c.eligible) << c.name;
    if (window && c.eligible) {
      EXPECT_EQ(window->windowID, info["kCGWindowNumber"].get<std::uint32_t>()) << c.name;
      EXPECT_EQ(window->bounds.width, info["kCGWindowBounds"]["Width"].get<double>()) << c.name;
    }
  }
}

TEST_F(WindowListTest, FrontmostSelectionPrefersTheFrontmostTitledWindow) {
  load(Json{{"apps", {app(10, "com.a"), app(20, "com.b")}},
            {"foreground", {{"pid", 10}}},
            {"windows",
             {window(1, 20), window(2, 10, {{"title", nullptr}}), window(3, 10, {{"alpha", 0}}),
              window(4, 10, {{"bounds", {{"x", 5}, {"y", 6}, {"width", 300}, {"height", 200}}}}),
              window(5, 10)}}});
  const SelectedWindow chosen = answer(selectFrontmostWindow("com.host"));
  EXPECT_EQ(chosen.windowID, 4u);
  EXPECT_EQ(chosen.bounds.x, 5);
  EXPECT_EQ(chosen.bounds.height, 200);
  EXPECT_EQ(chosen.sourceAppName, "App com.a");
  EXPECT_EQ(chosen.sourceBundleIdentifier, "com.a");
  EXPECT_EQ(chosen.sourceWindowTitle, "W4");
  ASSERT_TRUE(chosen.sourceAppIconDataURL.has_value());
  EXPECT_TRUE(chosen.sourceAppIconDataURL->starts_with("data:image/png;base64,"));

  // Only untitled or empty-titled windows: the frontmost of them, its title as read.
  load(Json{{"apps", {app(10, "com.a")}},
            {"foreground", {{"pid", 10}}},
            {"windows", {window(2, 10, {{"title", ""}}), window(3, 10, {{"title", nullptr}})}}});
  const SelectedWindow untitled = answer(selectFrontmostWindow("com.host"));
  EXPECT_EQ(untitled.windowID, 2u);
  EXPECT_EQ(untitled.sourceWindowTitle, "");
}

TEST_F(WindowListTest, FrontmostSelectionFailuresComeInTheirOrder) {
  const Json noList{{"windowListAvailable", false}};
  const struct {
    const char* name;
    Json scenario;
    const char* code;
  } cases[] = {
      {"no app in front", {{"foreground", {{"pid", 0}}}}, "no_frontmost_application"},
      {"the front app terminated",
       {{"apps", {app(10, "com.a", {{"terminated", true}})}}, {"foreground", {{"pid", 10}}}},
       "no_frontmost_application"},
      {"the host in front, even without a list",
       {{"apps", {app(10, "com.host")}},
        {"foreground", {{"pid", 10}}},
        {"windowListAvailable", false}},
       "excluded_frontmost_application"},
      {"no list",
       {{"apps", {app(10, "com.a")}},
        {"foreground", {{"pid", 10}}},
        {"windowListAvailable", false}},
       "window_list_unavailable"},
      {"only ineligible windows of the app",
       {{"apps", {app(10, "com.a"), app(20, "com.b")}},
        {"foreground", {{"pid", 10}}},
        {"windows",
         {window(1, 20), window(2, 10, {{"layer", 3}}), window(3, 10, {{"sharingState", 0}})}}},
       "no_eligible_window"},
  };
  for (const auto& c : cases) {
    load(c.scenario);
    EXPECT_EQ(failure(selectFrontmostWindow("com.host")).code, c.code) << c.name;
  }
  EXPECT_EQ(failure(selectFrontmostWindow("com.host")).message,
            "The frontmost application has no visible, shareable layer-0 window.");

  // An application without a bundle identifier is never the excluded one.
  load(Json{{"apps", {app(10, "x", {{"bundleId", nullptr}})}},
            {"foreground", {{"pid", 10}}},
            {"windows", {window(1, 10)}}});
  EXPECT_EQ(answer(selectFrontmostWindow("")).sourceBundleIdentifier, std::nullopt);
}

TEST_F(WindowListTest, ListingSkipsWhatCannotBeCapturedAndSharesIconsPerApplication) {
  load(Json{{"apps",
             {app(10, "com.a"), app(20, "com.host"), app(30, "com.big", {{"iconPngBytes", 128001}}),
              app(40, "com.exact", {{"iconPngBytes", 128000}})}},
            {"windows",
             {window(1, 10), window(2, 20), window(3, 10, {{"title", nullptr}}), window(4, 99),
              window(5, 10, {{"onScreen", false}}),
              window(6, 10, {{"info", {{"kCGWindowOwnerPID", nullptr}}}}), window(7, 30),
              window(8, 40), window(9, 10, {{"layer", -1}})}}});
  const std::vector<WindowListEntry> entries = answer(listVisibleWindows("com.host"));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].windowID, 1u);
  EXPECT_EQ(entries[0].appName, "App com.a");
  EXPECT_EQ(entries[0].bundleIdentifier, "com.a");
  EXPECT_EQ(entries[0].windowTitle, "W1");
  EXPECT_EQ(entries[1].windowID, 3u);
  EXPECT_EQ(entries[1].windowTitle, std::nullopt);
  ASSERT_TRUE(entries[0].appIconDataURL.has_value());
  EXPECT_EQ(entries[1].appIconDataURL, entries[0].appIconDataURL);
  // A process without an application: listed without name, bundle or icon.
  EXPECT_EQ(entries[2].windowID, 4u);
  EXPECT_EQ(entries[2].appName, std::nullopt);
  EXPECT_EQ(entries[2].bundleIdentifier, std::nullopt);
  EXPECT_EQ(entries[2].appIconDataURL, std::nullopt);
  // 128000 PNG bytes are carried; one more is not.
  EXPECT_EQ(entries[3].windowID, 7u);
  EXPECT_EQ(entries[3].appIconDataURL, std::nullopt);
  EXPECT_EQ(entries[4].windowID, 8u);
  ASSERT_TRUE(entries[4].appIconDataURL.has_value());
  EXPECT_EQ(entries[4].appIconDataURL->size(),
            std::string("data:image/png;base64,").size() + 128000 / 3 * 4 + 4);
  EXPECT_EQ(entries[4].appIconDataURL->find('\n'), std::string::npos);
}

TEST_F(WindowListTest, ListingComputesOneIconPerKeyAndStopsAtFifty) {
  Json windows = Json::array();
  for (std::uint32_t id = 1; id <= 60; ++id) windows.push_back(window(id, id % 2 ? 10 : 11));
  load(Json{{"apps", {app(10, "com.a"), app(11, "com.b", {{"iconPngBytes", nullptr}})}},
            {"windows", windows}});
  const std::int64_t before = World::shared().execute(Json{{"op", "log"}, {"since", 0}})["next"];
  const std::vector<WindowListEntry> entries = answer(listVisibleWindows("com.host"));
  ASSERT_EQ(entries.size(), 50u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].windowID, i + 1);
  EXPECT_EQ(entries[1].appIconDataURL, std::nullopt);
  const Json log = World::shared().execute(Json{{"op", "log"}, {"since", before}})["entries"];
  int iconCalls = 0;
  for (const Json& entry : log) iconCalls += entry["call"] == "iconForFile";
  EXPECT_EQ(iconCalls, 2);  // the failed icon of com.b is not tried again

  load(Json{{"apps", {app(20, "com.host")}}, {"windows", {window(1, 20), window(2, 20)}}});
  EXPECT_TRUE(answer(listVisibleWindows("com.host")).empty());
  load(Json{{"windowListAvailable", false}});
  EXPECT_EQ(failure(listVisibleWindows("com.host")), windowListUnavailableFailure());
}

TEST_F(WindowListTest, SelectionByNumberChecksPresenceEligibilityOwnerAndExclusionInOrder) {
  load(Json{{"apps", {app(10, "com.a"), app(20, "com.host")}},
            {"windows",
             {window(1, 10, {{"alpha", 0}}), window(2, 99), window(3, 20, {{"alpha", 0}}),
              window(4, 20), window(5, 10, {{"onScreen", false}}),
              window(6, 10, {{"info", {{"kCGWindowOwnerPID", nullptr}}}}),
              window(7, 10,
                     {{"title", nullptr},
                      {"bounds", {{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}}}})}}});
  const struct {
    std::uint32_t id;
    const char* code;
  } cases[] = {
      {1, "window_not_eligible"},  {2, "window_not_eligible"},
      {3, "window_not_eligible"},  {4, "excluded_frontmost_application"},
      {5, "window_unavailable"},   {6, "window_not_eligible"},
      {404, "window_unavailable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure(selectWindow(c.id, "com.host")).code, c.code) << c.id;
  EXPECT_EQ(failure(selectWindow(404, "com.host")).message,
            "The requested window disappeared before it could be captured.");
  EXPECT_EQ(failure(selectWindow(1, "com.host")).message,
            "The requested window is no longer visible or shareable.");

  const SelectedWindow chosen = answer(selectWindow(7, "com.host"));
  EXPECT_EQ(chosen.windowID, 7u);
  EXPECT_EQ(chosen.bounds.width, 30);
  EXPECT_EQ(chosen.sourceWindowTitle, std::nullopt);
  EXPECT_EQ(chosen.sourceAppName, "App com.a");
  EXPECT_TRUE(chosen.sourceAppIconDataURL.has_value());

  load(Json{{"windowListAvailable", false}});
  EXPECT_EQ(failure(selectWindow(7, "com.host")).code, "window_list_unavailable");
}

TEST_F(WindowListTest, AppIconIsTheBase64OfTheIconPng) {
  load(Json{{"apps", {app(10, "com.a"), app(11, "com.none", {{"bundlePath", nullptr}})}}});
  const std::optional<platform::RunningApplication> a = platform::runningApplication(10);
  ASSERT_TRUE(a.has_value());
  const std::optional<std::vector<std::uint8_t>> png =
      platform::iconPngForFile("/Applications/com.a.app", 64);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(appIconDataURL(*a), "data:image/png;base64," + common::base64Encode(*png));
  EXPECT_EQ(appIconDataURL(*platform::runningApplication(11)), std::nullopt);
}

TEST_F(WindowListTest, BackingScaleFollowsTheDisplayShowingMostOfTheWindow) {
  load(Json::parse(R"({"displays": [
      {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}, "scale": 2},
      {"id": 2, "bounds": {"x": 1440, "y": 0, "width": 1920, "height": 1080}, "scale": 1},
      {"id": 3, "bounds": {"x": 0, "y": 900, "width": 1000, "height": 1000}, "scale": 1,
       "pixelsWide": 1500}]})"));
  EXPECT_EQ(backingScale({1340, 0, 400, 100}), 1.0);
  EXPECT_EQ(backingScale({1240, 0, 400, 100}), 2.0);  // a tie keeps the earlier display
  EXPECT_EQ(backingScale({500, 600, 400, 900}), 1.5);
  EXPECT_EQ(backingScale({-5000, -5000, 10, 10}), 2.0);
  EXPECT_EQ(backingScale({1500, 10, 10, 10}), 1.0);

  load(Json::parse(R"({"displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1920,
      "height": 1080}, "scale": 1, "pixelsWide": 960}]})"));
  EXPECT_EQ(backingScale({0, 0, 100, 100}), 1.0);  // never below 1
  load(Json{{"displays", Json::array()}});
  EXPECT_EQ(backingScale({0, 0, 100, 100}), 2.0);
  load(Json{{"displayListAvailable", false}});
  EXPECT_EQ(backingScale({0, 0, 100, 100}), 2.0);
}

}  // namespace
}  // namespace tamsel

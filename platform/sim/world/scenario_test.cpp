#include "platform/sim/world/scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sim/world/default_scenario.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

Json at(const Json& world, const char* pointer) { return world.at(Json::json_pointer(pointer)); }

TEST(DefaultScenario, HoldsTheDesignedDesktop) {
  const Json world = World().dump();
  EXPECT_EQ(at(world, "/displays"), Json::parse(R"([{"id": 1, "bounds": {"x": 0.0, "y": 0.0,
      "width": 1440.0, "height": 900.0}, "scale": 2.0, "pixelsWide": null, "screenNumber": 1,
      "visibleBounds": null}])"));
  for (const char* permission : {"accessibility", "screenRecording", "inputMonitoring"}) {
    EXPECT_EQ(at(world, "/permissions")[permission], "granted") << permission;
  }
  const Json notes = at(world, "/apps/0");
  EXPECT_EQ(notes["pid"], 4242);
  EXPECT_EQ(notes["bundleId"], "com.example.notes");
  EXPECT_EQ(notes["name"], "Notes");
  const Json todo = at(notes, "/ui/children/0");
  EXPECT_EQ(todo["role"], "AXWindow");
  EXPECT_EQ(todo["windowNumber"], 77);
  EXPECT_EQ(at(todo, "/children/0/value"), "hello");
  EXPECT_EQ(at(todo, "/children/1/title"), "Save");
  EXPECT_EQ(at(todo, "/children/1/actions"), Json::array({"AXPress"}));
  EXPECT_EQ(at(world, "/apps/1/bundleId"), "com.example.browser");
  EXPECT_EQ(at(world, "/apps/1/pid"), 4343);
  EXPECT_EQ(at(world, "/foreground/pid"), 4343);

  const Json windows = at(world, "/windows");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["id"], 88);
  EXPECT_EQ(windows[0]["pid"], 4343);
  EXPECT_EQ(windows[1]["id"], 77);
  EXPECT_EQ(windows[1]["title"], "Todo");
  EXPECT_EQ(windows[1]["bounds"],
            Json::parse(R"({"x":100.0,"y":50.0,"width":1000.0,"height":800.0})"));

  const Json processes = at(world, "/processes");
  ASSERT_EQ(processes.size(), 2u);
  for (const Json& process : processes) EXPECT_EQ(process["uid"], geteuid());
  EXPECT_EQ(at(world, "/panels"), Json::array());
}

TEST(ScenarioMerge, KeepsTopLevelDefaultsReplacesListsAndFillsFieldDefaults) {
  World world;
  world.load(Json::parse(R"({
    "windows": [{"id": 5, "pid": 4343, "bounds": {"x": 7}}],
    "permissions": {"screenRecording": "denied", "prompts": {"accessibility": "ignore"}},
    "system": {"locale": "de_DE"}
  })"));
  const Json dumped = world.dump();
  const Json defaults = World().dump();

  // Not given at the top level: the default's value.
  for (const char* key : {"/apps", "/processes", "/displays", "/foreground", "/pasteboard"}) {
    EXPECT_EQ(at(dumped, key), at(defaults, key)) << key;
  }
  // A given list replaces the default one whole; the entry's missing fields take their defaults.
  EXPECT_EQ(at(dumped, "/windows"), Json::parse(R"([{"id": 5, "pid": 4343, "title": "Todo",
      "bounds": {"x": 7.0, "y": 50.0, "width": 1000.0, "height": 800.0}, "layer": 0, "alpha": 1.0,
      "onScreen": true, "sharingState": 1, "fill": "#f4f1e8", "info": {}}])"));
  EXPECT_EQ(at(dumped, "/permissions"), Json::parse(R"({"accessibility": "granted",
      "screenRecording": "denied", "inputMonitoring": "granted", "microphone": "authorized",
      "speechRecognition": "authorized", "prompts": {"accessibility": "ignore",
      "screenRecording": "grant", "inputMonitoring": "grant"}})"));
  EXPECT_EQ(at(dumped, "/system"), Json::parse(R"({"osVersion": "14.5", "locale": "de_DE",
      "reduceMotion": false, "accentColor": "#007aff", "secureInput": false, "screenLocked": false,
      "onConsole": true})"));
}

TEST(ScenarioMerge, GivesAppsWithoutAProcessOneUnderTheirBundle) {
  World world;
  world.load(Json::parse(R"({"processes": [{"pid": 9, "uid": 501, "executable": null}], "apps": [
    {"pid": 9}, {"pid": 5000, "bundlePath": "/Applications/Mail.app"}, {"pid": 5001, "bundlePath": null}]})"));
  const Json processes = world.dump()["processes"];
  ASSERT_EQ(processes.size(), 3u);
  EXPECT_EQ(processes[0], Json::parse(R"({"pid": 9, "uid": 501, "startTime": 1765000000.25,
      "executable": null})"));
  EXPECT_EQ(processes[1]["pid"], 5000);
  EXPECT_EQ(processes[1]["uid"], geteuid());
  EXPECT_EQ(processes[1]["executable"], "/Applications/Mail.app/Contents/MacOS/Mail");
  EXPECT_EQ(processes[2]["executable"], nullptr);
}

TEST(ScenarioDump, RoundTripsEveryKey) {
  World world;
  world.load(Json::parse(R"({
    "displays": [{"id": 1}, {"id": 2, "bounds": {"x": 1440, "y": -200, "width": 1920,
                 "height": 1080}, "scale": 1}],
    "processes": [{"pid": 77, "uid": 0, "startTime": 1.5}],
    "apps": [{"pid": 77, "bundleId": null, "name": "Odd", "activationPolicy": "prohibited",
              "terminated": true, "ui": {"id": "root", "role": "AXApplication", "children": [
                {"id": "w", "role": "AXWindow", "windowNumber": 3, "subrole": "AXStandardWindow",
                 "attributes": {"AXMain": true, "AXSize": {"width": 1, "height": 2},
                                "AXSelectedTextRange": {"location": 0, "length": 2},
                                "AXParent": {"element": "root"}, "AXList": [1, "a"]},
                 "errors": {"AXTitle": -25204}, "delays": {"AXChildren": 0.3},
                 "settable": ["AXPosition"]}]}}],
    "windows": [{"id": 3, "pid": 77, "title": null, "layer": 8, "alpha": 0.5, "onScreen": false,
                 "sharingState": 0, "fill": "#000000",
                 "info": {"kCGWindowLayer": "zero", "kCGWindowName": null}}],
    "foreground": {"pid": 0, "keyFocusPid": 77},
    "pointer": {"x": 1, "y": 2},
    "pasteboard": {"items": []},
    "system": {"osVersion": "15.0", "reduceMotion": true, "accentColor": "#FF2D55",
               "secureInput": true, "screenLocked": true, "onConsole": false},
    "missingFunctions": ["GetFrontProcess"],
    "windowListAvailable": false
  })"));
  const Json first = world.dump();
  World again;
  again.load(first);  // the output-only keys are read back without complaint
  EXPECT_EQ(again.dump(), first);
  EXPECT_EQ(at(first, "/self/pid"), getpid());
  EXPECT_EQ(at(first, "/self/activationPolicy"), "accessory");
}

TEST(ScenarioErrors, NameTheOffendingKeyAndChangeNothing) {
  const struct {
    const char* scenario;
    const char* message;
  } cases[] = {
      {R"([])", "scenario: expected an object"},
      {R"({"window": []})", "/window: unknown key"},
      {R"({"windows": {}})", "/windows: expected an array"},
      {R"({"windows": [{"bounds": {"x": "1"}}]})", "/windows/0/bounds/x: expected a number"},
      {R"({"windows": [{"id": 0}]})", "/windows/0/id: out of range"},
      {R"({"windows": [{"id": 1}, {"id": 1}]})", "/windows/1/id: duplicate 1"},
      {R"({"windows": [{"title": 5}]})", "/windows/0/title: expected a string or null"},
      {R"({"windows": [{"info": []}]})", "/windows/0/info: expected an object"},
      {R"({"apps": [{"pid": 1.5}]})", "/apps/0/pid: expected an integer"},
      {R"({"apps": [{"activationPolicy": "hidden"}]})",
       "/apps/0/activationPolicy: expected one of \"regular\", \"accessory\", \"prohibited\""},
      {R"({"permissions": {"accessibility": "authorized"}})",
       "/permissions/accessibility: expected one of \"granted\", \"denied\""},
      {R"({"permissions": {"prompts": {"screenRecording": "later"}}})",
       "/permissions/prompts/screenRecording: expected one of"},
      {R"({"apps": [{"ui": {"children": [{"colour": 1}]}}]})",
       "/apps/0/ui/children/0/colour: unknown element key"},
      {R"({"apps": [{"ui": {"id": "a", "children": [{"id": "a"}]}}]})",
       "/apps/0/ui/children/0/id: duplicate element id \"a\""},
      {R"({"apps": [{"ui": {"value": {"x": 1}}}]})", "/apps/0/ui/value: expected an attribute"},
      {R"({"apps": [{"pid": 1, "ui": {"id": "a"}}, {"pid": 2, "ui": {"id": "a"}}]})",
       "/apps/1/ui/id: duplicate element id"},
      {R"({"missingFunctions": ["a", 1]})", "/missingFunctions/1: expected a string"},
      {R"({"pasteboard": {"items": [{"public.utf8-plain-text": 3}]}})",
       "/pasteboard/items/0/public.utf8-plain-text: expected a string"},
      {R"({"foreground": {"pid": -1}})", "/foreground/pid: out of range"},
      {R"({"system": {"accentColor": "#00ff0"}})",
       "/system/accentColor: expected a colour \"#rrggbb\""},
      {R"({"system": {"accentColor": "#00ff0g"}})",
       "/system/accentColor: expected a colour \"#rrggbb\""},
  };
  World world;
  const Json before = world.dump();
  for (const auto& c : cases) {
    try {
      world.load(Json::parse(c.scenario));
      ADD_FAILURE() << "accepted " << c.scenario;
    } catch (const ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.scenario << " -> " << error.what();
    }
    EXPECT_EQ(world.dump(), before) << c.scenario;
  }
}

// The program's end destroys static objects while the control socket's threads still read and
// write the world; a reader's own tables must outlive them.
TEST(ScenarioDeathTest, ReadsEvenAfterTheProcessHasBegunToExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the first read: it runs after whatever that read made is destroyed.
        std::atexit([] {
          World late;
          std::fprintf(stderr, "elements=%zu\n", late.dump()["apps"][0]["ui"]["children"].size());
        });
        World first;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "elements=1");
}

}  // namespace
}  // namespace platform::sim

#include "platform/window_list.h"

#include <gtest/gtest.h>

#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;
using namespace windowlist;

// Front to back: 1 on screen, 2 off screen, 3 a desktop-level window on screen, 4 on screen.
class WindowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::World::shared().load(Json::parse(R"({"windows": [
      {"id": 1, "pid": 4242, "title": "One"},
      {"id": 2, "pid": 4242, "onScreen": false},
      {"id": 3, "pid": 4343, "layer": -2147483624},
      {"id": 4, "pid": 9999, "title": null}]})"));
  }

  static std::vector<std::uint32_t> ids(std::uint32_t options, std::uint32_t relative) {
    std::vector<std::uint32_t> result;
    const std::vector<PropertyValue> list = copyWindowInfo(options, relative).value();
    for (const PropertyValue& entry : list) {
      result.push_back(entry[kNumber].get<std::uint32_t>());
    }
    return result;
  }
};

TEST_F(WindowListTest, OptionsSelectAsTheWindowServerDoes) {
  using V = std::vector<std::uint32_t>;
  const struct {
    std::uint32_t options;
    std::uint32_t relative;
    V expected;
  } cases[] = {
      {kAll, kNullWindow, V{1, 2, 3, 4}},
      {kAll, 3, V{1, 2, 3, 4}},  // the relative window matters only to the relative options
      {kOnScreenOnly, kNullWindow, V{1, 3, 4}},
      {kOnScreenOnly | kExcludeDesktopElements, kNullWindow, V{1, 4}},
      {kExcludeDesktopElements, kNullWindow, V{1, 2, 4}},
      {kIncludingWindow, 2, V{2}},
      {kIncludingWindow, 99, V{}},
      {kIncludingWindow, kNullWindow, V{}},
      {kIncludingWindow | kExcludeDesktopElements, 4, V{4}},
      {kIncludingWindow | kExcludeDesktopElements, 3, V{}},
      {kOnScreenAboveWindow, 4, V{1, 3}},
      {kOnScreenAboveWindow | kIncludingWindow, 4, V{1, 3, 4}},
      {kOnScreenBelowWindow, 1, V{3, 4}},
      {kOnScreenBelowWindow | kIncludingWindow, 2, V{2, 3, 4}},
      {kOnScreenBelowWindow | kExcludeDesktopElements, 1, V{4}},
      {kOnScreenAboveWindow, kNullWindow, V{1, 3, 4}},
      {kOnScreenAboveWindow, 99, V{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.options, c.relative), c.expected)
        << "options " << c.options << " relative " << c.relative;
  }
}

TEST_F(WindowListTest, DictionariesCarryTheDeclaredKeysAndTypes) {
  const std::vector<PropertyValue> list = copyWindowInfo(kAll, kNullWindow).value();
  EXPECT_EQ(list[0], Json::parse(R"({"kCGWindowNumber": 1, "kCGWindowOwnerPID": 4242,
      "kCGWindowOwnerName": "Notes", "kCGWindowName": "One", "kCGWindowLayer": 0,
      "kCGWindowBounds": {"X": 100.0, "Y": 50.0, "Width": 1000.0, "Height": 800.0},
      "kCGWindowAlpha": 1.0, "kCGWindowIsOnscreen": true, "kCGWindowSharingState": 1})"));
  EXPECT_TRUE(list[0][kAlpha].is_number_float());
  EXPECT_TRUE(list[0][kBounds][kBoundsX].is_number_float());
  EXPECT_TRUE(list[0][kLayer].is_number_integer());
  EXPECT_EQ(list[1][kIsOnScreen], false);
  // No app owns pid 9999 and the window has no title: no owner name, no name.
  EXPECT_FALSE(list[3].contains(kOwnerName));
  EXPECT_FALSE(list[3].contains(kName));
}

TEST_F(WindowListTest, InfoOverridesRemoveReplaceAndAddKeys) {
  ASSERT_EQ(sim::World::shared().execute(Json::parse(R"({"op": "set", "path": "/windows/1/info",
      "value": {"kCGWindowBounds": null, "kCGWindowLayer": "0", "kCGWindowOwnerPID": 4242.5,
                "kCGWindowStoreType": 1}})"))["ok"],
            true);
  const PropertyValue entry = copyWindowInfo(kIncludingWindow, 1).value().at(0);
  EXPECT_FALSE(entry.contains(kBounds));
  EXPECT_EQ(entry[kLayer], "0");
  EXPECT_TRUE(entry[kOwnerPid].is_number_float());
  EXPECT_EQ(entry["kCGWindowStoreType"], 1);
  EXPECT_EQ(entry[kNumber], 1);
}

TEST_F(WindowListTest, AnUnavailableListIsAbsentAndEveryCallIsRecorded) {
  EXPECT_TRUE(copyWindowInfo(kOnScreenOnly | kExcludeDesktopElements, kNullWindow).has_value());
  sim::World::shared().execute(
      Json{{"op", "set"}, {"path", "/windowListAvailable"}, {"value", false}});
  EXPECT_FALSE(copyWindowInfo(kIncludingWindow | kExcludeDesktopElements, 77).has_value());
  const Json log = sim::World::shared().execute(Json{{"op", "log"}, {"since", 0}});
  EXPECT_EQ(log, Json::parse(R"({"ok": true, "entries": [
      {"seq": 0, "call": "copyWindowInfo", "options": 17, "relativeToWindow": 0},
      {"seq": 1, "call": "copyWindowInfo", "options": 24, "relativeToWindow": 77}], "next": 2})"));
  EXPECT_EQ(sim::World::shared().execute(Json{{"op", "log"}, {"since", 1}})["entries"].size(), 1u);
  EXPECT_EQ(sim::World::shared().execute(Json{{"op", "log"}, {"since", 5}}),
            Json::parse(R"({"ok": true, "entries": [], "next": 2})"));
}

}  // namespace
}  // namespace platform

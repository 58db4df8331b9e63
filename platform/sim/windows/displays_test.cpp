#include "platform/displays.h"

#include <gtest/gtest.h>

#include "common/png.h"
#include "platform/icons.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

class DisplaysTest : public testing::Test {
 protected:
  void load(const char* scenario) { World::shared().load(Json::parse(scenario)); }
  void TearDown() override { World::shared().load(Json::object()); }
};

TEST_F(DisplaysTest, DisplaysReportBoundsPixelsAndScreensInTheFlippedSpace) {
  load(R"({"displays": [
      {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}, "scale": 2},
      {"id": 5, "bounds": {"x": 1440, "y": -200, "width": 1920, "height": 1080}, "scale": 1,
       "pixelsWide": 2000, "screenNumber": "five"},
      {"id": 6, "bounds": {"x": -800, "y": 900, "width": 800, "height": 600}, "scale": 1,
       "screenNumber": null,
       "visibleBounds": {"x": -800, "y": 925, "width": 800, "height": 500}}]})");
  EXPECT_EQ(activeDisplayCount(), 3u);
  EXPECT_EQ(activeDisplayList(2), (std::vector<DisplayId>{1, 5}));
  EXPECT_EQ(displayPixelsWide(1), 2880u);
  EXPECT_EQ(displayPixelsWide(5), 2000u);
  EXPECT_EQ(displayPixelsWide(9), 0u);
  EXPECT_EQ(displayBounds(5).y, -200);
  EXPECT_EQ(displayBounds(9).width, 0);

  const std::vector<Screen> list = screens();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].frame.y, 0);
  EXPECT_EQ(list[1].frame.y, 20);  // 900 - (-200 + 1080)
  EXPECT_EQ(list[2].frame.y, -600);
  // The menu bar's 25 points at the top by default; a scenario's visible part converts as well.
  EXPECT_EQ(list[0].visibleFrame.y, 0);
  EXPECT_EQ(list[0].visibleFrame.height, 875);
  EXPECT_EQ(list[1].visibleFrame.y, 20);
  EXPECT_EQ(list[1].visibleFrame.height, 1055);
  EXPECT_EQ(list[2].visibleFrame.y, -525);  // 900 - (925 + 500)
  EXPECT_EQ(list[2].visibleFrame.height, 500);
  EXPECT_EQ(list[0].backingScaleFactor, 2);
  EXPECT_EQ(list[0].deviceDescription[screen::kScreenNumber], 1);
  EXPECT_EQ(list[1].deviceDescription[screen::kScreenNumber], "five");
  EXPECT_FALSE(list[2].deviceDescription.contains(screen::kScreenNumber));

  load(R"({"displayListAvailable": false})");
  EXPECT_EQ(activeDisplayCount(), std::nullopt);
  EXPECT_EQ(activeDisplayList(4), std::nullopt);
}

TEST_F(DisplaysTest, IconsHaveTheScenarioSizeAndDecode) {
  load(R"({"apps": [
      {"pid": 10, "bundlePath": "/Applications/A.app", "iconPngBytes": 128000},
      {"pid": 11, "bundlePath": "/Applications/B.app", "iconPngBytes": null},
      {"pid": 12, "bundlePath": "/Applications/C.app"}]})");
  const auto a = iconPngForFile("/Applications/A.app", 64);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->size(), 128000u);
  const std::optional<common::RgbaImage> image = common::decodePng(*a);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 128u);  // 64 points on the main display at scale 2
  EXPECT_EQ(iconPngForFile("/Applications/B.app", 64), std::nullopt);
  const auto c = iconPngForFile("/Applications/C.app", 64);
  ASSERT_TRUE(c.has_value());
  EXPECT_LT(c->size(), 4096u - 12);
  EXPECT_NE(*c, *iconPngForFile("/Users/me/file.txt", 64));

  EXPECT_THROW(
      World::shared().load(Json::parse(R"({"apps": [{"pid": 10, "iconPngBytes": 4095}]})")),
      ScenarioError);
}

}  // namespace
}  // namespace platform::sim

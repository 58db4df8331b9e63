#include <gtest/gtest.h>

#include <set>

#include "platform/sim/scenario.h"
#include "platform/sim/window_pixels.h"
#include "platform/sim/world.h"

namespace platform::sim {
namespace {

TEST(ScreenCaptureScenarioTest, ReadsTheScriptAndWritesItBackWhole) {
  World world;
  world.load(Json::parse(R"({"screenCapture": {"contentAnswers": false, "startError": "No.",
      "frames": ["idle", "noAttachments", {"stop": "Gone."}], "updateFrames": [],
      "steadyFrames": true}})"));
  const Json form = world.dump()["screenCapture"];
  EXPECT_EQ(form, Json::parse(R"({"contentAnswers": false, "contentError": null,
      "addOutputError": null, "startError": "No.", "updateError": null, "screenshotError": null,
      "frames": ["idle", "noAttachments", {"stop": "Gone."}], "updateFrames": [],
      "steadyFrames": true})"));
  EXPECT_EQ(world.execute(Json::parse(
                R"({"op": "set", "path": "/screenCapture/frames", "value": ["complete"]})"))["ok"],
            true);
  EXPECT_EQ(world.dump()["screenCapture"]["frames"], Json::parse(R"(["complete"])"));

  for (const char* bad :
       {R"({"screenCapture": {"frames": ["sideways"]}})",
        R"({"screenCapture": {"frames": [{"stop": 1}]}})",
        R"({"screenCapture": {"startError": 3}})", R"({"screenCapture": {"other": true}})",
        R"({"screenCapture": {"steadyFrames": 1}})"}) {
    EXPECT_THROW(world.load(Json::parse(bad)), ScenarioError) << bad;
  }
}

TEST(WindowPixelsTest, DrawsColoursAndADeterministicNoisePerWindow) {
  Window window;
  window.fill = "#102030";
  EXPECT_EQ(windowPixels(window, 1, 1).pixels, (std::vector<std::uint8_t>{16, 32, 48, 255}));
  window.fill = "#10203080";
  EXPECT_EQ(windowPixels(window, 1, 1).pixels, (std::vector<std::uint8_t>{16, 32, 48, 128}));
  window.fill = "not a fill";
  EXPECT_EQ(windowPixels(window, 1, 1).pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));

  window.fill = "noise";
  const common::RgbaImage noise = windowPixels(window, 64, 64);
  EXPECT_EQ(windowPixels(window, 64, 64), noise);
  std::set<std::uint8_t> reds;
  for (std::size_t i = 0; i < noise.pixels.size(); i += 4) {
    reds.insert(noise.pixels[i]);
    ASSERT_EQ(noise.pixels[i + 3], 255);
  }
  EXPECT_GT(reds.size(), 200u);
  Window other = window;
  other.id = 78;
  EXPECT_NE(windowPixels(other, 64, 64), noise);
}

}  // namespace
}  // namespace platform::sim

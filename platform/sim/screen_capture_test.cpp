#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/screen_capture.h"
#include "platform/sim/runtime/runtime_test_support.h"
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

namespace platform::sim {
namespace {

// Counts the screen samples it gets.
class CountingOutput : public capture::StreamOutput {
 public:
  void streamDidOutputSampleBuffer(const capture::SampleBuffer&,
                                   capture::StreamOutputType) override {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  int count_ = 0;
};

TEST(SteadyFramesTest, OneFramePerIntervalOfSimulatedTimeAndNoneAfterTheStop) {
  World::shared().load(Json::parse(R"({"screenCapture": {"steadyFrames": true}})"));
  capture::StreamConfiguration configuration;
  configuration.width = 40;
  configuration.height = 30;
  configuration.minimumFrameIntervalValue = 1;
  configuration.minimumFrameIntervalTimescale = 10;
  configuration.queueDepth = 2;
  Queue queue("steady-frames-test");
  auto output = std::make_shared<CountingOutput>();
  capture::Stream stream(capture::ContentFilter{77}, configuration, {});
  ASSERT_FALSE(stream.addStreamOutput(output, capture::StreamOutputType::screen, queue));
  stream.startCapture([](std::optional<capture::CaptureError>) {});
  ASSERT_TRUE(
      runtime::testing::eventually([&] { return output->count() == 1; }));  // the scripted one

  for (int frame = 2; frame <= 4; ++frame) {
    World::shared().execute(Json{{"op", "advance"}, {"seconds", 0.1}});
    ASSERT_TRUE(runtime::testing::eventually([&] { return output->count() == frame; })) << frame;
  }
  World::shared().execute(Json{{"op", "advance"}, {"seconds", 0.5}});  // five intervals: one
  ASSERT_TRUE(runtime::testing::eventually([&] { return output->count() == 5; }));

  stream.stopCapture([](std::optional<capture::CaptureError>) {});
  World::shared().execute(Json{{"op", "advance"}, {"seconds", 1}});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(output->count(), 5);
}

}  // namespace
}  // namespace platform::sim

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/windows/window_pixels.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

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
      "outOfMemory": null, "frames": ["idle", "noAttachments", {"stop": "Gone."}], "updateFrames": [],
      "steadyFrames": true})"));
  EXPECT_EQ(world.execute(Json::parse(
                R"({"op": "set", "path": "/screenCapture/frames", "value": ["complete"]})"))["ok"],
            true);
  EXPECT_EQ(world.dump()["screenCapture"]["frames"], Json::parse(R"(["complete"])"));

  for (const char* bad :
       {R"({"screenCapture": {"frames": ["sideways"]}})",
        R"({"screenCapture": {"frames": [{"stop": 1}]}})",
        R"({"screenCapture": {"startError": 3}})", R"({"screenCapture": {"other": true}})",
        R"({"screenCapture": {"steadyFrames": 1}})",
        R"({"screenCapture": {"outOfMemory": "everywhere"}})"}) {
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

// Stops the stream and waits for the stop to complete: its record entry, made on another queue,
// is then this test's and never the next one's.
void stopCapture(capture::Stream& stream) {
  auto stopped = std::make_shared<std::promise<void>>();
  stream.stopCapture([stopped](std::optional<capture::CaptureError>) { stopped->set_value(); });
  EXPECT_EQ(stopped->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// 40x30 frames every 0.1 s, at most two waiting for an output.
capture::StreamConfiguration tenFramesASecond() {
  capture::StreamConfiguration configuration;
  configuration.width = 40;
  configuration.height = 30;
  configuration.minimumFrameIntervalValue = 1;
  configuration.minimumFrameIntervalTimescale = 10;
  configuration.queueDepth = 2;
  return configuration;
}

// Told of the stream's stop.
class StopDelegate : public capture::StreamDelegate {
 public:
  void streamDidStopWithError(const capture::CaptureError& error) override {
    stopped_.set_value(error);
  }
  std::future<capture::CaptureError> stopped() { return stopped_.get_future(); }

 private:
  std::promise<capture::CaptureError> stopped_;
};

TEST(ScreenCaptureMemoryTest, PixelsWithoutMemoryFailTheScreenshotAndStopTheStream) {
  World::shared().load(Json::parse(R"({"screenCapture": {"outOfMemory": "capture"}})"));
  auto shot = std::make_shared<std::promise<std::optional<capture::CaptureError>>>();
  capture::captureScreenshot(
      capture::ContentFilter{77}, tenFramesASecond(),
      [shot](std::optional<common::RgbaImage> image, std::optional<capture::CaptureError> error) {
        EXPECT_FALSE(image);
        shot->set_value(error);
      });
  auto answer = shot->get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const std::optional<capture::CaptureError> error = answer.get();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->outOfMemory);
  EXPECT_EQ(error->localizedDescription, "The capture ran out of memory for the window's pixels");

  Queue queue("memory-test");
  auto output = std::make_shared<CountingOutput>();
  auto delegate = std::make_shared<StopDelegate>();
  std::future<capture::CaptureError> stopped = delegate->stopped();
  capture::Stream stream(capture::ContentFilter{77}, tenFramesASecond(), delegate);
  ASSERT_FALSE(stream.addStreamOutput(output, capture::StreamOutputType::screen, queue));
  stream.startCapture([](std::optional<capture::CaptureError>) {});
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(stopped.get().outOfMemory);
  EXPECT_EQ(output->count(), 0);
  stopCapture(stream);

  // Conversion alone: the frame's pixels are there, drawing them into an image is not.
  World::shared().load(Json::parse(R"({"screenCapture": {"outOfMemory": "conversion"}})"));
  const capture::PixelBuffer buffer{
      std::make_shared<const common::RgbaImage>(common::RgbaImage{1, 1, {1, 2, 3, 4}})};
  EXPECT_THROW(capture::imageFromPixelBuffer(buffer), std::bad_alloc);
  World::shared().load(Json::object());
  EXPECT_EQ(capture::imageFromPixelBuffer(buffer), *buffer.pixels);
}

TEST(SteadyFramesTest, OneFramePerIntervalOfSimulatedTimeAndNoneAfterTheStop) {
  World::shared().load(Json::parse(R"({"screenCapture": {"steadyFrames": true}})"));
  const capture::StreamConfiguration configuration = tenFramesASecond();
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

  stopCapture(stream);
  World::shared().execute(Json{{"op", "advance"}, {"seconds", 1}});
  // A frame the stopped stream still made would have been woken by that advance. A stream
  // started after it makes its first steady frame only on the next advance, and delivers it on
  // the same queue, behind any frame of the stopped one.
  auto marker = std::make_shared<CountingOutput>();
  capture::Stream later(capture::ContentFilter{77}, configuration, {});
  ASSERT_FALSE(later.addStreamOutput(marker, capture::StreamOutputType::screen, queue));
  later.startCapture([](std::optional<capture::CaptureError>) {});
  ASSERT_TRUE(runtime::testing::eventually([&] { return marker->count() == 1; }));
  World::shared().execute(Json{{"op", "advance"}, {"seconds", 0.1}});
  ASSERT_TRUE(runtime::testing::eventually([&] { return marker->count() == 2; }));
  EXPECT_EQ(output->count(), 5);
  stopCapture(later);
}

// Keeps the red value of each screen sample's first pixel, and holds the first callback until
// opened, like a consumer that is busy.
class BusyOutput : public capture::StreamOutput {
 public:
  void streamDidOutputSampleBuffer(const capture::SampleBuffer& sample,
                                   capture::StreamOutputType) override {
    const std::optional<common::RgbaImage> image =
        sample.imageBuffer ? capture::imageFromPixelBuffer(*sample.imageBuffer) : std::nullopt;
    std::unique_lock lock(mutex_);
    reds_.push_back(image ? image->pixels.at(0) : -1);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<int> reds() {
    std::lock_guard lock(mutex_);
    return reds_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<int> reds_;
};

TEST(SteadyFramesTest, AnOutputHoldingQueueDepthFramesLosesTheNextOnes) {
  World::shared().load(Json::parse(
      R"({"screenCapture": {"steadyFrames": true}, "windows": [{"id": 77, "pid": 4242,
          "bounds": {"x": 0, "y": 0, "width": 40, "height": 30}, "fill": "#010000"}]})"));
  const capture::StreamConfiguration configuration = tenFramesASecond();
  Queue queue("busy-output-test");
  auto output = std::make_shared<BusyOutput>();
  struct Opener {
    std::shared_ptr<BusyOutput> output;
    ~Opener() { output->open(); }  // the queue's end waits for its callback
  } opener{output};
  capture::Stream stream(capture::ContentFilter{77}, configuration, {});
  ASSERT_FALSE(stream.addStreamOutput(output, capture::StreamOutputType::screen, queue));
  stream.startCapture([](std::optional<capture::CaptureError>) {});
  ASSERT_TRUE(runtime::testing::eventually([&] { return output->reds().size() == 1; }));

  // Frame n shows red n: its hook sets the fill before the frame reads the window, and the
  // hook's entry in the record says the frame is being made. Frames are made one at a time, so
  // once a frame's entry shows, the one before it has been queued or lost. A held frame waits
  // in its hook until the clock passes the delay.
  auto frame = [](int red, double delay = 0) {
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x0000", red);
    const Json hook = World::shared().execute(
        {{"op", "hook"},
         {"when", {{"call", "SCStream.frame"}}},
         {"then", {{{"op", "set"}, {"path", "/windows/77/fill"}, {"value", fill}}}},
         {"delay", delay}});
    EXPECT_EQ(hook["ok"], true) << hook.dump();
    World::shared().execute({{"op", "advance"}, {"seconds", 0.1}});
    return runtime::testing::eventually([&] {
      const Json log = World::shared().execute({{"op", "log"}, {"since", 0}});
      for (const Json& entry : log["entries"]) {
        if (entry["call"] == "hook" && entry["hook"] == hook["hook"]) return true;
      }
      return false;
    });
  };
  for (int red = 2; red <= 5; ++red) ASSERT_TRUE(frame(red)) << red;
  ASSERT_TRUE(frame(6, 1000));  // held until the output has room again
  output->open();
  ASSERT_TRUE(runtime::testing::eventually([&] { return output->reds().size() == 3; }));
  World::shared().execute({{"op", "advance"}, {"seconds", 1000}});
  ASSERT_TRUE(runtime::testing::eventually([&] { return output->reds().size() >= 4; }));
  const std::vector<int> reds = output->reds();
  // 2 and 3 waited in the queue; 4 and 5 found it full and were lost.
  EXPECT_EQ(std::vector<int>(reds.begin(), reds.begin() + 4), (std::vector<int>{1, 2, 3, 6}));
  stopCapture(stream);
}

}  // namespace
}  // namespace platform::sim

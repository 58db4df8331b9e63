#include "drevon/service/window_preview_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;
using platform::sim::runtime::testing::eventually;

// A session on the desktop's Notes window and the frames its preview delivered, with the main
// queue run by the test thread as the main loop would.
class WindowPreviewStreamTest : public ::testing::Test {
 protected:
  void load(const Json& scenario = Json::object()) {
    World::shared().load(scenario);
    session_ =
        std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                  *platform::runningApplication(4242), ProcessIdentity(4242));
  }

  static Json execute(const Json& command) {
    const Json answer = World::shared().execute(command);
    EXPECT_EQ(answer["ok"], true) << command << " " << answer;
    return answer;
  }
  static void set(const std::string& path, const Json& value) {
    execute(Json{{"op", "set"}, {"path", path}, {"value", value}});
  }
  static void hook(const Json& when, const Json& then, double delay = 0) {
    execute(Json{{"op", "hook"}, {"when", when}, {"then", then}, {"delay", delay}});
  }

  // A stream whose frames are kept, and onFrame run with each.
  std::shared_ptr<WindowPreviewStream> stream(std::function<void()> onFrame = nullptr) {
    return std::make_shared<WindowPreviewStream>(
        session_, [this, onFrame](std::shared_ptr<const common::RgbaImage> frame) {
          frames_.push_back(std::move(frame));
          if (onFrame) onFrame();
        });
  }

  void drainMainQueue() {
    platform::mainQueue().async([] { platform::RunLoop::main().stop(); });
    platform::RunLoop::main().run();
  }
  bool deliveredUntil(std::size_t count) {
    return eventually([&] {
      drainMainQueue();
      return frames_.size() >= count;
    });
  }

  // The record entries of the call, oldest first.
  static std::vector<Json> calls(const std::string& name) {
    std::vector<Json> found;
    const Json log = execute(Json{{"op", "log"}, {"since", 0}});
    for (const Json& entry : log["entries"]) {
      if (entry["call"] == name) found.push_back(entry);
    }
    return found;
  }
  static bool recorded(const std::string& name, std::size_t count = 1) {
    return eventually([&] { return calls(name).size() >= count; });
  }
  // The seq of the last entry of the call, or -1.
  static std::int64_t lastSeq(const std::string& name) {
    const std::vector<Json> found = calls(name);
    return found.empty() ? -1 : found.back()["seq"].get<std::int64_t>();
  }
  // Re-proofs of the binding made since the stream started capturing.
  static std::size_t reproofsSinceStart() {
    const std::int64_t start = lastSeq("SCStream.startCapture");
    std::size_t count = 0;
    for (const Json& entry : calls("copyWindowInfo")) count += entry["seq"] > start ? 1 : 0;
    return count;
  }

  // Starts a stream that nobody else keeps; true once its set-up let go of it.
  bool startedSetUpEnded() {
    auto preview = stream();
    std::weak_ptr<WindowPreviewStream> alive = preview;
    preview->start();
    preview.reset();
    return eventually([&] { return alive.expired(); });
  }

  // Stops a stream that captures and waits until its capture stopped, so that nothing of it
  // reaches the next case's record.
  static void finish(WindowPreviewStream& preview) {
    preview.stop();
    EXPECT_TRUE(recorded("SCStream.stopCapture"));
  }

  std::shared_ptr<Session> session_;
  std::vector<std::shared_ptr<const common::RgbaImage>> frames_;
};

struct Size {
  double width;
  double height;
  std::int64_t pixelsWide;
  std::int64_t pixelsHigh;
};

TEST_F(WindowPreviewStreamTest, StreamsTheWindowAtMost640PixelsLongAndNeverEnlarged) {
  for (const Size& size : {Size{1280, 800, 640, 400}, Size{300, 200, 300, 200},
                           Size{2000, 10, 640, 3}, Size{640, 2000, 204, 640}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    load();
    set("/windows/77/bounds",
        {{"x", 10}, {"y", 10}, {"width", size.width}, {"height", size.height}});
    frames_.clear();
    auto preview = stream();
    preview->start();
    ASSERT_TRUE(deliveredUntil(1));
    EXPECT_EQ(frames_[0]->width, size.pixelsWide);
    EXPECT_EQ(frames_[0]->height, size.pixelsHigh);
    EXPECT_EQ(
        (std::vector<std::uint8_t>(frames_[0]->pixels.begin(), frames_[0]->pixels.begin() + 4)),
        (std::vector<std::uint8_t>{0xf4, 0xf1, 0xe8, 0xff}));

    const std::vector<Json> content = calls("SCShareableContent.get");
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0]["excludingDesktopWindows"], true);
    EXPECT_EQ(content[0]["onScreenWindowsOnly"], false);
    const std::vector<Json> outputs = calls("SCStream.addStreamOutput");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]["type"], "screen");
    EXPECT_EQ(outputs[0]["queue"], "com.kiv.drevon.preview");
    const std::vector<Json> starts = calls("SCStream.startCapture");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["window"], 77);
    Json expected = starts[0]["configuration"];
    expected.update(Json{{"width", size.pixelsWide},
                         {"height", size.pixelsHigh},
                         {"minimumFrameInterval", {1, 5}},
                         {"queueDepth", 3},
                         {"showsCursor", false},
                         {"capturesAudio", false}});
    EXPECT_EQ(starts[0]["configuration"], expected);

    finish(*preview);
  }
}

TEST_F(WindowPreviewStreamTest, OnlyCompleteFramesWithPixelsAreDelivered) {
  load(Json{{"screenCapture",
             {{"frames",
               {"idle", "blank", "suspended", "started", "stopped", "invalid", "noImage",
                "noAttachments", "noStatus", "unconvertible", "complete"}}}}});
  auto preview = stream();
  preview->start();
  // Samples come in order on one queue: once the last is delivered, every other one was seen.
  ASSERT_TRUE(deliveredUntil(1));
  drainMainQueue();
  EXPECT_EQ(frames_.size(), 1u);
  // Only the two frames that claim to be complete with a pixel buffer re-proved the window.
  EXPECT_EQ(reproofsSinceStart(), 2u);
  finish(*preview);
}

struct Ending {
  std::string name;
  Json frames;
  bool endsInDelivery;  // the first delivery ends it (else the platform or the window does)
  bool stopsCapture;
  bool cancelsSession;
  std::size_t delivered;
};

TEST_F(WindowPreviewStreamTest, NoFrameReachesTheOverlayOnceTheStreamOrSessionEnded) {
  const Json two = Json::array({"complete", "complete"});
  const Json three = Json::array({"complete", "complete", "complete"});
  // Every frame below is posted to the main queue before it runs; what ends the stream also
  // drops what is still on its way.
  const std::vector<Ending> endings{
      {"stop() in the first delivery", three, true, true, false, 1},
      {"the session cancelled in the first delivery", three, true, false, true, 1},
      {"the window closes before the second frame", two, false, true, true, 0},
      {"the system stops the stream", Json::array({"complete", {{"stop", "Gone."}}, "complete"}),
       false, true, false, 0},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    load(Json{{"screenCapture", {{"frames", ending.frames}}}});
    if (ending.name.starts_with("the window closes")) {
      // The second frame's re-proof finds the window gone.
      hook(Json{{"call", "SCStream.startCapture"}},
           Json::array({{{"op", "hook"},
                         {"when", {{"call", "copyWindowInfo"}, {"nth", 2}}},
                         {"then", Json::array({{{"op", "closeWindow"}, {"id", 77}}})}}}));
    }
    frames_.clear();
    std::shared_ptr<WindowPreviewStream> preview;
    preview = stream([&] {
      if (!ending.endsInDelivery) return;
      if (ending.cancelsSession) {
        session_->cancel(false);
      } else {
        preview->stop();
      }
    });
    preview->start();
    if (ending.endsInDelivery) {
      // Frames are handled one at a time: once the third re-proved the window, the first two
      // were posted.
      ASSERT_TRUE(eventually([] { return reproofsSinceStart() >= 3; }));
      ASSERT_TRUE(deliveredUntil(1));
    } else {
      ASSERT_TRUE(recorded("SCStream.stopCapture"));
    }
    drainMainQueue();
    EXPECT_EQ(frames_.size(), ending.delivered);
    EXPECT_EQ(session_->isCancelled(), ending.cancelsSession);
    if (ending.stopsCapture) {
      EXPECT_TRUE(recorded("SCStream.stopCapture"));
    } else {
      EXPECT_TRUE(calls("SCStream.stopCapture").empty());
    }
    finish(*preview);
  }
}

TEST_F(WindowPreviewStreamTest, AStopDuringTheSetUpNeverLeavesACaptureRunning) {
  // Stopped before the stream is kept, or before start(): the capture is never started.
  for (const bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "stop() then start()" : "stop() while the content is asked for");
    load();
    if (!stopFirst) hook(Json{{"call", "SCShareableContent.get"}}, Json::array(), 10);
    auto preview = stream();
    std::weak_ptr<WindowPreviewStream> alive = preview;
    if (stopFirst) preview->stop();
    preview->start();
    if (!stopFirst) {
      ASSERT_TRUE(recorded("hook"));
      preview->stop();
      platform::sim::advanceClocks(10);
    }
    preview.reset();
    // The set-up holds the object until it ends.
    ASSERT_TRUE(eventually([&] { return alive.expired(); }));
    EXPECT_EQ(calls("SCStream.addStreamOutput").size(), 1u);
    EXPECT_TRUE(calls("SCStream.startCapture").empty());
    drainMainQueue();
    EXPECT_TRUE(frames_.empty());
  }

  // Stopped while the start is in flight: the capture is stopped once the start completed.
  load();
  hook(Json{{"call", "SCStream.startCapture"}}, Json::array(), 10);
  auto preview = stream();
  preview->start();
  ASSERT_TRUE(recorded("hook"));
  preview->stop();
  platform::sim::advanceClocks(10);
  ASSERT_TRUE(eventually([&] {
    return lastSeq("SCStream.stopCapture") > lastSeq("SCStream.startCapture") &&
           lastSeq("SCStream.startCapture") >= 0;
  }));
  drainMainQueue();
  EXPECT_TRUE(frames_.empty());
}

struct SetUpEnd {
  std::string name;
  std::function<void(Session&)> arrange;
  bool cancelled;  // the session afterwards
};

TEST_F(WindowPreviewStreamTest, ASetUpThatFindsNoWindowToStreamMakesNoStream) {
  const std::vector<SetUpEnd> ends{
      {"the content fails", [](Session&) { set("/screenCapture/contentError", "No content."); },
       false},
      {"the session is cancelled", [](Session& session) { session.cancel(false); }, true},
      {"the window is gone",
       [](Session&) {
         execute(Json{{"op", "closeWindow"}, {"id", 77}});
       },
       true},
      {"the content lists the window under another owner",
       [](Session&) {
         // The binding itself still holds when the set-up re-proves it.
         hook(Json{{"call", "SCShareableContent.get"}},
              Json::array({{{"op", "set"}, {"path", "/windows/77/pid"}, {"value", 4343}},
                           {{"op", "hook"},
                            {"when", {{"call", "copyWindowInfo"}}},
                            {"then", Json::array({{{"op", "set"},
                                                   {"path", "/windows/77/pid"},
                                                   {"value", 4242}}})}}}));
       },
       false},
  };
  for (const SetUpEnd& end : ends) {
    SCOPED_TRACE(end.name);
    load();
    end.arrange(*session_);
    ASSERT_TRUE(startedSetUpEnded());
    EXPECT_EQ(calls("SCShareableContent.get").size(), 1u);
    EXPECT_TRUE(calls("SCStream.addStreamOutput").empty());
    EXPECT_EQ(session_->isCancelled(), end.cancelled);
  }
}

TEST_F(WindowPreviewStreamTest, AStreamThatCannotBeSetUpEndsWithoutAFrame) {
  // Adding the output fails: the stream is never started. Starting fails: what was set up is
  // stopped again.
  for (const bool addFails : {true, false}) {
    SCOPED_TRACE(addFails ? "adding the output fails" : "starting fails");
    load(Json{{"screenCapture", {{addFails ? "addOutputError" : "startError", "No."}}}});
    frames_.clear();
    ASSERT_TRUE(startedSetUpEnded());
    EXPECT_EQ(calls("SCStream.addStreamOutput").size(), 1u);
    EXPECT_EQ(calls("SCStream.startCapture").size(), addFails ? 0u : 1u);
    if (!addFails) {
      EXPECT_TRUE(recorded("SCStream.stopCapture"));
    }
    drainMainQueue();
    EXPECT_TRUE(frames_.empty());
  }
}

TEST_F(WindowPreviewStreamTest, WithoutScreenRecordingNothingStarts) {
  load(Json{{"permissions", {{"screenRecording", "denied"}}}});
  auto preview = stream();
  std::weak_ptr<WindowPreviewStream> alive = preview;
  preview->start();
  preview.reset();
  EXPECT_TRUE(alive.expired());
  drainMainQueue();
  EXPECT_TRUE(frames_.empty());
  EXPECT_TRUE(calls("SCShareableContent.get").empty());
}

}  // namespace
}  // namespace drevon

#include "tamsel/capture/capture_coordinator.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/run_loop.h"
#include "platform/sim/world/world.h"

namespace tamsel {
namespace {

// The encoder failures no window on the desktop can cause, proved in process: the main thread
// is the test's, and its run loop is run while the events are awaited.
enum class EncoderMode { fails, staysTooLarge, throwsOther, works };

class CaptureCoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A small window keeps the shrink passes of a PNG that stays too large quick.
    platform::sim::World::shared().load(Json::parse(R"({"windows": [{"id": 77, "pid": 4242,
        "title": "Todo", "bounds": {"x": 100, "y": 50, "width": 200, "height": 150}}]})"));
    ASSERT_EQ(::pipe(output_), 0);
    ASSERT_EQ(::fcntl(output_[0], F_SETFL, O_NONBLOCK), 0);
    emitter_ = new NDJSONEmitter(output_[1], output_[1]);
    char name[] = "/tmp/tamsel-coordinator-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    directory_ = name;
    auto mode = mode_;
    coordinator_ = PictavCaptureCoordinator::create(
        *emitter_, directory_, "com.kiv.host", [mode](const common::RgbaImage& image) {
          switch (mode->load()) {
            case EncoderMode::fails:
              throw common::PngError("no encoder");
            case EncoderMode::staysTooLarge:
              return std::vector<std::uint8_t>(maximumPNGByteCount);
            case EncoderMode::throwsOther:
              throw std::runtime_error("The disk is on fire.");
            case EncoderMode::works:
              break;
          }
          return common::encodePng(image);
        });
    // Queued work may hold the last reference; like the program, the test never lets go.
    static auto* const kept = new std::vector<std::shared_ptr<PictavCaptureCoordinator>>();
    kept->push_back(coordinator_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // The next events (without "capturedAt"), running the main loop until they came.
  std::vector<Json> awaitEvents(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines_.size() < count && std::chrono::steady_clock::now() < end) {
      platform::RunLoop::main().runFor(0.01);
      char buffer[4096];
      for (ssize_t n; (n = ::read(output_[0], buffer, sizeof buffer)) > 0;) text_.append(buffer, n);
      for (std::size_t newline; (newline = text_.find('\n')) != std::string::npos;) {
        Json event = Json::parse(text_.substr(0, newline));
        event.erase("capturedAt");
        lines_.push_back(event);
        text_.erase(0, newline + 1);
      }
    }
    std::vector<Json> events(lines_.begin(), lines_.begin() + std::min(count, lines_.size()));
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(events.size()));
    return events;
  }

  std::shared_ptr<std::atomic<EncoderMode>> mode_ =
      std::make_shared<std::atomic<EncoderMode>>(EncoderMode::works);
  int output_[2] = {-1, -1};
  NDJSONEmitter* emitter_ = nullptr;  // outlives the coordinator, which is never destroyed
  std::string directory_;
  std::shared_ptr<PictavCaptureCoordinator> coordinator_;
  std::string text_;
  std::vector<Json> lines_;
};

TEST_F(CaptureCoordinatorTest, EncodingFailuresEndTheCaptureAndTheNextOneWorks) {
  const struct {
    EncoderMode mode;
    const char* code;
    const char* message;
  } cases[] = {
      {EncoderMode::fails, "png_encoding_failed", "Could not encode the captured window as PNG."},
      {EncoderMode::staysTooLarge, "png_too_large",
       "The captured window could not be reduced below the 10 MiB image limit."},
      {EncoderMode::throwsOther, "capture_processing_failed",
       "Could not process the captured window: The disk is on fire."},
  };
  for (const auto& c : cases) {
    mode_->store(c.mode);
    coordinator_->handleCaptureWindow(77, c.code);
    EXPECT_EQ(awaitEvents(2),
              (std::vector<Json>{
                  Json{{"type", "triggered"}, {"id", c.code}},
                  Json{{"type", "error"}, {"code", c.code}, {"message", c.message}, {"id", c.code}},
              }));
    EXPECT_TRUE(std::filesystem::is_empty(directory_)) << c.code;
  }
  mode_->store(EncoderMode::works);
  coordinator_->handleCaptureWindow(77, "after");
  const std::vector<Json> events = awaitEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["type"], "captured") << events[1];
  EXPECT_TRUE(std::filesystem::exists(directory_ + "/pictav-after.png"));
}

}  // namespace
}  // namespace tamsel

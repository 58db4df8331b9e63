#include "drevon/service/window_screenshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/base64.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "drevon/service/window_binding.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

// An encoder that gives a PNG of the chosen length whatever the image.
common::PngEncoder encoderOf(std::size_t bytes) {
  return [bytes](const common::RgbaImage&) { return std::vector<std::uint8_t>(bytes, 0x5a); };
}

// The failure's code and message, or "accepted".
std::string failureOf(Session& session, const Window& bound, const common::PngEncoder& encode) {
  try {
    capture(session, bound, encode);
    return "accepted";
  } catch (const Failure& failure) {
    return failure.code + " " + failure.message;
  }
}

// A small window: the encoder alone decides the PNG's size.
class WindowScreenshotTest : public ::testing::Test {
 protected:
  static bool loadSmallWindow() {
    platform::sim::World::shared().load(platform::sim::Json::parse(
        R"({"windows": [{"id": 77, "pid": 4242, "title": "Todo",
                         "bounds": {"x": 100, "y": 50, "width": 100, "height": 80}}]})"));
    return true;
  }

  const bool loaded_ = loadSmallWindow();
  Session session{"t", Target("com.example.notes", 4242, 77), *platform::runningApplication(4242),
                  ProcessIdentity(4242)};
  const Window bound = window(session);
};

TEST_F(WindowScreenshotTest, ThePngMayHaveThreeMillionBytesAndNotOneMore) {
  const WindowScreenshot shot = capture(session, bound, encoderOf(kScreenshotPngLimit));
  EXPECT_EQ(shot.payload["width"], 200);
  EXPECT_EQ(shot.payload["height"], 160);
  EXPECT_EQ(common::base64Decode(shot.payload["payload"]["base64"].get<std::string>()),
            std::string(kScreenshotPngLimit, 'Z'));
  ASSERT_TRUE(shot.image);
  EXPECT_EQ(shot.image->width, 200u);
  EXPECT_EQ(shot.image->pixels.size(), 200u * 160u * 4u);

  const std::vector<common::PngEncoder> refused{
      encoderOf(kScreenshotPngLimit + 1), encoderOf(0),
      [](const common::RgbaImage&) -> std::vector<std::uint8_t> {
        throw common::PngError("PNG encoding failed");
      }};
  for (const common::PngEncoder& encode : refused) {
    EXPECT_EQ(failureOf(session, bound, encode),
              "unsupported Window capture exceeds the inline image limit");
  }
  EXPECT_FALSE(session.isCancelled());
}

TEST_F(WindowScreenshotTest, MemoryRunningOutIsSaidSoAndNotTakenForASizeLimit) {
  const common::PngEncoder starved = [](const common::RgbaImage&) -> std::vector<std::uint8_t> {
    throw std::bad_alloc();
  };
  // The encoder's own allocation, then the platform's for the pixels, with an encoder that works.
  EXPECT_EQ(failureOf(session, bound, starved), "internal Window capture failed: out of memory");
  ASSERT_EQ(platform::sim::World::shared()
                .execute(platform::sim::Json::parse(
                    R"({"op": "set", "path": "/screenCapture/outOfMemory", "value": "capture"})"))
                .value("ok", false),
            true);
  EXPECT_EQ(failureOf(session, bound, encoderOf(1)),
            "internal Window capture failed: out of memory");
  EXPECT_FALSE(session.isCancelled());
}

}  // namespace
}  // namespace drevon

#include "drevon/service/window_screenshot.h"

#include <gtest/gtest.h>

#include <memory>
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

TEST(WindowScreenshotTest, ThePngMayHaveThreeMillionBytesAndNotOneMore) {
  // A small window: the encoder alone decides the PNG's size.
  platform::sim::World::shared().load(platform::sim::Json::parse(
      R"({"windows": [{"id": 77, "pid": 4242, "title": "Todo",
                       "bounds": {"x": 100, "y": 50, "width": 100, "height": 80}}]})"));
  Session session("t", Target("com.example.notes", 4242, 77), *platform::runningApplication(4242),
                  ProcessIdentity(4242));
  const Window bound = window(session);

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
    try {
      capture(session, bound, encode);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.code + " " + failure.message,
                "unsupported Window capture exceeds the inline image limit");
    }
  }
  EXPECT_FALSE(session.isCancelled());
}

}  // namespace
}  // namespace drevon

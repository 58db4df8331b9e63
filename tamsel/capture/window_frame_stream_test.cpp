#include "tamsel/capture/window_frame_stream.h"

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(WindowFrameStreamConfigurationTest, KeepsTheLongerSideWithinTheCapAndEachSideAtLeastTwo) {
  struct Case {
    double width, height;
    std::int64_t cap;
    double scale;
    std::int64_t outWidth, outHeight;
  };
  const Case cases[] = {
      {1440, 900, 960, 2.0, 960, 600},     {400, 300, 960, 2.0, 800, 600},
      {1920, 1080, 8192, 2.0, 3840, 2160}, {3000, 2, 960, 2.0, 960, 2},
      {1.25, 10, 8192, 2.0, 3, 20},        {1000, 300, 960, 2.0, 960, 288},
  };
  for (const Case& c : cases) {
    WindowFrameStream::Options options;
    options.maximumDimension = c.cap;
    options.scaleFactor = c.scale;
    const auto configuration = WindowFrameStream::configuration(c.width, c.height, options);
    EXPECT_EQ(configuration.width, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(configuration.height, c.outHeight) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace tamsel

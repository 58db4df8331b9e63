#include "tamsel/capture/guide_close_reader.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/sim/runtime/runtime_test_support.h"

namespace tamsel {
namespace {

using platform::sim::runtime::testing::eventually;

// Each chunk is written and read on its own: the reader keeps nothing between reads.
TEST(GuideCloseReaderTest, OnlyAChunkThatIsCloseAloneClosesTheGuide) {
  const struct {
    std::string chunk;
    bool closes;
  } cases[] = {
      {"close\n", true},     {"  close \r\n", true}, {"close", true},        {"Close\n", false},
      {"x\nclose\n", false}, {"closed\n", false},    {"close\xff\n", false}, {"\n", false},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::Queue delivery("dev.kiv.test.guide");
    std::atomic<int> closes{0};
    GuideCloseReader reader([&] { ++closes; }, fds[0], &delivery);
    reader.start();
    ASSERT_EQ(::write(fds[1], c.chunk.data(), c.chunk.size()),
              static_cast<ssize_t>(c.chunk.size()));
    ::close(fds[1]);  // the reader stops at end of input and leaves its descriptor to us
    if (c.closes) {
      EXPECT_TRUE(eventually([&] { return closes.load() == 1; })) << c.chunk;
    } else {
      EXPECT_FALSE(eventually([&] { return closes.load() > 0; }, 0.05)) << c.chunk;
    }
    // fds[0] stays open: the detached reader may still be reading it.
  }
}

}  // namespace
}  // namespace tamsel

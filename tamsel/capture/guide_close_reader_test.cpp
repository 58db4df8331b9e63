#include "tamsel/capture/guide_close_reader.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/sim/runtime/runtime_test_support.h"

namespace tamsel {
namespace {

using platform::sim::runtime::testing::eventually;

// True once the reader has taken every byte written to the pipe.
bool allTaken(int readEnd) {
  int waiting = -1;
  return ::ioctl(readEnd, FIONREAD, &waiting) == 0 && waiting == 0;
}

// Each chunk is written and read on its own: the reader keeps nothing between reads. A second
// chunk that closes nothing, taken only after the first was, shows the first judged and any
// close of it handed to the delivery queue; a block of that queue after it shows it delivered.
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
    ASSERT_TRUE(eventually([&] { return allTaken(fds[0]); })) << c.chunk;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ASSERT_TRUE(eventually([&] { return allTaken(fds[0]); })) << c.chunk;
    ::close(fds[1]);  // the reader stops at end of input and leaves its descriptor to us
    delivery.sync([] {});
    EXPECT_EQ(closes.load(), c.closes ? 1 : 0) << c.chunk;
    // fds[0] stays open: the detached reader may still be reading it.
  }
}

}  // namespace
}  // namespace tamsel

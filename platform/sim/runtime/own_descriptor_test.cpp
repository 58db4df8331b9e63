#include "platform/sim/runtime/own_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>

namespace {

using platform::sim::kOwnDescriptorFloor;
using platform::sim::ownDescriptor;

// 0 when a descriptor made with 0 to 3 free lands at the floor or above, close-on-exec, the one
// it was made at closed again and a failed call passed back with its errno.
int moveWithTheLowOnesFree() {
  for (int fd = 0; fd <= 3; ++fd) ::close(fd);
  const int made = ::open("/dev/null", O_RDONLY);
  if (made != 0) return 2;
  const int moved = ownDescriptor(made);
  if (moved < kOwnDescriptorFloor) return 3;
  if ((::fcntl(moved, F_GETFD) & FD_CLOEXEC) == 0) return 4;
  if (::fcntl(made, F_GETFD) != -1) return 5;
  errno = EMFILE;
  if (ownDescriptor(-1) != -1 || errno != EMFILE) return 6;
  return 0;
}

// In a process of its own: the test closes its standard streams.
TEST(OwnDescriptorDeathTest, LandsAtTheFloorOrAboveCloseOnExecWithTheStandardStreamsClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(moveWithTheLowOnesFree()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

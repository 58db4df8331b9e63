#include "platform/sim/runtime/own_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::sim {

int ownDescriptor(int fd) {
  if (fd < 0) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kOwnDescriptorFloor);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

}  // namespace platform::sim

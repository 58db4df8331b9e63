#include "platform/sim/runtime/own_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::sim {

int ownDescriptor(int fd) {
  if (fd < 0) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kOwnDescriptorFloor);
  // EINVAL: the floor is at or past the descriptor limit, so no descriptor of the desktop's can
  // be had: the process has run out of descriptors.
  const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
  ::close(fd);
  errno = error;
  return moved;
}

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace platform::sim

#pragma once

// Where the simulated desktop keeps the descriptors it makes for itself (the record file, the
// control socket, run loop wake-ups, the audio and model files it reads): clear of the standard
// streams, so that a program started with one of them closed sees its writes there fail as on
// the real system instead of landing in a file of the desktop's.

namespace platform::sim {

// The lowest descriptor the desktop takes. Not 3: drevon writes its history to descriptor 3
// when it finds a pipe or local stream of this user there, which a control connection is.
inline constexpr int kOwnDescriptorFloor = 4;

// Moves fd, just made by the desktop, to the lowest free descriptor from kOwnDescriptorFloor,
// close-on-exec, and closes fd. Returns the new descriptor, or -1 with errno set (fd is closed
// then too). A negative fd, a call that failed, is passed back with its errno. Any thread.
int ownDescriptor(int fd);

// A descriptor of the desktop's own, closed when it goes.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor();
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform::sim

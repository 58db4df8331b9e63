#include "tamsel/capture/frame_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace tamsel {

namespace {

// The longest path with its terminator that every system's sockaddr_un holds.
constexpr std::size_t kPathCapacity = 104;

}  // namespace

PictavResult<int> connectFrameSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  static_assert(sizeof address.sun_path >= kPathCapacity);
  if (path.size() + 1 > kPathCapacity) {
    return PictavFailure("socket_path_too_long", "The frame socket path is too long.");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    return PictavFailure("socket_unavailable", "Could not create the frame socket.");
  }
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(descriptor);
    return PictavFailure("socket_connect_failed",
                         "Could not reach the host frame socket: " + reason);
  }
  return descriptor;
}

FrameSocket::FrameSocket(int descriptor) : descriptor_(descriptor) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
}

FrameSocket::~FrameSocket() {
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void FrameSocket::interrupt() {
  interrupted_ = true;
  const char byte = 1;
  // A full pipe is already readable; nothing else can go wrong that matters here.
  if (wakeWrite_ >= 0) static_cast<void>(::write(wakeWrite_, &byte, 1));
}

FrameSocket::Outcome FrameSocket::writeRecord(std::span<const std::uint8_t> bytes) {
  if (interrupted_) return Outcome::interrupted;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  const std::array<std::uint8_t, 4> length{
      static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
      static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  const Outcome header = writeAll(length);
  if (header != Outcome::written) return header;
  return writeAll(bytes);
}

FrameSocket::Outcome FrameSocket::writeAll(std::span<const std::uint8_t> bytes) {
  if (bytes.data() == nullptr) return Outcome::failed;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // Each write takes what fits without waiting (the descriptor itself stays blocking), so the
    // wait for room happens here, where an interruption can end it.
    const ssize_t n = ::send(descriptor_, bytes.data() + offset, bytes.size() - offset,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Outcome::failed;
    std::array<pollfd, 2> waits{pollfd{descriptor_, POLLOUT, 0}, pollfd{wakeRead_, POLLIN, 0}};
    if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) return Outcome::failed;
    if (waits[1].revents != 0 || interrupted_) return Outcome::interrupted;
  }
  return Outcome::written;
}

}  // namespace tamsel

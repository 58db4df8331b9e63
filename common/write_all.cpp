#include "common/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace common {

namespace {

int writeAllUnless(int fd, std::string_view bytes, const std::atomic<bool>* stopped) {
  auto stop = [stopped] { return stopped != nullptr && stopped->load(); };
  while (!bytes.empty()) {
    if (stop()) return ECANCELED;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0) {
      return EIO;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (stop()) return ECANCELED;
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) { return writeAllUnless(fd, bytes, nullptr); }

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  return writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int writeAll(int fd, std::string_view bytes, const std::atomic<bool>& stopped) {
  return writeAllUnless(fd, bytes, &stopped);
}

}  // namespace common

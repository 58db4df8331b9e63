#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

#include "common/json.h"

// What the record pipe's tests share: settings that observe, and a pipe whose read end the test
// holds while the write end goes to the record pipe.

namespace drevon {

inline common::Json observingSettings() {
  return common::Json{{"enabled", true},
                      {"paused", false},
                      {"interactionCaptureEnabled", true},
                      {"retentionDays", 1},
                      {"intervalSeconds", 5},
                      {"excludedBundleIds", common::Json::array()},
                      {"excludedDomains", common::Json::array()}};
}

// A pipe whose read end the test holds and whose write end the history pipe is given.
struct Ends {
  Ends() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    reader = fds[0];
    writer = fds[1];
  }
  ~Ends() {
    if (reader >= 0) ::close(reader);
  }
  // Fills the pipe to the brim, so that the history pipe's writes would block.
  std::size_t stall() const {
    const int flags = ::fcntl(writer, F_GETFL);
    ::fcntl(writer, F_SETFL, flags | O_NONBLOCK);
    const std::string junk(4096, 'j');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::write(writer, junk.data(), junk.size());
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    for (;;) {
      const ssize_t n = ::write(writer, junk.data(), 1);
      if (n <= 0) break;
      filled += 1;
    }
    return filled;
  }
  // Reads what is there now, up to count bytes, waiting up to the time for the first.
  std::string read(std::size_t count, double seconds = 5) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd poller{reader, POLLIN, 0};
      if (::poll(&poller, 1, 10) <= 0) continue;
      char buffer[1 << 16];
      const ssize_t n = ::read(reader, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  // Reads one frame, its newline included.
  std::string readLine(double seconds = 5) const {
    std::string line;
    while (line.empty() || line.back() != '\n') {
      const std::string byte = read(1, seconds);
      if (byte.empty()) break;
      line += byte;
    }
    return line;
  }
  // Reads until the writer is closed.
  std::string readToEnd() const {
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int reader = -1;
  int writer = -1;
};

}  // namespace drevon

#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// For tests of a write that waits for its reader: a pipe with no room left, and a look at where
// the writing thread waits, as the kernel reports it.

namespace common::testing {

// Fills the pipe so the next write waits for the reader.
inline void fillPipe(int writeFd) {
  const int flags = ::fcntl(writeFd, F_GETFL);
  ASSERT_EQ(::fcntl(writeFd, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string block(4096, '.');
  while (::write(writeFd, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(writeFd, F_SETFL, flags), 0);
}

// Waits until the thread (its kernel id) is blocked in one of the system calls, or until
// givenUp() holds.
inline void awaitThreadIn(
    pid_t thread, std::initializer_list<long> calls,
    const std::function<bool()>& givenUp = [] { return false; }) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  while (!givenUp()) {
    long call = -1;
    std::ifstream(path) >> call;
    for (long wanted : calls) {
      if (call == wanted) return;
    }
    std::this_thread::yield();
  }
}

}  // namespace common::testing

#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_check.h"

// A descriptor that a component under test writes to, read back and emptied between inputs.

namespace fuzz {

class CapturedOutput {
 public:
  CapturedOutput() : fd_(::memfd_create("fuzz-output", MFD_CLOEXEC)) {
    require(fd_ >= 0, "a memory file for the output");
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  int fd() const { return fd_; }

  // Everything written since the last take.
  std::string take() {
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    require(::pread(fd_, bytes.data(), bytes.size(), 0) == size, "the output reads back");
    require(::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0, "the output empties");
    return bytes;
  }

 private:
  const int fd_;
};

}  // namespace fuzz

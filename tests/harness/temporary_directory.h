#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A private directory (mode 0700) for the files a test makes, removed with everything in it when
// the value goes. Its path is empty when none could be made.
//
// Thread-safety: a plain value. Not copyable.

namespace harness {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    char pattern[] = "/tmp/kiv-test-XXXXXX";
    path_ = ::mkdtemp(pattern) ? pattern : "";
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace harness

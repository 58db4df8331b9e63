#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// An error reported by a system service: its domain, its code within the domain and the
// system's own sentence for people. Thrown by platform calls documented to fail with it.
//
// Thread-safety: a plain value.

namespace platform {

// The domain of errors that are the system's own error numbers: the code is the errno.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

class PlatformError : public std::exception {
 public:
  PlatformError(std::string domain, std::int64_t code, std::string localizedDescription)
      : domain_(std::move(domain)),
        code_(code),
        localizedDescription_(std::move(localizedDescription)) {}

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const std::string& localizedDescription() const { return localizedDescription_; }
  const char* what() const noexcept override { return localizedDescription_.c_str(); }

 private:
  std::string domain_;
  std::int64_t code_;
  std::string localizedDescription_;
};

}  // namespace platform

#include "drevon/core/tap_thread_failure.h"

#include <utility>

namespace drevon {

platform::RunLoop* TapThreadFailure::currentRunLoop() {
  try {
    return &platform::RunLoop::current();
  } catch (...) {
    record(std::current_exception());
    return nullptr;
  }
}

void TapThreadFailure::record(std::exception_ptr error) noexcept {
  std::lock_guard<std::mutex> lock(lock_);
  if (!error_) error_ = std::move(error);
}

void TapThreadFailure::rethrowIfAny() const {
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(lock_);
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace drevon

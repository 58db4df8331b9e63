#pragma once

#include <exception>
#include <mutex>

#include "platform/run_loop.h"

// What kept a tap thread from running its taps: the run loop it could not make (no descriptor
// left for its wake-up, say), or memory that ran out on the way. The thread records it before it
// signals that it is ready; the action that waited for it then fails with that error instead of a
// refusal that blames the taps.
//
// Thread-safety: every method may be called from any thread.

namespace drevon {

class TapThreadFailure {
 public:
  TapThreadFailure() = default;
  TapThreadFailure(const TapThreadFailure&) = delete;
  TapThreadFailure& operator=(const TapThreadFailure&) = delete;

  // The calling thread's run loop, or null once the error that kept it from being made is
  // recorded.
  platform::RunLoop* currentRunLoop();
  // Throws the recorded error, if any.
  void rethrowIfAny() const;
  // Runs part of the thread's body. What escapes it (memory that ran out while a tap was made or
  // an event handled) is recorded rather than left to end the process, and the thread goes on to
  // its cleanup; false then.
  template <class Body>
  bool run(Body&& body) noexcept {
    try {
      body();
      return true;
    } catch (...) {
      record(std::current_exception());
      return false;
    }
  }

 private:
  void record(std::exception_ptr error) noexcept;

  mutable std::mutex lock_;
  std::exception_ptr error_;
};

}  // namespace drevon

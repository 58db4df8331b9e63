#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

// Cooperative cancellation of one piece of asynchronous work, as tasks have: whoever holds the
// token may cancel it, and the work and the platform calls it waits in look at it. Cancelling
// never stops anything by force.
//
// Thread-safety: every method may be called from any thread. Copies share one state.

namespace platform {

// What an operation throws when it stopped because its work was cancelled.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "The operation was cancelled."; }
};

class CancellationToken {
 public:
  using Callback = std::function<void()>;
  using Id = std::uint64_t;

  // A new token, not cancelled.
  CancellationToken();

  // Marks the work cancelled and runs every registered callback once, on the calling thread,
  // before it returns. Later calls do nothing.
  void cancel() const;
  bool isCancelled() const;

  // Registers a callback for cancel(). When the token is already cancelled, the callback runs at
  // once on the calling thread and 0 is returned; otherwise returns an id for removeCallback().
  // Callbacks must be short and must not call back into the token.
  Id onCancel(Callback callback) const;
  // After this returns the callback is neither running nor will it run. REQUIRES: the caller
  // holds no lock that the callback takes.
  void removeCallback(Id id) const;

  // Throws CancellationError when cancelled.
  void throwIfCancelled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform

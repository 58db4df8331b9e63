#pragma once

#include <cstdint>
#include <optional>

#include "platform/process_manager.h"

// The window server's private key-focus calls: which process owns the key focus, and giving up a
// key focus by its id. Looked up once, on first use, and kept for the process (a failed lookup
// is not retried).
//
// Thread-safety: any thread. Not copyable.

namespace drevon {

class FocusAPI {
 public:
  static const FocusAPI& shared();
  FocusAPI(const FocusAPI&) = delete;
  FocusAPI& operator=(const FocusAPI&) = delete;

  // All three calls were found.
  bool complete() const { return read_ && resolve_ && release_; }
  // The key-focus process's pid; absent when a call is missing or fails, or the pid is below 1.
  std::optional<std::int32_t> pid() const;
  // Gives up the key focus with that id: true only when the call exists and answers 0.
  bool release(std::uint32_t id) const;

 private:
  FocusAPI();

  platform::CPSGetKeyFocusProcessFunction read_ = nullptr;
  platform::GetProcessPIDFunction resolve_ = nullptr;
  platform::CPSReleaseKeyFocusWithIDFunction release_ = nullptr;
};

}  // namespace drevon

#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "common/json.h"

// Tells the host whether any input protection is active: "input-protection" "active" when the
// first token is taken, "safe" when the last one is given back. Keyboard protections and
// activation scopes each hold one token while they run.
//
// Thread-safety: any thread. The lock is held while the event is written, so it comes before the
// output's lock.

namespace drevon {

class NativeProtectionActivity {
 public:
  using Emit = std::function<void(const common::Json&)>;

  explicit NativeProtectionActivity(Emit emit) : emit_(std::move(emit)) {}
  NativeProtectionActivity(const NativeProtectionActivity&) = delete;
  NativeProtectionActivity& operator=(const NativeProtectionActivity&) = delete;

  // Takes the token; the first of an empty set announces "active".
  void acquire(const std::string& id);
  // Gives the token back; the last one announces "safe". An unknown token changes nothing.
  void release(const std::string& id);

 private:
  const Emit emit_;
  std::mutex lock_;
  std::set<std::string> tokens_;  // lock_
};

}  // namespace drevon

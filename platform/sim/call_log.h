#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sim/world_state.h"

// The desktop's record: every platform call of note, in order. An entry is
// {"seq": its index, "call": the platform function's name, ...its arguments and outcome}.
//
// Thread-safety: none; World guards it with its mutex.

namespace platform::sim {

class CallLog {
 public:
  // Appends {"seq", "call", ...fields}; fields must be an object.
  void append(const std::string& call, const Json& fields);
  // The entries from index since on (none when since is past the end).
  Json since(std::size_t since) const;
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Json> entries_;
};

}  // namespace platform::sim

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/world_state.h"

// The desktop's record: every platform call of note, in order. An entry is
// {"seq": its index, "call": the platform function's name, ...its arguments and outcome}. Entries
// are kept in a compact form and become JSON only when the record is read.
//
// Thread-safety: none; World guards it with its mutex.

namespace platform::sim {

// The entry of one message to an accessibility element, kept typed. Its JSON keys, in order:
// "pid", "element" (the scenario id) or "path" (the place in the tree), "attribute", "action",
// "index",
// "maxValues", "value", "seconds", "timedOut", "count", "settable", "error", each only when set.
struct MessageEntry {
  enum class Naming : std::uint8_t { none, element, path, nowhere };

  const char* call = "";  // a literal
  pid_t pid = 0;
  Naming naming = Naming::none;  // nowhere: "path" is null (gone before any call found it)
  std::string name;
  std::string attribute;  // empty: none
  std::string action;     // empty: none
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> maxValues;
  std::optional<Json> value;
  std::optional<double> seconds;
  bool timedOut = false;
  std::optional<std::int64_t> count;
  std::optional<bool> settable;
  std::optional<std::int32_t> error;
};

class CallLog {
 public:
  // Appends {"seq", "call", ...fields}; fields must be an object.
  void append(std::string call, Json fields);
  void append(MessageEntry entry);
  // The entries from index since on (none when since is past the end).
  Json since(std::size_t since) const;
  std::size_t size() const { return entries_.size(); }
  // From now on each entry is also written to the descriptor as one line of JSON when appended.
  void mirrorTo(int fd) { mirrorFd_ = fd; }
  void clear() { entries_.clear(); }

 private:
  struct Fields {
    std::string call;
    Json fields;
  };
  void mirrorLast();

  std::vector<std::variant<Fields, MessageEntry>> entries_;
  int mirrorFd_ = -1;
};

}  // namespace platform::sim

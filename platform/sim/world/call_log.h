#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/world/interned_names.h"
#include "platform/sim/world/world_state.h"

// The desktop's record: every platform call of note, in order. An entry is
// {"seq": its index, "call": the platform function's name, ...its arguments and outcome}. The
// record keeps the latest entries up to its limit, dropping the oldest; seq counts every entry
// made since the record was last cleared. Entries are kept in a fixed-size form, their names
// interned, and become JSON only when the record is read.
//
// Thread-safety: none; World guards it with its mutex.

namespace platform::sim {

// The entry of one message to an accessibility element. Its JSON keys, in order: "pid",
// "element" (the scenario id) or "path" (the place in the tree), "attribute", "action",
// "index", "maxValues", "value", "seconds", "timedOut", "count", "settable", "error", each only
// when set.
struct MessageEntry {
  enum class Naming : std::uint8_t { none, element, path, nowhere };

  const char* call = "";  // a literal
  pid_t pid = 0;
  Naming naming = Naming::none;  // nowhere: "path" is null (gone before any call found it)
  std::string name;
  std::string_view attribute;  // empty: none. Viewed until the entry is appended
  std::string_view action;     // empty: none. Viewed until the entry is appended
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> maxValues;
  std::optional<Json> value;
  std::optional<double> seconds;
  bool timedOut = false;
  std::optional<std::int64_t> count;
  std::optional<bool> settable;
  std::optional<std::int32_t> error;
};

// The keys that name a message's element after its "pid": add(key, value) once for "element"
// or "path" (null when the element was gone before any call found it), or not at all.
template <class Add>
void addElementKeys(MessageEntry::Naming naming, std::string_view name, Add&& add) {
  switch (naming) {
    case MessageEntry::Naming::element:
      add("element", Json(name));
      break;
    case MessageEntry::Naming::path:
      add("path", Json(name));
      break;
    case MessageEntry::Naming::nowhere:
      add("path", Json(nullptr));
      break;
    case MessageEntry::Naming::none:
      break;
  }
}

class CallLog {
 public:
  // As many entries as a record keeps when nothing sets its limit: several times the largest
  // record a test makes (about 135,000 entries, a walk of 192 elements); when full, some 40 MB
  // of accessibility messages, or twice that of entries with fields.
  static constexpr std::size_t kDefaultLimit = 500'000;

  // Appends {"seq", "call", ...fields}; fields must be an object. An entry without memory to be
  // kept is not, and is counted in lost(); the record stays as it was.
  void append(std::string_view call, Json fields) noexcept;
  void append(MessageEntry entry) noexcept;
  // The entries that could not be kept for want of memory since the record was last cleared.
  std::size_t lost() const { return lost_; }
  // The index of the first entry kept: entries before it were dropped by the limit.
  std::size_t first() const { return first_; }
  // The index the next entry gets: the number of entries made since the record was cleared.
  std::size_t next() const { return first_ + slots_.size(); }
  // The entries from index since on (none when since is at or past next()).
  // REQUIRES: since >= first().
  Json since(std::size_t since) const;
  // Keeps at most entries (>= 1) from now on; drops the oldest when there are more.
  void setLimit(std::size_t entries);
  std::size_t limit() const { return limit_; }
  // From now on each entry is also written to the descriptor as one line of JSON when appended.
  // A line that cannot be written whole (past the file-size limit, a full disk, a reader gone,
  // no memory to make it), or an entry lost, ends the mirror: a regular file is cut back to its
  // last whole line, one line on standard error names the file (name) and the reason, and the
  // record goes on without it.
  // The descriptor stays open, the caller's.
  void mirrorTo(int fd, std::string name);
  // No entries, and the next is 0 again; the limit and the mirror stay.
  void clear();

 private:
  enum class Kind : std::uint8_t { fields, message };
  // One entry. Names are interned; a message's optional keys are flagged in present.
  struct Slot {
    Json extra;  // a fields entry: its fields; a message: its value when it has one
    std::int64_t index = 0;
    std::int64_t maxValues = 0;
    std::int64_t count = 0;
    double seconds = 0;
    InternedNames::Id call = 0;
    InternedNames::Id name = 0;
    InternedNames::Id attribute = 0;
    InternedNames::Id action = 0;
    std::int32_t pid = 0;
    std::int32_t error = 0;
    std::uint16_t present = 0;
    Kind kind = Kind::fields;
    MessageEntry::Naming naming = MessageEntry::Naming::none;
  };

  // Makes the next entry: fill(Slot&) gives it its fields in a slot of its own, which then takes
  // a new place at the back, or the oldest's once full.
  template <class Fill>
  void keep(Fill&& fill) noexcept;
  void mirrorLast() noexcept;
  void stopMirror(int error) noexcept;
  const Slot& at(std::size_t seq) const { return slots_[(head_ + seq - first_) % slots_.size()]; }
  Json entryJson(std::size_t seq) const;
  // The slots in order from slots_[0], so that the next grows at the back.
  void straighten();
  // Drops the names no kept entry uses once they are many more than those in use. Called once
  // per turn of the ring, so its walk of the ring costs each entry a constant.
  void dropUnusedNames() noexcept;

  std::vector<Slot> slots_;  // a ring once full: the oldest at head_
  std::size_t head_ = 0;
  std::size_t first_ = 0;
  std::size_t limit_ = kDefaultLimit;
  InternedNames names_;
  struct {
    InternedNames::Id call = 0, name = 0, attribute = 0, action = 0;
  } hints_;
  std::size_t namesKept_ = 0;  // the names in use when they were last dropped
  std::size_t turned_ = 0;     // entries that replaced another since the names were last dropped
  std::size_t lost_ = 0;
  int mirrorFd_ = -1;
  std::string mirrorName_;
  off_t mirrorWhole_ = -1;  // where the mirror's last whole line ends; -1: not a regular file
};

}  // namespace platform::sim

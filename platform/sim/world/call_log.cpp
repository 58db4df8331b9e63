#include "platform/sim/world/call_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "common/write_all.h"

namespace platform::sim {

namespace {

// Which of a message's optional keys it has.
enum Present : std::uint16_t {
  kIndex = 1 << 0,
  kMaxValues = 1 << 1,
  kValue = 1 << 2,
  kSeconds = 1 << 3,
  kTimedOut = 1 << 4,
  kCount = 1 << 5,
  kSettable = 1 << 6,
  kSettableValue = 1 << 7,
  kError = 1 << 8,
};

// The keys of an entry are new to it: they go in without the search that operator[] makes.
class EntryJson {
 public:
  EntryJson(std::size_t seq, std::string_view call, std::size_t keys) : json_(Json::object()) {
    pairs().reserve(keys + 2);
    add("seq", seq);
    add("call", call);
  }
  void add(std::string_view key, Json value) { pairs().emplace_back(key, std::move(value)); }
  Json take() { return std::move(json_); }

 private:
  Json::object_t::Container& pairs() { return json_.get_ref<Json::object_t&>(); }
  Json json_;
};

}  // namespace

void CallLog::append(std::string_view call, Json fields) noexcept {
  keep([&](Slot& slot) {
    // The name before the fields: a slot given up for want of a name destroys what it holds, and
    // destroying an object takes memory.
    slot.call = names_.id(call, hints_.call);
    slot.extra = std::move(fields);
  });
}

void CallLog::append(MessageEntry m) noexcept {
  keep([&](Slot& slot) {
    slot.kind = Kind::message;
    slot.call = names_.id(m.call, hints_.call);
    slot.pid = m.pid;
    slot.naming = m.naming;
    slot.name = names_.id(m.name, hints_.name);
    slot.attribute = names_.id(m.attribute, hints_.attribute);
    slot.action = names_.id(m.action, hints_.action);
    auto keepKey = [&](const auto& from, auto& to, Present flag) {
      if (!from) return;
      to = *from;
      slot.present |= flag;
    };
    keepKey(m.index, slot.index, kIndex);
    keepKey(m.maxValues, slot.maxValues, kMaxValues);
    keepKey(m.seconds, slot.seconds, kSeconds);
    keepKey(m.count, slot.count, kCount);
    keepKey(m.error, slot.error, kError);
    if (m.value) {
      slot.extra = std::move(*m.value);
      slot.present |= kValue;
    }
    if (m.timedOut) slot.present |= kTimedOut;
    if (m.settable) slot.present |= *m.settable ? kSettable | kSettableValue : kSettable;
  });
}

// The record is the desktop's account of the calls, not part of them: a call goes on as the
// platform's would whether or not its entry can be kept. So whatever an entry needs is had
// before the record changes (room for its slot, its names), and an entry without memory for it
// is only counted.
template <class Fill>
void CallLog::keep(Fill&& fill) noexcept {
  try {
    if (slots_.size() < limit_) {
      if (slots_.size() == slots_.capacity()) {
        // Grown by doubling as a vector would, but never past the limit.
        slots_.reserve(std::min(limit_, std::max<std::size_t>(64, 2 * slots_.size())));
      }
    } else if (++turned_ >= slots_.size()) {
      dropUnusedNames();
    }
    Slot slot;
    fill(slot);
    if (slots_.size() < limit_) {
      slots_.push_back(std::move(slot));
    } else {
      slots_[head_] = std::move(slot);
      if (++head_ == slots_.size()) head_ = 0;
      ++first_;
    }
  } catch (const std::bad_alloc&) {
    ++lost_;
    // The log tells of the entries it lost, a file read once the program has ended cannot: one
    // that went on without the entry would look like a call never made.
    if (mirrorFd_ >= 0) stopMirror(ENOMEM);
    return;
  }
  mirrorLast();
}

void CallLog::mirrorTo(int fd, std::string name) {
  mirrorFd_ = fd;
  mirrorName_ = std::move(name);
  struct stat info {};
  mirrorWhole_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : -1;
}

void CallLog::mirrorLast() noexcept {
  if (mirrorFd_ < 0) return;
  std::string line;
  try {
    line = entryJson(next() - 1).dump() + "\n";
  } catch (const std::bad_alloc&) {
    // A file with a line missing would look like a call never made.
    stopMirror(ENOMEM);
    return;
  }
  if (const int error = common::writeAll(mirrorFd_, line)) {
    stopMirror(error);
  } else if (mirrorWhole_ >= 0) {
    mirrorWhole_ += static_cast<off_t>(line.size());
  }
}

void CallLog::stopMirror(int error) noexcept {
  // A record that cannot be written is only a test's loss: the desktop goes on, and what the
  // file holds stays whole lines a test can read.
  if (mirrorWhole_ >= 0) (void)::ftruncate(mirrorFd_, mirrorWhole_);
  mirrorFd_ = -1;
  // The system's text as it stands, as a message made for it could not be had without memory.
  std::fprintf(stderr, "simdesk: the record %s stops here: %s\n", mirrorName_.c_str(),
               strerrordesc_np(error));
}

Json CallLog::entryJson(std::size_t seq) const {
  const Slot& s = at(seq);
  const std::string_view call = names_.name(s.call);
  if (s.kind == Kind::fields) {
    EntryJson entry(seq, call, s.extra.size());
    for (const auto& [key, value] : s.extra.items()) entry.add(key, value);
    return entry.take();
  }
  EntryJson entry(seq, call, 8);
  entry.add("pid", s.pid);
  addElementKeys(s.naming, names_.name(s.name),
                 [&](std::string_view key, Json value) { entry.add(key, std::move(value)); });
  if (s.attribute) entry.add("attribute", names_.name(s.attribute));
  if (s.action) entry.add("action", names_.name(s.action));
  if (s.present & kIndex) entry.add("index", s.index);
  if (s.present & kMaxValues) entry.add("maxValues", s.maxValues);
  if (s.present & kValue) entry.add("value", s.extra);
  if (s.present & kSeconds) entry.add("seconds", s.seconds);
  if (s.present & kTimedOut) entry.add("timedOut", true);
  if (s.present & kCount) entry.add("count", s.count);
  if (s.present & kSettable) entry.add("settable", (s.present & kSettableValue) != 0);
  if (s.present & kError) entry.add("error", s.error);
  return entry.take();
}

Json CallLog::since(std::size_t since) const {
  Json entries = Json::array();
  if (since >= next()) return entries;
  entries.get_ref<Json::array_t&>().reserve(next() - since);
  for (std::size_t seq = since; seq < next(); ++seq) entries.push_back(entryJson(seq));
  return entries;
}

void CallLog::setLimit(std::size_t entries) {
  straighten();
  if (slots_.size() > entries) {
    const std::size_t dropped = slots_.size() - entries;
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(dropped));
    first_ += dropped;
  }
  limit_ = entries;
  if (slots_.capacity() > limit_) slots_.shrink_to_fit();
}

void CallLog::clear() {
  std::vector<Slot>().swap(slots_);
  head_ = 0;
  first_ = 0;
  names_.clear();
  namesKept_ = 0;
  turned_ = 0;
  lost_ = 0;
}

void CallLog::straighten() {
  std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
  head_ = 0;
}

void CallLog::dropUnusedNames() noexcept {
  turned_ = 0;
  // A few thousand names cost little; past that, no more than twice those in use.
  if (names_.size() <= 2 * namesKept_ + 4096) return;
  try {
    // The new numbers are all had before any slot takes one, so that a table that cannot be
    // made leaves every slot as it was.
    InternedNames kept;
    std::vector<InternedNames::Id> renumbered(names_.size(), 0);
    std::vector<bool> used(names_.size(), false);
    for (const Slot& slot : slots_) {
      for (InternedNames::Id id : {slot.call, slot.name, slot.attribute, slot.action}) {
        if (!used[id]) renumbered[id] = kept.id(names_.name(id));
        used[id] = true;
      }
    }
    for (Slot& slot : slots_) {
      for (InternedNames::Id* id : {&slot.call, &slot.name, &slot.attribute, &slot.action}) {
        *id = renumbered[*id];
      }
    }
    names_ = std::move(kept);  // a deque's move keeps its strings where the index views them
    namesKept_ = names_.size();
  } catch (const std::bad_alloc&) {
    // The names stay as they are until the ring turns again.
  }
}

}  // namespace platform::sim

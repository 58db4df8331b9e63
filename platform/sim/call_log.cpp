#include "platform/sim/call_log.h"

#include <string_view>

#include <utility>
#include "common/write_all.h"

namespace platform::sim {

namespace {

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

Json entryJson(std::size_t seq, const MessageEntry& m) {
  EntryJson entry(seq, m.call, 8);
  entry.add("pid", m.pid);
  switch (m.naming) {
    case MessageEntry::Naming::element:
      entry.add("element", m.name);
      break;
    case MessageEntry::Naming::path:
      entry.add("path", m.name);
      break;
    case MessageEntry::Naming::nowhere:
      entry.add("path", nullptr);
      break;
    case MessageEntry::Naming::none:
      break;
  }
  if (!m.attribute.empty()) entry.add("attribute", m.attribute);
  if (!m.action.empty()) entry.add("action", m.action);
  if (m.index) entry.add("index", *m.index);
  if (m.maxValues) entry.add("maxValues", *m.maxValues);
  if (m.value) entry.add("value", *m.value);
  if (m.seconds) entry.add("seconds", *m.seconds);
  if (m.timedOut) entry.add("timedOut", true);
  if (m.count) entry.add("count", *m.count);
  if (m.settable) entry.add("settable", *m.settable);
  if (m.error) entry.add("error", *m.error);
  return entry.take();
}

}  // namespace

void CallLog::append(std::string call, Json fields) {
  entries_.emplace_back(Fields{std::move(call), std::move(fields)});
  mirrorLast();
}

void CallLog::append(MessageEntry entry) {
  entries_.emplace_back(std::move(entry));
  mirrorLast();
}

void CallLog::mirrorLast() {
  if (mirrorFd_ < 0) return;
  // A record that cannot be written is only a test's loss: the desktop goes on.
  (void)common::writeAll(mirrorFd_, since(entries_.size() - 1)[0].dump() + "\n");
}

Json CallLog::since(std::size_t since) const {
  Json entries = Json::array();
  if (since < entries_.size()) entries.get_ref<Json::array_t&>().reserve(entries_.size() - since);
  for (std::size_t i = since; i < entries_.size(); ++i) {
    if (const auto* message = std::get_if<MessageEntry>(&entries_[i])) {
      entries.push_back(entryJson(i, *message));
      continue;
    }
    const Fields& f = std::get<Fields>(entries_[i]);
    EntryJson entry(i, f.call, f.fields.size());
    for (const auto& [key, value] : f.fields.items()) entry.add(key, value);
    entries.push_back(entry.take());
  }
  return entries;
}

}  // namespace platform::sim

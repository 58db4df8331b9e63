#include "platform/sim/call_log.h"

#include <utility>

namespace platform::sim {

namespace {

Json entryJson(std::size_t seq, const MessageEntry& m) {
  Json entry{{"seq", seq}, {"call", m.call}, {"pid", m.pid}};
  switch (m.naming) {
    case MessageEntry::Naming::element:
      entry["element"] = m.name;
      break;
    case MessageEntry::Naming::path:
      entry["path"] = m.name;
      break;
    case MessageEntry::Naming::nowhere:
      entry["path"] = nullptr;
      break;
    case MessageEntry::Naming::none:
      break;
  }
  if (!m.attribute.empty()) entry["attribute"] = m.attribute;
  if (m.index) entry["index"] = *m.index;
  if (m.maxValues) entry["maxValues"] = *m.maxValues;
  if (m.value) entry["value"] = *m.value;
  if (m.seconds) entry["seconds"] = *m.seconds;
  if (m.timedOut) entry["timedOut"] = true;
  if (m.count) entry["count"] = *m.count;
  if (m.settable) entry["settable"] = *m.settable;
  if (m.error) entry["error"] = *m.error;
  return entry;
}

}  // namespace

void CallLog::append(std::string call, Json fields) {
  entries_.emplace_back(Fields{std::move(call), std::move(fields)});
}

void CallLog::append(MessageEntry entry) { entries_.emplace_back(std::move(entry)); }

Json CallLog::since(std::size_t since) const {
  Json entries = Json::array();
  for (std::size_t i = since; i < entries_.size(); ++i) {
    if (const auto* message = std::get_if<MessageEntry>(&entries_[i])) {
      entries.push_back(entryJson(i, *message));
      continue;
    }
    const Fields& f = std::get<Fields>(entries_[i]);
    Json entry{{"seq", i}, {"call", f.call}};
    for (const auto& [key, value] : f.fields.items()) entry[key] = value;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform::sim

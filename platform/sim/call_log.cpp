#include "platform/sim/call_log.h"

namespace platform::sim {

void CallLog::append(const std::string& call, const Json& fields) {
  Json entry{{"seq", entries_.size()}, {"call", call}};
  for (const auto& [key, value] : fields.items()) entry[key] = value;
  entries_.push_back(std::move(entry));
}

Json CallLog::since(std::size_t since) const {
  Json entries = Json::array();
  for (std::size_t i = since; i < entries_.size(); ++i) entries.push_back(entries_[i]);
  return entries;
}

}  // namespace platform::sim

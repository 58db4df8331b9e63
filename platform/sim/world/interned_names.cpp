#include "platform/sim/world/interned_names.h"

namespace platform::sim {

InternedNames::Id InternedNames::id(std::string_view name) {
  if (const auto found = index_.find(name); found != index_.end()) return found->second;
  const auto id = static_cast<Id>(names_.size());
  index_.emplace(names_.emplace_back(name), id);
  return id;
}

void InternedNames::clear() {
  names_.resize(1);
  index_.clear();
  index_.emplace(std::string_view(), 0);
}

}  // namespace platform::sim

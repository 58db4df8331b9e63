#include "platform/sim/world/hooks.h"

#include <algorithm>

namespace platform::sim {

namespace {

bool matches(const HookCondition& when, const CallSubject& call) {
  return when.call == call.name && (!when.pid || when.pid == call.pid) &&
         (!when.element || when.element == call.element) &&
         (!when.attribute || when.attribute == call.attribute);
}

}  // namespace

std::int64_t HookTable::install(HookCommand hook) {
  const std::int64_t id = nextId_++;
  hooks_.push_back(Installed{id, std::move(hook), 0});
  return id;
}

std::vector<HookTable::Due> HookTable::due(const CallSubject& call) {
  std::vector<Due> firing;
  for (Installed& installed : hooks_) {
    if (!matches(installed.hook.when, call)) continue;
    ++installed.seen;
    const std::int64_t nth = installed.hook.when.nth;
    if (installed.seen == nth || (installed.hook.repeat && installed.seen > nth)) {
      firing.push_back(Due{installed.id, installed.hook});
    }
  }
  std::erase_if(hooks_,
                [](const Installed& h) { return !h.hook.repeat && h.seen >= h.hook.when.nth; });
  return firing;
}

}  // namespace platform::sim

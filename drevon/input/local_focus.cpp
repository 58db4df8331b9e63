#include "drevon/input/local_focus.h"

#include "drevon/service/failure.h"
#include "drevon/service/live_foreground.h"
#include "drevon/service/service.h"
#include "drevon/service/session.h"

namespace drevon {

void requireCleanLocalFocus(Service& service, const Session& session) {
  const pid_t pid = session.target().pid;
  auto entry = service.focusQuarantine.find(pid);
  if (entry == service.focusQuarantine.end()) return;
  const std::optional<pid_t> front = LiveForeground::pid();
  // Whether the target is locally frontmost is read with the input work; until then it counts
  // as unknown, which keeps the quarantine.
  if (entry->second == session.identity() && (!front || *front != pid)) {
    fail("unsupported", "Process is quarantined after temporary focus cleanup failed");
  }
  service.focusQuarantine.erase(entry);
}

}  // namespace drevon

#include "drevon/input/local_focus.h"

#include <mutex>
#include <optional>

#include "drevon/core/failure.h"
#include "drevon/core/live_foreground.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "platform/accessibility.h"

namespace drevon {
namespace {

constexpr double kMessagingTimeoutSeconds = 0.15;

}  // namespace

std::optional<bool> appLocalFocusState(pid_t pid) {
  platform::AXElement app = platform::AXElement::application(pid);
  app.setMessagingTimeout(kMessagingTimeoutSeconds);
  platform::AXValue value;
  if (platform::copyAttributeValue(app, "AXFrontmost", value) != platform::kAXErrorSuccess) {
    return std::nullopt;
  }
  if (const bool* frontmost = std::get_if<bool>(&value.value)) return *frontmost;
  return std::nullopt;
}

void requireCleanLocalFocus(SharedState& state, const Session& session) {
  const pid_t pid = session.target().pid;
  std::optional<ProcessIdentity> quarantined;
  {
    std::lock_guard<std::mutex> lock(state.focusQuarantineLock);
    auto entry = state.focusQuarantine.find(pid);
    if (entry == state.focusQuarantine.end()) return;
    quarantined = entry->second;
  }
  const std::optional<pid_t> front = LiveForeground::pid();
  if (*quarantined == session.identity() && (!front || *front != pid) &&
      appLocalFocusState(pid) != false) {
    fail("unsupported", "Process is quarantined after temporary focus cleanup failed");
  }
  std::lock_guard<std::mutex> lock(state.focusQuarantineLock);
  // Only the entry that was judged: one written since for this pid stays.
  auto entry = state.focusQuarantine.find(pid);
  if (entry != state.focusQuarantine.end() && entry->second == *quarantined) {
    state.focusQuarantine.erase(entry);
  }
}

}  // namespace drevon

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drevon/core/window.h"
#include "drevon/input/app_local_focus_events.h"
#include "drevon/input/focus_routing_state.h"

// The bracket around one native input operation: begin() makes the target locally active (the
// own seed, an activation click, inside an activation scope) while the human keeps the real
// foreground and the keyboard, and waits until the target is locally frontmost; finish() sends
// the deactivation and proves the target locally inactive again. From the seed until that proof
// the target's pid is quarantined; an unproven clean-up stops the session.
//
// The operation creates the session's keyboard protection first, then the scope, begin()s it
// (text selection skips that), posts its events with post() and calls check() between steps,
// then finish(); a false result is reported with cleanupMessage().
//
// Thread-safety: the operation queue, one operation at a time; the events are built on the main
// thread (synchronously, or directly when already there). Not copyable.

namespace drevon {

class ActivationScope;
class FocusProtection;
class ForegroundRestorationAuthority;
class HumanControlGuard;
struct ProcessIdentity;
class Session;
class SharedState;

// Cancellation (unless allowCancelled), human control (within the activation's window when an
// authority is given) and the session's keyboard protection in one step. A human-control
// violation stops the session and becomes "unsupported" with its message; other failures pass.
void validateHumanControl(SharedState& state, HumanControlGuard& human,
                          const std::shared_ptr<Session>& session, bool allowCancelled,
                          bool allowSeedTransition,
                          const ForegroundRestorationAuthority* activation);

class LocalInputScope {
 public:
  // Fails with requireCleanLocalFocus()'s failure, "cancelled" "Session stopped",
  // "target-unavailable" "Window moved or resized during the operation", or "unsupported"
  // "App-local focus notifications are unavailable".
  LocalInputScope(SharedState& state, std::shared_ptr<Session> session, const Window& window,
                  std::shared_ptr<HumanControlGuard> human);
  ~LocalInputScope();
  LocalInputScope(const LocalInputScope&) = delete;
  LocalInputScope& operator=(const LocalInputScope&) = delete;

  // The session is live, the window unmoved, the 12 s deadline not passed, and human control
  // and keyboard ownership hold (with the activation's allowance when allowSeedTransition).
  void check(bool allowSeedTransition);
  // Makes the target locally active; returns at once when it already is.
  void begin();
  // True when the temporary focus was proved undone (or none was taken) and human control
  // held; false (the session stopped) otherwise. Never fails; a repeated call after a final
  // result returns true.
  bool finish();
  const std::string& cleanupMessage() const { return cleanupMessage_; }
  // The own seed was posted and its clean-up not yet proved.
  bool seeded() const { return seeded_; }

 private:
  void seed(ActivationScope& scope, FocusProtection& protection);
  void activationClick(ActivationScope& scope, FocusProtection& protection, ActivationMouse& mouse);
  void checkHuman(bool& humanFlag, std::optional<FocusRoutingState::CleanupDisposition>& veto);
  bool unsafeEnd();
  void setQuarantine();
  // Removes the target's entry (only one for that identity when given).
  void clearQuarantine(const ProcessIdentity* only);

  SharedState& state_;
  const std::shared_ptr<Session> session_;
  const Window targetWindow_;
  const std::shared_ptr<HumanControlGuard> human_;
  const double deadline_;
  bool seeded_ = false;
  bool finished_ = false;
  std::shared_ptr<ActivationScope> activation_;
  std::optional<std::uint64_t> controlFocusDeadlineNs_;
  std::optional<AppLocalFocusEvents> events_;
  std::string cleanupMessage_ = "Temporary app-local focus cleanup failed; process quarantined";
};

}  // namespace drevon

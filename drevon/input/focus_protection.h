#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/tap_thread_failure.h"
#include "drevon/core/window.h"
#include "drevon/input/focus_api.h"
#include "drevon/input/focus_routing_state.h"
#include "platform/event.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"

// The keyboard protection of one action: it pins the victim (the process owning the key focus
// when the action starts), refuses agent input unless the victim provably still owns the
// foreground and the keyboard, forwards stray keys that reach the target to the victim, watches
// the window server's focus notifications, and stops the session as soon as ownership can no
// longer be proved. A protection whose clean-up cannot be proved safe is retained (its thread
// and taps keep running) and its target quarantined, until a later reap finds it safe.
//
// Thread-safety: created, checked, finished and reaped on the operation queue; its taps' callbacks
// run on its own thread. The lock guards every mutable field and the routing state; it comes
// after the session's lock and before the pointer monitor's. The session's slot has a lock of
// its own, taken alone. Shared: the protection's thread holds it until it ends.

namespace drevon {

class ForegroundRestorationAuthority;
class HumanControlGuard;
class PointerMovementMonitor;
class Session;
class SharedState;

class FocusProtection : public std::enable_shared_from_this<FocusProtection> {
 public:
  // Starts a protection for the session's action: its taps and pointer monitor are ready, its
  // token is held and the first ownership check passed. Fails "unsupported" "Keyboard protection
  // is retained after unsafe cleanup" while one is retained, with requireCleanLocalFocus()'s
  // failure, "unsupported" "Background keyboard ownership is unavailable or belongs to the
  // target; hosted focus aliases are unsupported", "target-unavailable" "Keyboard protection
  // process identity changed", "unsupported" "Required computer-control protection taps are
  // unavailable", identity read failures, or the first check's failure.
  static std::shared_ptr<FocusProtection> start(SharedState& state,
                                                std::shared_ptr<Session> session,
                                                std::shared_ptr<HumanControlGuard> human,
                                                const Window& window);
  FocusProtection(const FocusProtection&) = delete;
  FocusProtection& operator=(const FocusProtection&) = delete;

  // Ownership checks; a failure writes the "keyboard-protection-failure" line, stops the
  // session and fails "unsupported" "Keyboard protection lost verified ownership; computer
  // input stopped".
  void check(const HumanControlGuard& human, bool allowSeedTransition);
  void checkCleanup(const HumanControlGuard& human);
  void checkForegroundCleanup(const HumanControlGuard& human);

  // Precondition of every agent event but a release. Fails "target-unavailable" "Input
  // process/window identity is unavailable or changed" or "unsupported" "Agent input lacks
  // fresh verified victim keyboard ownership".
  void authorizeAgentInput();

  // True when the session's human stop was requested and the protection may wait for it.
  bool humanStopControlFocusPending();

  // The current activation's authority, with a health probe of its scope. Fails "unsupported"
  // "Activation authority identity mismatch" for another binding's, or while one is attached.
  void attachForegroundAuthority(std::shared_ptr<ForegroundRestorationAuthority> authority,
                                 std::function<bool()> healthy);
  void detachForegroundAuthority(const ForegroundRestorationAuthority& authority);

  // The own-seed operations: each posts its event to the target only under proof of ownership.
  // REQUIRES: the session's lock held (the up event of the activation mouse excepted).
  // issueOwnSeed fails "target-unavailable" "Own-seed process/window identity is unavailable or
  // changed", "unsupported" "Own-seed scope lacks verified victim ownership" or "Own activation
  // authority was revoked before dispatch".
  void issueOwnSeed(platform::Event& event);
  // False means resample: nothing was posted, the caller tries the down event again later.
  // Fails "unsupported" "Invalid activation mouse packet", "Window-local input is unavailable",
  // "Activation mouse protection is unavailable", "Activation mouse lacks fresh bounded seed
  // authority", or "target-unavailable" "Activation mouse process identity changed" / "Activation
  // mouse window identity changed".
  bool issueActivationMouse(platform::Event& event);
  // Posts the deactivation when the routing state decides so; the caller's veto loses to a
  // takeover the taps accepted. Fails "target-unavailable" "Process identity changed before
  // focus cleanup".
  FocusRoutingState::CleanupDisposition dispatchDeactivation(
      platform::Event& event, std::optional<FocusRoutingState::CleanupDisposition> veto);
  // The probes the input scope polls; they never fail.
  bool confirmOwnSeedCleanup();
  bool seedWaitEligible();
  bool isKeyboardSteady() const;
  std::optional<std::int32_t> currentKeyboardOwner() const;
  std::int32_t victim() const { return victim_; }

  // Retires the protection: true when clean; false when it was retained and its target
  // quarantined (the session has then been stopped).
  bool finish();

  // Retires every retained protection that is now safe.
  static void reap() noexcept;
  // Reaps until none is retained, polling every 0.05 s; no time limit.
  static void awaitSafeShutdown() noexcept;
  // True while some protection is retained.
  static bool anyRetained();

  // The session's protection of the action in progress: set from the start of its action's
  // route to its end.
  static void store(const Session& session, std::shared_ptr<FocusProtection> protection);
  static std::shared_ptr<FocusProtection> of(const Session& session);
  static void remove(const Session& session);

 private:
  struct Decision {
    bool health = false;
    bool allowed = false;
    std::optional<std::int32_t> focus;
    std::uint64_t observedNs = 0;
    bool present = false;
  };

  FocusProtection(SharedState& state, std::shared_ptr<Session> session, const Window& window,
                  std::int32_t victim, ProcessIdentity victimIdentity);

  void runThread();
  // The taps' life on the thread; each is set as soon as it is made, for runThread() to
  // invalidate.
  void runTaps(std::optional<platform::EventTap>& metadata,
               std::optional<platform::EventTap>& keyboard);
  void stop() noexcept;
  void stopSession();
  bool safeToRetire() noexcept;
  bool readSafeToRetire();
  bool identitiesMatch() const;
  bool targetWindowMatches() const;
  void checkOwnership(const HumanControlGuard& human, bool allowSeedTransition, bool cleanup,
                      bool foregroundCleanup);
  // REQUIRES: lock_ held.
  bool isHealthyLocked();
  std::optional<std::int32_t> activationForegroundLocked(std::optional<std::int32_t> foreground,
                                                         bool cleanup);
  bool tapsEnabledLocked() const;

  static platform::Event* metadataCallback(platform::EventTapProxy proxy, platform::EventType type,
                                           platform::Event* event, void* userInfo);
  static platform::Event* keyboardCallback(platform::EventTapProxy proxy, platform::EventType type,
                                           platform::Event* event, void* userInfo);
  platform::Event* onMetadata(platform::EventType type, platform::Event* event);
  platform::Event* onKeyboard(platform::EventType type, platform::Event* event);
  void markUnhealthyAndStop();

  const std::string protectionID_;
  bool announced_ = false;
  bool finished_ = false;
  SharedState& shared_;
  const std::shared_ptr<Session> session_;
  const Window targetWindow_;
  const std::int32_t target_;
  const std::int32_t victim_;
  const ProcessIdentity victimIdentity_;
  const FocusAPI& api_;

  std::mutex lock_;
  platform::Semaphore ready_;
  platform::Semaphore ended_;
  FocusRoutingState state_;                                              // lock_
  bool healthy_ = false;                                                 // lock_
  std::vector<common::Json> metadataTrace_;                              // lock_
  std::uint64_t runLoopReadyNs_ = 0;                                     // lock_
  bool stopRequested_ = false;                                           // lock_
  bool humanTakeoverAccepted_ = false;                                   // lock_
  std::shared_ptr<ForegroundRestorationAuthority> foregroundAuthority_;  // lock_
  std::function<bool()> activationResourcesHealthy_;                     // lock_
  std::shared_ptr<platform::RunLoop::Impl> loop_;                        // lock_
  std::optional<platform::EventTap> metadataTap_;                        // lock_
  std::optional<platform::EventTap> keyboardTap_;                        // lock_
  TapThreadFailure threadFailure_;
  std::shared_ptr<PointerMovementMonitor> pointerMonitor_;  // set once at the start
};

}  // namespace drevon

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/tap_thread_failure.h"
#include "drevon/input/activation_update_lease.h"
#include "platform/accessibility.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "platform/semaphore.h"
#include "platform/timer_source.h"

// The fence around one background activation of the session's target: screen updates frozen
// (its update lease), the activation and deactivation notices of the victim (the human's
// foreground app) and of the target watched and the seed's swallowed by two active per-process
// taps, a human click elsewhere watched by a listen-only tap, the restoration authority that
// bounds how long the target may stand in front, and the victim's foreground and window put back
// at the end. Anything about the two processes or the foreground it cannot explain makes it
// unhealthy and stops the session. A watchdog stops the session and finishes the scope 2 s after
// it was set up if nobody finished it. Every scope stays registered until its tap loop ended;
// shutdown finishes them all.
//
// Thread-safety: created, armed, polled and finished on the operation queue; the taps' callbacks
// run on the scope's own thread, the watchdog on a global queue, shutdown anywhere but the
// scope's thread. finishLock before the session's lock, the session's lock before lock, lock
// before the authority's. Not copyable.

namespace drevon {

class ForegroundRestorationAuthority;
class HumanControlGuard;
class Session;
class SharedState;

class ActivationScope : public std::enable_shared_from_this<ActivationScope> {
 public:
  enum class Role { victim, target, choice };

  // Sets the scope up: taps ready, validate passed, updates frozen, registered, watchdog armed.
  // Fails "unsupported" with the set-up's messages, identity read failures, or validate's
  // failure; nothing is left behind then.
  static std::shared_ptr<ActivationScope> create(SharedState& state,
                                                 std::shared_ptr<Session> session,
                                                 std::int32_t victim,
                                                 std::shared_ptr<HumanControlGuard> human,
                                                 std::function<void()> validate);
  ~ActivationScope();
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

  // Opens the activation window; called under the session's lock just before the own seed.
  // Fails "unsupported" "Activation scope cannot arm" or "Human input revoked activation before
  // arming".
  void arm();
  // The activation was seen through: armed, healthy, no foreground acknowledgement missing, and
  // 100 ms quiet.
  bool settled();
  bool isHealthy();
  bool hasActiveResources();
  // The keyboard protection saw activity of the activation.
  void noteEnforcerEvent();
  const std::shared_ptr<ForegroundRestorationAuthority>& authority() const { return authority_; }
  std::int32_t victim() const { return victim_; }

  // True when the victim is in front with its saved window in order; false while a restore,
  // a raise or the order is awaited. Fails "unsupported" when the foreground or the window can
  // no longer be restored on the scope's behalf.
  bool repairVictimWindow(bool cleanup);
  // The clean-up; true when the tap loop ended and the released foreground settled. Never
  // fails; safe to call more than once.
  bool finish();

  // Finishes every registered scope until none is left, polling every 0.05 s; no time limit.
  static void awaitSafeShutdown() noexcept;
  // How many scopes are registered now.
  static std::size_t registeredCount();

 private:
  struct Context {
    std::weak_ptr<ActivationScope> scope;
    Role role = Role::victim;
  };
  class LoopCompletion;

  ActivationScope(SharedState& state, std::shared_ptr<Session> session, std::int32_t victim,
                  std::shared_ptr<HumanControlGuard> human, ProcessIdentity victimIdentity);

  void start();
  void runThread();
  // The taps' life on the thread; each is added to taps as soon as it is made, for runThread()
  // to invalidate.
  void runTaps(std::vector<platform::EventTap>& taps);
  bool stopTaps();
  bool identitiesMatch() const;
  void trace(const std::string& phase, common::Json fields = common::Json::object()) const;
  void makeUnhealthy();
  void restoreForegroundIfNeeded(bool cleanup);
  bool settleReleasedForeground();
  void startWatchdog();
  // REQUIRES: lock_ held.
  bool tapsEnabledLocked() const;
  bool quietLocked(std::uint64_t now) const;

  static platform::Event* callback(platform::EventTapProxy proxy, platform::EventType type,
                                   platform::Event* event, void* userInfo);
  platform::Event* onEvent(Role role, platform::EventType type, platform::Event* event);

  const std::string resourceID_;
  SharedState& shared_;
  const std::shared_ptr<Session> session_;
  const std::int32_t victim_;
  std::shared_ptr<ForegroundRestorationAuthority> authority_;
  const std::shared_ptr<HumanControlGuard> human_;
  const ProcessIdentity victimIdentity_;
  std::optional<std::pair<platform::AXElement, std::uint32_t>> savedWindow_;
  std::unique_ptr<ActivationUpdateLease> updates_;

  std::mutex lock_;
  std::mutex finishLock_;
  std::optional<bool> releasedForegroundResult_;  // finishLock_
  bool callbacksRetiring_ = false;                // lock_
  platform::Semaphore ready_;
  std::shared_ptr<LoopCompletion> completion_;
  TapThreadFailure threadFailure_;
  bool stopRequested_ = false;                       // lock_
  bool healthy_ = false;                             // lock_
  bool armed_ = false;                               // lock_
  bool closing_ = false;                             // lock_
  std::vector<platform::EventTap> ports_;            // lock_
  std::vector<std::unique_ptr<Context>> contexts_;   // set by the tap thread before ready
  std::shared_ptr<platform::RunLoop::Impl> loop_;    // lock_
  std::uint64_t lastEventNs_ = 0;                    // lock_
  int victimEvents_ = 0;                             // lock_
  int targetEvents_ = 0;                             // lock_
  int targetDeactivationsSuppressed_ = 0;            // lock_
  int raises_ = 0;                                   // lock_
  std::uint64_t lastRaiseNs_ = 0;                    // lock_
  std::uint64_t lastRestoreNs_ = 0;                  // lock_
  int foregroundRequests_ = 0;                       // lock_
  bool awaitingForegroundAck_ = false;               // lock_
  bool victimActivated_ = false;                     // lock_
  bool targetDeactivated_ = false;                   // lock_
  std::unique_ptr<platform::TimerSource> watchdog_;  // lock_
};

}  // namespace drevon

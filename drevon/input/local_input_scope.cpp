#include "drevon/input/local_input_scope.h"

#include <exception>
#include <mutex>
#include <utility>

#include "drevon/core/failure.h"
#include "drevon/core/live_foreground.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/input/activation_scope.h"
#include "drevon/input/diagnostic_line.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/focus_routing_state.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/human_control_violation.h"
#include "drevon/input/local_focus.h"
#include "drevon/input/uptime_deadline.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace drevon {
namespace {

using Disposition = FocusRoutingState::CleanupDisposition;

constexpr double kOperationSeconds = 12;
constexpr double kInputTimeoutSeconds = 0.15;
constexpr double kPollSeconds = 0.005;
constexpr double kDeactivationPollSeconds = 0.01;
constexpr double kDeactivationWindowSeconds = 0.3;
constexpr std::uint64_t kControlFocusWaitNs = 300'000'000;
constexpr int kCleanupTries = 2;

AppLocalActivationPoint readActivationPoint(platform::AXElement window) {
  window.setMessagingTimeout(kInputTimeoutSeconds);
  platform::AXValue value;
  if (platform::copyAttributeValue(window, "AXActivationPoint", value) !=
      platform::kAXErrorSuccess) {
    return AppLocalActivationPoint::unsupported();
  }
  if (const auto* point = std::get_if<platform::AXPoint>(&value.value)) {
    return AppLocalActivationPoint::point(Point{point->x, point->y});
  }
  if (std::holds_alternative<platform::AXNull>(value.value)) {
    return AppLocalActivationPoint::absent();
  }
  return AppLocalActivationPoint::unsupported();
}

// The framework builds its events on the main thread.
std::optional<AppLocalFocusEvents> buildEvents(const Window& window,
                                               AppLocalActivationPoint point) {
  std::optional<AppLocalFocusEvents> events;
  auto build = [&] { events = AppLocalFocusEvents::make(window.id, window.rect, point); };
  if (platform::isMainThread()) {
    build();
  } else {
    platform::mainQueue().sync(build);
  }
  return events;
}

[[noreturn]] void focusDidNotSettle() {
  fail("unsupported", "Target focus did not settle under verified keyboard protection");
}

}  // namespace

void validateHumanControl(SharedState& state, HumanControlGuard& human,
                          const std::shared_ptr<Session>& session, bool allowCancelled,
                          bool allowSeedTransition,
                          const ForegroundRestorationAuthority* activation) {
  try {
    if (!allowCancelled) session->check();
    if (activation) {
      human.checkActivation(*activation);
    } else {
      human.check();
    }
    if (std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session)) {
      protection->check(human, allowSeedTransition);
    }
  } catch (const HumanControlViolation& violation) {
    state.stopSession(session);
    fail("unsupported", violation.message());
  }
}

LocalInputScope::LocalInputScope(SharedState& state, std::shared_ptr<Session> session,
                                 const Window& window, std::shared_ptr<HumanControlGuard> human)
    : state_(state),
      session_(std::move(session)),
      targetWindow_(window),
      human_(std::move(human)),
      deadline_(platform::wallClockNow() + kOperationSeconds) {
  requireCleanLocalFocus(state_, *session_);
  const AppLocalActivationPoint point =
      readActivationPoint(state_.boundAXWindow(*session_, targetWindow_));
  session_->check();
  if (state_.boundWindow(*session_).rect != targetWindow_.rect) {
    fail("target-unavailable", "Window moved or resized during the operation");
  }
  events_ = buildEvents(targetWindow_, point);
  if (!events_) fail("unsupported", "App-local focus notifications are unavailable");
}

LocalInputScope::~LocalInputScope() = default;

void LocalInputScope::check(bool allowSeedTransition) {
  session_->check();
  if (state_.boundWindow(*session_).rect != targetWindow_.rect) {
    fail("target-unavailable", "Window moved or resized during the operation");
  }
  if (platform::wallClockNow() >= deadline_) {
    fail("timeout", "Native input exceeded its operation deadline");
  }
  const ForegroundRestorationAuthority* authority =
      allowSeedTransition && activation_ ? activation_->authority().get() : nullptr;
  validateHumanControl(state_, *human_, session_, false, allowSeedTransition, authority);
}

void LocalInputScope::setQuarantine() {
  std::lock_guard<std::mutex> lock(state_.focusQuarantineLock);
  state_.focusQuarantine[session_->target().pid] = session_->identity();
}

void LocalInputScope::clearQuarantine(const ProcessIdentity* only) {
  std::lock_guard<std::mutex> lock(state_.focusQuarantineLock);
  auto entry = state_.focusQuarantine.find(session_->target().pid);
  if (entry != state_.focusQuarantine.end() && (!only || entry->second == *only)) {
    state_.focusQuarantine.erase(entry);
  }
}

void LocalInputScope::begin() {
  check(false);
  requireCleanLocalFocus(state_, *session_);
  const pid_t pid = session_->target().pid;
  const std::optional<bool> frontmost = appLocalFocusState(pid);
  if (!frontmost) fail("unsupported", "Cannot determine app-local focus ownership");
  check(false);
  if (*frontmost) return;  // already locally active: nothing to seed
  const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
  if (!protection) fail("unsupported", "Own-seed keyboard protection is unavailable");

  const std::shared_ptr<ActivationScope> scope = ActivationScope::create(
      state_, session_, human_->lastSample().foregroundPid, human_, [this] { check(false); });
  activation_ = scope;
  std::exception_ptr failure;
  try {
    seed(*scope, *protection);
  } catch (...) {
    failure = std::current_exception();
  }
  const bool clean = scope->finish();
  protection->detachForegroundAuthority(*scope->authority());
  activation_.reset();
  if (!clean) state_.stopSession(session_);
  if (failure) std::rethrow_exception(failure);
}

void LocalInputScope::seed(ActivationScope& scope, FocusProtection& protection) {
  const pid_t pid = session_->target().pid;
  std::weak_ptr<ActivationScope> weak = scope.weak_from_this();
  protection.attachForegroundAuthority(scope.authority(), [weak] {
    const std::shared_ptr<ActivationScope> alive = weak.lock();
    return alive && alive->hasActiveResources();
  });
  session_->dispatch(false, [&] {
    scope.arm();
    protection.issueOwnSeed(events_->activate);
  });
  scope.noteEnforcerEvent();
  seeded_ = true;
  // From here on the target counts as quarantined until a finish proves the clean-up.
  setQuarantine();

  if (events_->activationMouse) activationClick(scope, protection, *events_->activationMouse);

  if (!protection.seedWaitEligible()) focusDidNotSettle();
  for (;;) {
    check(true);
    if (!scope.isHealthy()) fail("unsupported", "Activation notification scope lost health");
    if (appLocalFocusState(pid) == true && scope.repairVictimWindow(false) &&
        protection.isKeyboardSteady() && scope.settled()) {
      if (!protection.seedWaitEligible()) focusDidNotSettle();
      if (!scope.finish()) fail("unsupported", "Activation update/loop cleanup did not complete");
      check(false);
      return;
    }
    platform::sleepFor(kPollSeconds);
    if (!protection.seedWaitEligible()) focusDidNotSettle();
  }
}

void LocalInputScope::activationClick(ActivationScope& scope, FocusProtection& protection,
                                      ActivationMouse& mouse) {
  int resamples = 0;
  auto report = [&resamples] {
    if (resamples > 0) {
      writeDiagnostic(common::Json{{"count", resamples}, {"phase", "activation-mouse-resampled"}});
    }
  };
  try {
    check(true);
    for (;;) {
      bool dispatched = false;
      session_->dispatch(false, [&] { dispatched = protection.issueActivationMouse(mouse.down); });
      if (dispatched) break;
      platform::sleepFor(kPollSeconds);
      check(true);
      ++resamples;
    }
    session_->dispatch(true, [&] { protection.issueActivationMouse(mouse.up); });
    scope.noteEnforcerEvent();
    check(true);
  } catch (...) {
    report();
    throw;
  }
  report();
}

void LocalInputScope::checkHuman(bool& humanFlag, std::optional<Disposition>& veto) {
  const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
  if (controlFocusDeadlineNs_ && platform::uptimeNanoseconds() < *controlFocusDeadlineNs_) {
    int polls = 0;
    while (protection && protection->humanStopControlFocusPending() &&
           platform::uptimeNanoseconds() < *controlFocusDeadlineNs_) {
      platform::sleepFor(kPollSeconds);
      ++polls;
    }
    if (polls >= 1) {
      writeDiagnostic(common::Json{{"count", polls}, {"phase", "stop-control-focus-waited"}});
    }
  }
  try {
    human_->check();
    if (protection) protection->checkCleanup(*human_);
  } catch (const HumanControlViolation& violation) {
    humanFlag = true;
    cleanupMessage_ = violation.message();
    using Kind = HumanControlViolation::Kind;
    if (violation.kind == Kind::targetForeground) {
      veto = Disposition::humanTakeover;
    } else if (violation.kind == Kind::unstableSample ||
               violation.kind == Kind::unavailableSample) {
      veto = Disposition::retain;
    }
    state_.stopSession(session_);
  } catch (const Failure& failure) {
    humanFlag = true;
    cleanupMessage_ = "Focus cleanup validation failed: " + failure.message;
  } catch (...) {
    humanFlag = true;
    cleanupMessage_ = "Human-control attribution failed during focus cleanup";
  }
}

bool LocalInputScope::unsafeEnd() {
  state_.stopSession(session_);
  return false;
}

bool LocalInputScope::finish() {
  if (finished_) return true;
  if (!seeded_) {
    finished_ = true;
    try {
      validateHumanControl(state_, *human_, session_, true, false, nullptr);
      return true;
    } catch (...) {
      cleanupMessage_ = "Human-control attribution failed at operation completion";
      return false;
    }
  }
  if (!controlFocusDeadlineNs_) {
    controlFocusDeadlineNs_ = uptimeDeadline(platform::uptimeNanoseconds(), kControlFocusWaitNs);
  }
  bool humanFlag = false;
  std::optional<Disposition> veto;
  checkHuman(humanFlag, veto);
  const pid_t pid = session_->target().pid;
  const ProcessIdentity& identity = session_->identity();
  const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
  for (int attempt = 0; attempt < kCleanupTries; ++attempt) {
    const std::optional<pid_t> front = LiveForeground::pid();
    if (!front) {
      setQuarantine();
      finished_ = true;
      cleanupMessage_ = "Live foreground is unavailable during focus cleanup; protection retained";
      return unsafeEnd();
    }
    if (*front == pid) {
      clearQuarantine(nullptr);
      finished_ = true;
      cleanupMessage_ = "Target became the human foreground app; local deactivation was skipped";
      return unsafeEnd();
    }
    if (!sameIdentity(pid, identity)) {
      if (processReplacedOrExited(pid, identity)) {
        clearQuarantine(&identity);
      } else {
        setQuarantine();
      }
      finished_ = true;
      cleanupMessage_ = "Process identity is unavailable or changed during focus cleanup";
      return unsafeEnd();
    }
    checkHuman(humanFlag, veto);
    Disposition disposition = Disposition::retain;
    try {
      session_->dispatch(true, [&] {
        if (protection) disposition = protection->dispatchDeactivation(events_->deactivate, veto);
      });
    } catch (...) {
      break;
    }
    if (disposition == Disposition::deactivate) {
      const double until = platform::wallClockNow() + kDeactivationWindowSeconds;
      while (platform::wallClockNow() < until) {
        if (LiveForeground::pid() == pid || !sameIdentity(pid, identity)) break;
        if (appLocalFocusState(pid) == false) {
          if (!protection || !protection->confirmOwnSeedCleanup()) break;
          clearQuarantine(nullptr);
          seeded_ = false;
          finished_ = true;
          checkHuman(humanFlag, veto);
          return !humanFlag;
        }
        platform::sleepFor(kDeactivationPollSeconds);
      }
      continue;
    }
    if (disposition == Disposition::humanTakeover && LiveForeground::pid() == pid) {
      clearQuarantine(nullptr);
    } else {
      setQuarantine();
    }
    finished_ = true;
    cleanupMessage_ =
        "Human takeover or unknown foreground prevented local deactivation; protection retained "
        "unless takeover is verified";
    return unsafeEnd();
  }
  setQuarantine();
  return unsafeEnd();
}

}  // namespace drevon

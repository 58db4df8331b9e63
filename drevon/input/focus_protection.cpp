#include "drevon/input/focus_protection.h"

#include <unistd.h>

#include <limits>
#include <utility>

#include "common/detached_thread.h"
#include "common/uuid.h"
#include "drevon/core/failure.h"
#include "drevon/core/live_foreground.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/input/diagnostic_line.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/foreground_restoration_authority.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/local_focus.h"
#include "drevon/input/pointer_movement_monitor.h"
#include "drevon/input/tap_events.h"
#include "drevon/input/uptime_deadline.h"
#include "drevon/input/window_location_api.h"
#include "platform/clock.h"
#include "platform/window_list.h"

namespace drevon {
namespace {

constexpr std::uint64_t kStartBudgetNs = 2'000'000'000;
constexpr double kRunSliceSeconds = 0.05;
constexpr double kStopWaitSeconds = 1.0;
constexpr double kShutdownPollSeconds = 0.05;
constexpr std::size_t kTraceLimit = 32;

constexpr std::uint32_t kMetadataEventType = 21;
constexpr platform::EventMask kMetadataMask = 0x200000;  // type 21
constexpr platform::EventMask kKeyboardMask = 0x1C00;    // key down, key up, flags changed
constexpr std::uint32_t kTargetPidField = 40;
constexpr std::uint32_t kSourcePidField = 41;
constexpr std::uint32_t kSubtypeField = 64;
constexpr std::uint32_t kKeyFocusIdField = 71;
constexpr std::uint32_t kAffectedPidField = 73;
constexpr std::uint32_t kWindowUnderPointerField = 91;

[[noreturn]] void lostOwnership() {
  fail("unsupported", "Keyboard protection lost verified ownership; computer input stopped");
}

std::int32_t ownPid() { return static_cast<std::int32_t>(getpid()); }

std::int64_t pidOrMinusOne(std::optional<std::int32_t> pid) { return pid ? *pid : -1; }

// Protections whose clean-up was unsafe, by target pid, and the protection of each session's
// action in progress. Each table has its lock, taken alone.
std::mutex& retainedLock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::map<pid_t, std::shared_ptr<FocusProtection>>& retained() {
  static auto* const table = new std::map<pid_t, std::shared_ptr<FocusProtection>>;
  return *table;
}
std::mutex& slotsLock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::map<const Session*, std::shared_ptr<FocusProtection>>& slots() {
  static auto* const table = new std::map<const Session*, std::shared_ptr<FocusProtection>>;
  return *table;
}

}  // namespace

FocusProtection::FocusProtection(SharedState& state, std::shared_ptr<Session> session,
                                 const Window& window, std::int32_t victim,
                                 ProcessIdentity victimIdentity)
    : protectionID_(common::uuidString()),
      shared_(state),
      session_(std::move(session)),
      targetWindow_(window),
      target_(session_->target().pid),
      victim_(victim),
      victimIdentity_(std::move(victimIdentity)),
      api_(FocusAPI::shared()),
      state_(target_, victim) {}

std::shared_ptr<FocusProtection> FocusProtection::start(SharedState& state,
                                                        std::shared_ptr<Session> session,
                                                        std::shared_ptr<HumanControlGuard> human,
                                                        const Window& window) {
  reap();
  if (anyRetained()) fail("unsupported", "Keyboard protection is retained after unsafe cleanup");
  requireCleanLocalFocus(state, *session);
  const FocusAPI& api = FocusAPI::shared();
  const std::int32_t target = session->target().pid;
  const std::optional<std::int32_t> victim = api.complete() ? api.pid() : std::nullopt;
  if (!victim || *victim == target || *victim != human->lastSample().foregroundPid) {
    fail("unsupported",
         "Background keyboard ownership is unavailable or belongs to the target; hosted focus "
         "aliases are unsupported");
  }
  ProcessIdentity victimIdentity(*victim);
  std::shared_ptr<FocusProtection> protection(
      new FocusProtection(state, std::move(session), window, *victim, std::move(victimIdentity)));
  if (!protection->identitiesMatch()) {
    fail("target-unavailable", "Keyboard protection process identity changed");
  }

  const std::uint64_t deadline = uptimeDeadline(platform::uptimeNanoseconds(), kStartBudgetNs);
  common::startDetachedThread([protection] { protection->runThread(); });
  std::weak_ptr<FocusProtection> weak = protection;
  std::shared_ptr<PointerMovementMonitor> monitor;
  try {
    monitor = PointerMovementMonitor::start(human, [weak] {
      if (std::shared_ptr<FocusProtection> alive = weak.lock()) alive->stopSession();
    });
  } catch (...) {
    protection->stop();  // its taps must not outlive the action that failed
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(protection->lock_);
    protection->pointerMonitor_ = monitor;
  }
  bool ready = protection->ready_.waitUntil(deadline) && monitor->waitUntilReady(deadline);
  if (ready) {
    std::lock_guard<std::mutex> lock(protection->lock_);
    ready = protection->isHealthyLocked();
  }
  if (!ready) {
    protection->stop();
    protection->threadFailure_.rethrowIfAny();
    monitor->rethrowThreadFailure();
    fail("unsupported", "Required computer-control protection taps are unavailable");
  }
  state.protectionActivity.acquire(protection->protectionID_);
  protection->announced_ = true;
  try {
    protection->checkOwnership(*human, false, false, false);
  } catch (...) {
    protection->finish();
    throw;
  }
  return protection;
}

void FocusProtection::runThread() {
  std::optional<platform::EventTap> metadata;
  std::optional<platform::EventTap> keyboard;
  threadFailure_.run([&] { runTaps(metadata, keyboard); });
  if (metadata) threadFailure_.run([&] { platform::invalidateEventTap(*metadata); });
  if (keyboard) threadFailure_.run([&] { platform::invalidateEventTap(*keyboard); });
  {
    std::lock_guard<std::mutex> lock(lock_);
    healthy_ = false;
    loop_.reset();
    metadataTap_.reset();
    keyboardTap_.reset();
  }
  ready_.signal();
  ended_.signal();
}

void FocusProtection::runTaps(std::optional<platform::EventTap>& metadata,
                              std::optional<platform::EventTap>& keyboard) {
  using platform::EventTapLocation;
  using platform::EventTapOptions;
  using platform::EventTapPlacement;
  metadata = platform::createEventTap(EventTapLocation::annotatedSession,
                                      EventTapPlacement::tailAppend, EventTapOptions::defaultTap,
                                      kMetadataMask, &FocusProtection::metadataCallback, this);
  keyboard = createProcessTap(target_, kKeyboardMask, &FocusProtection::keyboardCallback, this);
  std::optional<platform::EventTapSource> metadataSource;
  std::optional<platform::EventTapSource> keyboardSource;
  if (metadata) metadataSource = platform::createEventTapSource(*metadata, 0);
  if (keyboard) keyboardSource = platform::createEventTapSource(*keyboard, 0);
  platform::RunLoop* const current =
      metadataSource && keyboardSource ? threadFailure_.currentRunLoop() : nullptr;
  if (!current) return;
  platform::RunLoop& loop = *current;
  platform::addEventTapSource(loop, *metadataSource, platform::RunLoopMode::commonModes);
  platform::addEventTapSource(loop, *keyboardSource, platform::RunLoopMode::commonModes);
  platform::enableEventTap(*metadata, true);
  platform::enableEventTap(*keyboard, true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    loop_ = loop.impl();
    metadataTap_ = metadata;
    keyboardTap_ = keyboard;
    healthy_ = !stopRequested_ && tapsEnabledLocked();
  }
  loop.perform([this] {
    {
      std::lock_guard<std::mutex> lock(lock_);
      runLoopReadyNs_ = platform::uptimeNanoseconds();
    }
    ready_.signal();
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stopRequested_) break;
    }
    loop.runFor(kRunSliceSeconds);
  }
}

bool FocusProtection::tapsEnabledLocked() const {
  return metadataTap_ && keyboardTap_ && platform::eventTapIsEnabled(*metadataTap_) &&
         platform::eventTapIsEnabled(*keyboardTap_);
}

bool FocusProtection::isHealthyLocked() {
  return healthy_ && !stopRequested_ && tapsEnabledLocked() && pointerMonitor_ &&
         pointerMonitor_->isHealthy();
}

bool FocusProtection::identitiesMatch() const {
  return sameIdentity(target_, session_->identity()) && sameIdentity(victim_, victimIdentity_);
}

bool FocusProtection::targetWindowMatches() const {
  const auto list =
      platform::copyWindowInfo(platform::windowlist::kIncludingWindow, targetWindow_.id);
  if (!list) return false;
  for (const platform::PropertyValue& info : *list) {
    if (!info.is_object()) continue;
    const auto number = info.find(platform::windowlist::kNumber);
    const auto owner = info.find(platform::windowlist::kOwnerPid);
    const auto layer = info.find(platform::windowlist::kLayer);
    const auto bounds = info.find(platform::windowlist::kBounds);
    if (number == info.end() || !number->is_number_integer() || owner == info.end() ||
        !owner->is_number_integer() || layer == info.end() || !layer->is_number_integer() ||
        bounds == info.end()) {
      continue;
    }
    const std::optional<platform::DisplayRect> rect = platform::rectFromDictionary(*bounds);
    if (!rect) continue;
    if (static_cast<std::uint32_t>(number->get<std::int64_t>()) == targetWindow_.id &&
        static_cast<std::int32_t>(owner->get<std::int64_t>()) == targetWindow_.pid &&
        layer->get<std::int64_t>() == 0 &&
        Rect{rect->x, rect->y, rect->width, rect->height} == targetWindow_.rect) {
      return true;
    }
  }
  return false;
}

std::optional<std::int32_t> FocusProtection::activationForegroundLocked(
    std::optional<std::int32_t> foreground, bool cleanup) {
  if (!foregroundAuthority_) return foreground;
  const std::uint64_t now = platform::uptimeNanoseconds();
  const bool permitted = cleanup
                             ? foregroundAuthority_->permitsManagedTargetForeground(foreground, now)
                             : state_.seedWaitEligible(now) &&
                                   foregroundAuthority_->permitsTargetForeground(foreground, now);
  if (healthy_ && !stopRequested_ && state_.ownSeedIssued() && activationResourcesHealthy_ &&
      activationResourcesHealthy_() && permitted) {
    return victim_;
  }
  return foreground;
}

void FocusProtection::attachForegroundAuthority(
    std::shared_ptr<ForegroundRestorationAuthority> authority, std::function<bool()> healthy) {
  std::lock_guard<std::mutex> lock(lock_);
  if (foregroundAuthority_ || !authority || authority->helper() != ownPid() ||
      authority->target() != target_ || authority->victim() != victim_ ||
      authority->targetWindow() != targetWindow_.id) {
    fail("unsupported", "Activation authority identity mismatch");
  }
  foregroundAuthority_ = std::move(authority);
  activationResourcesHealthy_ = std::move(healthy);
}

void FocusProtection::detachForegroundAuthority(const ForegroundRestorationAuthority& authority) {
  std::lock_guard<std::mutex> lock(lock_);
  if (foregroundAuthority_.get() == &authority) {
    foregroundAuthority_.reset();
    activationResourcesHealthy_ = nullptr;
  }
}

void FocusProtection::authorizeAgentInput() {
  if (!identitiesMatch() || !targetWindowMatches()) {
    fail("target-unavailable", "Input process/window identity is unavailable or changed");
  }
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> foreground = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  const bool allowed = isHealthyLocked() && foreground && *foreground == victim_ &&
                       LiveForeground::pid() == foreground && focus == foreground;
  if (!allowed) fail("unsupported", "Agent input lacks fresh verified victim keyboard ownership");
}

void FocusProtection::check(const HumanControlGuard& human, bool allowSeedTransition) {
  checkOwnership(human, allowSeedTransition, false, false);
}

void FocusProtection::checkCleanup(const HumanControlGuard& human) {
  checkOwnership(human, false, true, false);
}

void FocusProtection::checkForegroundCleanup(const HumanControlGuard& human) {
  checkOwnership(human, false, false, true);
}

void FocusProtection::checkOwnership(const HumanControlGuard& human, bool allowSeedTransition,
                                     bool cleanup, bool foregroundCleanup) {
  const bool identities = identitiesMatch();
  Decision decision;
  {
    std::lock_guard<std::mutex> lock(lock_);
    decision.health = isHealthyLocked();
    decision.focus = api_.pid();
    const std::optional<std::int32_t> foreground = LiveForeground::pid();
    const std::uint64_t now = platform::uptimeNanoseconds();
    if (foregroundCleanup) {
      decision.allowed = state_.permitsCleanupOwnership(
          decision.focus, activationForegroundLocked(foreground, true));
    } else {
      const bool transition = allowSeedTransition && state_.seedWaitEligible(now);
      const std::optional<std::int32_t> judged =
          transition ? activationForegroundLocked(foreground, false) : foreground;
      decision.allowed = cleanup ? state_.permitsCleanupOwnership(decision.focus, judged)
                                 : state_.permitsOwnership(decision.focus, judged, transition);
    }
    decision.observedNs = now;
    decision.present = state_.present();
  }
  if (identities && decision.health && decision.allowed) return;

  common::Json record;
  {
    std::lock_guard<std::mutex> lock(lock_);
    common::Json trace = common::Json::array();
    for (const common::Json& entry : metadataTrace_) trace.push_back(entry);
    record = common::Json{
        {"phase", "keyboard-protection-failure"},
        {"targetPid", target_},
        {"victimPid", victim_},
        {"observedFocusPid", pidOrMinusOne(decision.focus)},
        {"focusObservedNs", decision.observedNs},
        {"failedCheckNs", platform::uptimeNanoseconds()},
        {"recordAtDecision", decision.present},
        {"foregroundPid", human.lastSample().foregroundPid},
        {"healthy", decision.health},
        {"identitiesVerified", identities},
        {"allowSeedTransition", allowSeedTransition},
        {"cleanup", cleanup},
        {"recordPresent", state_.present()},
        {"released", state_.released()},
        {"returned", state_.returned()},
        {"ownSeedIssued", state_.ownSeedIssued()},
        {"metadata", std::move(trace)},
        {"runLoopReadyNs", runLoopReadyNs_},
    };
  }
  writeDiagnostic(record);
  stopSession();
  lostOwnership();
}

bool FocusProtection::humanStopControlFocusPending() {
  if (!session_->humanStopWasRequested()) return false;
  const bool identities = identitiesMatch();
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> first = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  const std::optional<std::int32_t> second = LiveForeground::pid();
  return state_.permitsHumanStopControlWait(ownPid(), first, second, focus, true, isHealthyLocked(),
                                            identities);
}

bool FocusProtection::confirmOwnSeedCleanup() {
  if (!identitiesMatch()) return false;
  if (appLocalFocusState(target_) != false) return false;
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> first = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  const std::optional<std::int32_t> second = LiveForeground::pid();
  if (first != second) return false;
  return state_.verifyOwnSeedCleanup(first, focus, true);
}

void FocusProtection::issueOwnSeed(platform::Event& event) {
  if (!identitiesMatch() || !targetWindowMatches()) {
    fail("target-unavailable", "Own-seed process/window identity is unavailable or changed");
  }
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> foreground = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  const bool owned = isHealthyLocked() && foreground && *foreground == victim_ &&
                     LiveForeground::pid() == foreground;
  if (!owned || !state_.armOwnSeed(foreground, focus, platform::uptimeNanoseconds(), false)) {
    fail("unsupported", "Own-seed scope lacks verified victim ownership");
  }
  if (foregroundAuthority_ && !foregroundAuthority_->issueSeed(platform::uptimeNanoseconds())) {
    state_.retireProtection();
    fail("unsupported", "Own activation authority was revoked before dispatch");
  }
  refreshProcessEventTimestamp(event);
  postToProcess(target_, event);
}

bool FocusProtection::issueActivationMouse(platform::Event& event) {
  const platform::EventType type = event.type();
  const Point location = eventLocation(event);
  const Rect& rect = targetWindow_.rect;
  const bool inside = location.x >= rect.x && location.x < rect.x + rect.width &&
                      location.y >= rect.y && location.y < rect.y + rect.height;
  if ((type != platform::EventType::leftMouseDown && type != platform::EventType::leftMouseUp) ||
      eventField(event, kWindowUnderPointerField) != targetWindow_.id || !inside) {
    fail("unsupported", "Invalid activation mouse packet");
  }
  const bool down = type == platform::EventType::leftMouseDown;
  if (!sameIdentity(target_, session_->identity())) {
    if (!down) return true;  // nothing is held down in a process that is gone
    fail("target-unavailable", "Activation mouse process identity changed");
  }
  if (down && (!identitiesMatch() || !targetWindowMatches())) {
    fail("target-unavailable", "Activation mouse window identity changed");
  }
  if (!WindowLocationAPI::setterAvailable()) {
    fail("unsupported", "Window-local input is unavailable");
  }
  const Point local{location.x - rect.x, location.y - rect.y};
  if (!down) {
    // The release needs no ownership: whatever the protection thinks now, the press must end.
    WindowLocationAPI::setLocal(event, local);
    refreshProcessEventTimestamp(event);
    postToProcess(target_, event);
    return true;
  }
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> first = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  if (!isHealthyLocked()) fail("unsupported", "Activation mouse protection is unavailable");
  const std::optional<std::int32_t> second = LiveForeground::pid();
  using MouseDecision = FocusRoutingState::ActivationMouseDecision;
  const MouseDecision decision = state_.activationMouseDecision(
      first, second, activationForegroundLocked(first, false),
      activationForegroundLocked(second, false), focus, platform::uptimeNanoseconds());
  switch (decision) {
    case MouseDecision::resample:
      return false;
    case MouseDecision::dispatch:
      WindowLocationAPI::setLocal(event, local);
      refreshProcessEventTimestamp(event);
      postToProcess(target_, event);
      return true;
    case MouseDecision::reject:
      break;
  }
  fail("unsupported", "Activation mouse lacks fresh bounded seed authority");
}

FocusRoutingState::CleanupDisposition FocusProtection::dispatchDeactivation(
    platform::Event& event, std::optional<FocusRoutingState::CleanupDisposition> veto) {
  if (!identitiesMatch()) {
    fail("target-unavailable", "Process identity changed before focus cleanup");
  }
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<FocusRoutingState::CleanupDisposition> judged =
      humanTakeoverAccepted_ ? FocusRoutingState::CleanupDisposition::humanTakeover : veto;
  const FocusRoutingState::CleanupDisposition disposition =
      state_.cleanupDisposition(LiveForeground::pid(), judged);
  if (disposition == FocusRoutingState::CleanupDisposition::deactivate) {
    state_.noteDeactivationIssued();
    refreshProcessEventTimestamp(event);
    postToProcess(target_, event);
  }
  return disposition;
}

bool FocusProtection::seedWaitEligible() {
  std::lock_guard<std::mutex> lock(lock_);
  return state_.seedWaitEligible(platform::uptimeNanoseconds());
}

bool FocusProtection::isKeyboardSteady() const { return currentKeyboardOwner() == victim_; }

std::optional<std::int32_t> FocusProtection::currentKeyboardOwner() const { return api_.pid(); }

void FocusProtection::stopSession() { shared_.stopSession(session_); }

void FocusProtection::markUnhealthyAndStop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    healthy_ = false;
  }
  stopSession();
}

platform::Event* FocusProtection::metadataCallback(platform::EventTapProxy /*proxy*/,
                                                   platform::EventType type, platform::Event* event,
                                                   void* userInfo) {
  if (userInfo == nullptr) return event;
  return static_cast<FocusProtection*>(userInfo)->onMetadata(type, event);
}

platform::Event* FocusProtection::keyboardCallback(platform::EventTapProxy /*proxy*/,
                                                   platform::EventType type, platform::Event* event,
                                                   void* userInfo) {
  if (userInfo == nullptr) return event;
  return static_cast<FocusProtection*>(userInfo)->onKeyboard(type, event);
}

platform::Event* FocusProtection::onMetadata(platform::EventType type, platform::Event* event) {
  if (isTapNotice(type)) {
    // A disabled tap is never enabled again.
    markUnhealthyAndStop();
    return event;
  }
  if (static_cast<std::uint32_t>(type) != kMetadataEventType || event == nullptr) return event;
  const auto subtype = static_cast<std::uint16_t>(eventField(*event, kSubtypeField));
  const std::int64_t targetPid = eventField(*event, kTargetPidField);
  const std::int64_t affectedPid = eventField(*event, kAffectedPidField);
  const auto concerns = [this](std::int64_t pid) { return pid == target_ || pid == victim_; };
  bool verified = false;
  if (concerns(targetPid) || concerns(affectedPid)) {
    const std::uint64_t entered = platform::uptimeNanoseconds();
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (metadataTrace_.size() < kTraceLimit) {
        metadataTrace_.push_back(common::Json{{"phase", "callback-entry"},
                                              {"enteredNs", entered},
                                              {"subtype", subtype},
                                              {"targetPid", targetPid},
                                              {"affectedPid", affectedPid}});
      }
    }
    verified = identitiesMatch();
    const double durationMs =
        static_cast<double>(platform::uptimeNanoseconds() - entered) / 1'000'000.0;
    std::lock_guard<std::mutex> lock(lock_);
    if (metadataTrace_.size() < kTraceLimit) {
      metadataTrace_.push_back(common::Json{{"phase", "callback-identity-check"},
                                            {"subtype", subtype},
                                            {"verified", verified},
                                            {"durationMs", durationMs}});
    }
  } else {
    verified = identitiesMatch();
  }
  if (!verified) {
    const bool gone = processReplacedOrExited(target_, session_->identity()) ||
                      processReplacedOrExited(victim_, victimIdentity_);
    {
      std::lock_guard<std::mutex> lock(lock_);
      healthy_ = false;
      if (gone) state_.retire();
    }
    stopSession();
    return event;
  }
  const std::optional<std::int32_t> foreground = LiveForeground::pid();
  std::optional<std::int32_t> judged;
  {
    std::lock_guard<std::mutex> lock(lock_);
    judged = activationForegroundLocked(foreground, true);
  }
  if (judged == victim_) {
    const std::int64_t keyFocusId = eventField(*event, kKeyFocusIdField);
    FocusRoutingState::Effect effect = FocusRoutingState::Effect::pass;
    bool releaseFailed = false;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stopRequested_) return event;
      effect = state_.notification(subtype, targetPid, affectedPid);
      if (effect == FocusRoutingState::Effect::release) {
        const bool fits =
            keyFocusId >= 0 && keyFocusId <= std::numeric_limits<std::uint32_t>::max();
        if (!fits || !api_.release(static_cast<std::uint32_t>(keyFocusId))) {
          healthy_ = false;
          releaseFailed = true;
        }
      }
    }
    if (releaseFailed) stopSession();
    return effect == FocusRoutingState::Effect::suppress ? nullptr : event;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (judged == target_) {
      humanTakeoverAccepted_ = true;
      state_.retireProtection();
    } else {
      state_.retire();
    }
    healthy_ = false;
  }
  stopSession();
  return event;
}

platform::Event* FocusProtection::onKeyboard(platform::EventType type, platform::Event* event) {
  if (isTapNotice(type)) {
    markUnhealthyAndStop();
    return event;
  }
  if (event == nullptr) return event;
  const std::int64_t sourcePid = eventField(*event, kSourcePidField);
  const std::int64_t targetPid = eventField(*event, kTargetPidField);
  if (sourcePid == ownPid()) return event;  // the agent's own keys
  const bool verified = identitiesMatch();
  using Disposition = FocusRoutingState::KeyboardDisposition;
  const Disposition disposition = FocusRoutingState::withLockedOwnership(
      lock_,
      [this] {
        const std::optional<std::int32_t> first = LiveForeground::pid();
        const std::optional<std::int32_t> focus = api_.pid();
        const std::optional<std::int32_t> second = LiveForeground::pid();
        FocusRoutingState::OwnershipSample sample;
        if (first && second && *first == *second) sample.foregroundPid = first;
        sample.focusPid = focus;
        return sample;
      },
      [&](const FocusRoutingState::OwnershipSample& sample) {
        const bool healthy = healthy_ && !stopRequested_ && tapsEnabledLocked();
        const Disposition d = state_.keyboardDisposition(
            sourcePid, targetPid, ownPid(), activationForegroundLocked(sample.foregroundPid, true),
            sample.focusPid, healthy, verified);
        if (d == Disposition::consume) {
          state_.retire();
          healthy_ = false;
        } else if (d == Disposition::humanTakeover) {
          humanTakeoverAccepted_ = true;
          state_.retireProtection();
          healthy_ = false;
        }
        return d;
      });
  switch (disposition) {
    case Disposition::forward:
      postToProcess(victim_, *event);
      return nullptr;
    case Disposition::consume:
      stopSession();
      return nullptr;
    case Disposition::humanTakeover:
      stopSession();
      return event;
    case Disposition::pass:
      break;
  }
  return event;
}

void FocusProtection::stop() noexcept {
  std::shared_ptr<PointerMovementMonitor> monitor;
  std::shared_ptr<platform::RunLoop::Impl> loop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    monitor = pointerMonitor_;
  }
  if (monitor) monitor->stop();
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopRequested_ = true;
    healthy_ = false;
    state_.retireProtection();
    loop = loop_;
  }
  if (loop) platform::RunLoop(loop).wakeUp();
  if (ended_.waitFor(kStopWaitSeconds)) ended_.signal();
}

bool FocusProtection::safeToRetire() noexcept {
  // What cannot be read for want of memory is not known to be safe: the protection is kept, as
  // for a foreground that is not yet the user's, and asked again later.
  try {
    return readSafeToRetire();
  } catch (...) {
    return false;
  }
}

bool FocusProtection::readSafeToRetire() {
  if (processReplacedOrExited(target_, session_->identity())) return true;
  if (!sameIdentity(target_, session_->identity())) return false;
  if (LiveForeground::pid() == target_) return true;
  bool seeded = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    seeded = state_.ownSeedIssued();
  }
  if (seeded && !confirmOwnSeedCleanup()) return false;
  std::lock_guard<std::mutex> lock(lock_);
  const std::optional<std::int32_t> first = LiveForeground::pid();
  const std::optional<std::int32_t> focus = api_.pid();
  const std::optional<std::int32_t> second = LiveForeground::pid();
  if (first != second) return false;
  return state_.permitsRetirement(first, focus, false);
}

bool FocusProtection::finish() {
  if (finished_) return true;
  std::shared_ptr<PointerMovementMonitor> monitor;
  {
    std::lock_guard<std::mutex> lock(lock_);
    monitor = pointerMonitor_;
  }
  if (monitor) monitor->stop();
  if (safeToRetire()) {
    stop();
    finished_ = true;
    if (announced_) {
      announced_ = false;
      shared_.protectionActivity.release(protectionID_);
    }
    return true;
  }
  try {
    {
      std::lock_guard<std::mutex> lock(shared_.focusQuarantineLock);
      shared_.focusQuarantine[target_] = session_->identity();
    }
    std::lock_guard<std::mutex> lock(retainedLock());
    retained()[target_] = shared_from_this();
  } catch (...) {
    // Without memory to keep it for later, the protection cannot outlive the action: it ends
    // now rather than be left running with nothing to end it.
    stop();
    finished_ = true;
    if (announced_) {
      announced_ = false;
      shared_.protectionActivity.release(protectionID_);
    }
    throw;
  }
  stopSession();
  return false;
}

void FocusProtection::reap() noexcept {
  std::map<pid_t, std::shared_ptr<FocusProtection>> candidates;
  try {
    std::lock_guard<std::mutex> lock(retainedLock());
    candidates = retained();
  } catch (...) {
    return;  // without memory to list them, they wait for the next look
  }
  for (const auto& [pid, protection] : candidates) {
    if (!protection->safeToRetire()) continue;
    protection->stop();
    protection->finished_ = true;
    if (protection->announced_) {
      protection->announced_ = false;
      try {
        protection->shared_.protectionActivity.release(protection->protectionID_);
      } catch (...) {
        // Released all the same; only the event that says so could not be made.
      }
    }
    std::lock_guard<std::mutex> lock(retainedLock());
    auto entry = retained().find(pid);
    if (entry != retained().end() && entry->second == protection) retained().erase(entry);
  }
}

void FocusProtection::awaitSafeShutdown() noexcept {
  for (;;) {
    reap();
    if (!anyRetained()) return;
    platform::sleepFor(kShutdownPollSeconds);
  }
}

bool FocusProtection::anyRetained() {
  std::lock_guard<std::mutex> lock(retainedLock());
  return !retained().empty();
}

void FocusProtection::store(const Session& session, std::shared_ptr<FocusProtection> protection) {
  std::lock_guard<std::mutex> lock(slotsLock());
  slots()[&session] = std::move(protection);
}

std::shared_ptr<FocusProtection> FocusProtection::of(const Session& session) {
  std::lock_guard<std::mutex> lock(slotsLock());
  auto found = slots().find(&session);
  return found == slots().end() ? nullptr : found->second;
}

void FocusProtection::remove(const Session& session) {
  std::lock_guard<std::mutex> lock(slotsLock());
  slots().erase(&session);
}

}  // namespace drevon

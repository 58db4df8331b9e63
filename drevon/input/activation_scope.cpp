#include "drevon/input/activation_scope.h"

#include <unistd.h>

#include <utility>

#include "common/detached_thread.h"
#include "common/uuid.h"
#include "drevon/core/failure.h"
#include "drevon/core/live_foreground.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/input/activation_window_metadata.h"
#include "drevon/input/application_scope_policy.h"
#include "drevon/input/diagnostic_line.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/foreground_restoration_authority.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/tap_events.h"
#include "drevon/input/uptime_deadline.h"
#include "drevon/input/window_repair_decision.h"
#include "platform/app_kit_events.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/file_path.h"
#include "platform/queue.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

constexpr double kReadySeconds = 1.0;
constexpr double kRunSliceSeconds = 0.05;
constexpr double kLoopEndSeconds = 1.0;
constexpr double kWatchdogDelaySeconds = 2.0;
constexpr double kWatchdogIntervalSeconds = 0.05;
constexpr double kShutdownPollSeconds = 0.05;
constexpr double kCleanupPollSeconds = 0.005;
constexpr std::uint64_t kQuietNs = 100'000'000;
constexpr std::uint64_t kRestoreIntervalNs = 50'000'000;
constexpr std::uint64_t kRaiseIntervalNs = 50'000'000;

// Bits 13, 19 and 20: the activation notices the seed would deliver.
constexpr platform::EventMask kNoticeMask = 0x182000;
constexpr platform::EventMask kLeftMouseDownMask = 0x2;
constexpr std::uint32_t kAppKitDefined = 13;
constexpr std::uint32_t kNoticeType19 = 19;
constexpr std::uint32_t kNoticeType20 = 20;
constexpr std::uint32_t kTargetPidField = 40;
constexpr std::uint32_t kSourcePidField = 41;
constexpr std::uint32_t kWindowField = 91;

std::int32_t ownPid() { return static_cast<std::int32_t>(getpid()); }

[[noreturn]] void unsupported(const char* message) { fail("unsupported", message); }

std::optional<std::string> standardPath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return platform::resolvedStandardPath(*path);
}

std::mutex& retentionLock() {
  static auto* const lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::shared_ptr<ActivationScope>>& retained() {
  static auto* const table = new std::map<std::string, std::shared_ptr<ActivationScope>>;
  return *table;
}

}  // namespace

// Ends once, when the tap thread has finished; waits see it on the platform's clock.
class ActivationScope::LoopCompletion {
 public:
  void markEnded() {
    std::lock_guard<std::mutex> lock(lock_);
    if (completed_) return;
    completed_ = true;
    ended_.signal();
  }
  bool waitUntil(std::uint64_t deadlineNs) {
    if (!ended_.waitUntil(deadlineNs)) return false;
    ended_.signal();  // for the next wait
    return true;
  }

 private:
  platform::Semaphore ended_;
  std::mutex lock_;
  bool completed_ = false;
};

ActivationScope::ActivationScope(SharedState& state, std::shared_ptr<Session> session,
                                 std::int32_t victim, std::shared_ptr<HumanControlGuard> human,
                                 ProcessIdentity victimIdentity)
    : resourceID_(common::uuidString()),
      shared_(state),
      session_(std::move(session)),
      victim_(victim),
      human_(std::move(human)),
      victimIdentity_(std::move(victimIdentity)),
      lastEventNs_(platform::uptimeNanoseconds()) {}

ActivationScope::~ActivationScope() = default;

std::shared_ptr<ActivationScope> ActivationScope::create(SharedState& state,
                                                         std::shared_ptr<Session> session,
                                                         std::int32_t victim,
                                                         std::shared_ptr<HumanControlGuard> human,
                                                         std::function<void()> validate) {
  ProcessIdentity victimIdentity(victim);
  std::shared_ptr<ActivationScope> scope(new ActivationScope(
      state, std::move(session), victim, std::move(human), std::move(victimIdentity)));
  const Session& bound = *scope->session_;
  const pid_t target = bound.target().pid;

  if (!ApplicationScopePolicy::permitsBackgroundPair(
          ownPid(), target, victim, static_cast<std::uint32_t>(::geteuid()),
          bound.identity().ownerUserID, scope->victimIdentity_.ownerUserID)) {
    unsupported("Background activation lacks fresh same-user process bindings");
  }
  const std::optional<platform::RunningApplication> victimApp =
      platform::runningApplication(victim);
  if (ProcessIdentity(target, bound.identity()) != bound.identity() || !victimApp ||
      victimApp->isTerminated() ||
      standardPath(victimApp->executablePath()) != scope->victimIdentity_.executable ||
      standardPath(bound.app().executablePath()) != bound.identity().executable ||
      LiveForeground::pid() != victim) {
    unsupported("Background activation lacks fresh same-user process bindings");
  }

  scope->savedWindow_ = ActivationWindowMetadata::focusedWindow(victim);
  if (!scope->savedWindow_ || !ActivationWindowMetadata::belongs(bound.target().window, target) ||
      !sameIdentity(victim, scope->victimIdentity_) || LiveForeground::pid() != victim) {
    unsupported("Foreground or target window ownership is unavailable");
  }
  scope->authority_ = std::make_shared<ForegroundRestorationAuthority>(
      ownPid(), victim, target, bound.target().window, scope->savedWindow_->second,
      platform::uptimeNanoseconds());

  // Looked up at every creation.
  void* skyLight = platform::openLibrary(platform::kSkyLightFrameworkLibraryPath);
  const auto connectionID = reinterpret_cast<platform::CGSMainConnectionIDFunction>(
      platform::findSymbol(skyLight, "CGSMainConnectionID"));
  const auto disable = reinterpret_cast<platform::SLSUpdateFunction>(
      platform::findSymbol(skyLight, "SLSDisableUpdate"));
  const auto reenable = reinterpret_cast<platform::SLSUpdateFunction>(
      platform::findSymbol(skyLight, "SLSReenableUpdate"));
  if (!connectionID || !disable || !reenable) {
    unsupported("Activation update bindings are unavailable");
  }
  const std::int32_t connection = connectionID();
  if (connection <= 0) unsupported("Activation connection is unavailable");
  scope->updates_ = std::make_unique<ActivationUpdateLease>(connection, disable, reenable);

  scope->start();
  const bool ready = scope->ready_.waitFor(kReadySeconds);
  if (!ready || !scope->isHealthy()) {
    scope->stopTaps();
    scope->threadFailure_.rethrowIfAny();
    unsupported("All activation/handoff callback loops must be ready");
  }
  try {
    validate();
  } catch (...) {
    scope->stopTaps();
    throw;
  }
  if (!scope->updates_->begin()) {
    scope->stopTaps();
    unsupported("Cannot acquire activation update lease");
  }
  {
    std::lock_guard<std::mutex> lock(retentionLock());
    retained()[scope->resourceID_] = scope;
  }
  state.protectionActivity.acquire(scope->resourceID_);
  scope->startWatchdog();
  scope->trace("scope-started", common::Json{{"savedVictimWindow", scope->savedWindow_->second}});
  return scope;
}

void ActivationScope::startWatchdog() {
  std::weak_ptr<ActivationScope> weak = weak_from_this();
  auto timer = std::make_unique<platform::TimerSource>(
      platform::globalQueue(platform::QualityOfService::userInteractive), [weak] {
        const std::shared_ptr<ActivationScope> scope = weak.lock();
        if (!scope) return;
        scope->trace("activation-watchdog-fired");
        scope->shared_.stopSession(scope->session_);
        scope->finish();
      });
  timer->schedule(kWatchdogDelaySeconds, kWatchdogIntervalSeconds, 0);
  timer->resume();
  std::lock_guard<std::mutex> lock(lock_);
  watchdog_ = std::move(timer);
}

void ActivationScope::start() {
  completion_ = std::make_shared<LoopCompletion>();
  try {
    common::startDetachedThread([self = shared_from_this()] { self->runThread(); });
  } catch (...) {
    completion_->markEnded();  // no loop to wait for
    throw;
  }
}

void ActivationScope::runThread() {
  std::vector<platform::EventTap> taps;
  threadFailure_.run([&] { runTaps(taps); });
  for (const platform::EventTap& tap : taps) {
    threadFailure_.run([&] { platform::invalidateEventTap(tap); });
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    healthy_ = false;
    ports_.clear();
    loop_.reset();
  }
  completion_->markEnded();
  ready_.signal();
}

void ActivationScope::runTaps(std::vector<platform::EventTap>& taps) {
  for (Role role : {Role::victim, Role::target, Role::choice}) {
    contexts_.push_back(std::make_unique<Context>(Context{weak_from_this(), role}));
  }
  const pid_t target = session_->target().pid;
  taps.reserve(contexts_.size());
  std::vector<platform::EventTapSource> sources;
  for (const std::unique_ptr<Context>& context : contexts_) {
    std::optional<platform::EventTap> tap;
    if (context->role == Role::choice) {
      tap = platform::createEventTap(platform::EventTapLocation::annotatedSession,
                                     platform::EventTapPlacement::headInsert,
                                     platform::EventTapOptions::listenOnly, kLeftMouseDownMask,
                                     &ActivationScope::callback, context.get());
    } else {
      tap = createProcessTap(context->role == Role::victim ? victim_ : target, kNoticeMask,
                             &ActivationScope::callback, context.get());
    }
    if (!tap) break;
    taps.push_back(*tap);  // within what was reserved: a tap made is always kept to invalidate
    const std::optional<platform::EventTapSource> source = platform::createEventTapSource(*tap, 0);
    if (!source) break;
    sources.push_back(*source);
  }
  platform::RunLoop* const current =
      sources.size() == 3 ? threadFailure_.currentRunLoop() : nullptr;
  if (!current) return;
  platform::RunLoop& loop = *current;
  for (const platform::EventTapSource& source : sources) {
    platform::addEventTapSource(loop, source, platform::RunLoopMode::commonModes);
  }
  for (const platform::EventTap& tap : taps) platform::enableEventTap(tap, true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    ports_ = taps;
    loop_ = loop.impl();
    healthy_ = !stopRequested_ && tapsEnabledLocked();
  }
  loop.perform([this] { ready_.signal(); });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stopRequested_) break;
    }
    loop.runFor(kRunSliceSeconds);
  }
}

bool ActivationScope::tapsEnabledLocked() const {
  if (ports_.size() != 3) return false;
  for (const platform::EventTap& tap : ports_) {
    if (!platform::eventTapIsEnabled(tap)) return false;
  }
  return true;
}

bool ActivationScope::isHealthy() {
  std::lock_guard<std::mutex> lock(lock_);
  return healthy_ && !stopRequested_ && !closing_ && tapsEnabledLocked();
}

bool ActivationScope::hasActiveResources() {
  std::lock_guard<std::mutex> lock(lock_);
  return healthy_ && !stopRequested_ && !callbacksRetiring_ && tapsEnabledLocked();
}

bool ActivationScope::quietLocked(std::uint64_t now) const {
  const bool acknowledged = !awaitingForegroundAck_ || (victimActivated_ && targetDeactivated_);
  return acknowledged && now >= lastEventNs_ && now - lastEventNs_ >= kQuietNs;
}

bool ActivationScope::settled() {
  std::lock_guard<std::mutex> lock(lock_);
  return healthy_ && armed_ && !stopRequested_ && !closing_ &&
         quietLocked(platform::uptimeNanoseconds());
}

void ActivationScope::noteEnforcerEvent() {
  std::lock_guard<std::mutex> lock(lock_);
  lastEventNs_ = platform::uptimeNanoseconds();
}

void ActivationScope::arm() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!healthy_ || stopRequested_ || closing_ || !tapsEnabledLocked()) {
    unsupported("Activation scope cannot arm");
  }
  const std::uint64_t now = platform::uptimeNanoseconds();
  if (!authority_->arm(now)) unsupported("Human input revoked activation before arming");
  armed_ = true;
  lastEventNs_ = now;
}

bool ActivationScope::identitiesMatch() const {
  return sameIdentity(session_->target().pid, session_->identity()) &&
         sameIdentity(victim_, victimIdentity_);
}

void ActivationScope::trace(const std::string& phase, common::Json fields) const {
  fields["phase"] = phase;
  fields["timeNs"] = platform::uptimeNanoseconds();
  writeDiagnostic(fields);
}

void ActivationScope::makeUnhealthy() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    healthy_ = false;
  }
  authority_->end();
  shared_.stopSession(session_);
}

platform::Event* ActivationScope::callback(platform::EventTapProxy /*proxy*/,
                                           platform::EventType type, platform::Event* event,
                                           void* userInfo) {
  if (userInfo == nullptr) return event;
  const auto* context = static_cast<const Context*>(userInfo);
  const std::shared_ptr<ActivationScope> scope = context->scope.lock();
  if (!scope) return event;
  return scope->onEvent(context->role, type, event);
}

platform::Event* ActivationScope::onEvent(Role role, platform::EventType type,
                                          platform::Event* event) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopRequested_ || callbacksRetiring_) return event;
  }
  if (authority_->handoff()) return event;
  if (isTapNotice(type)) {
    makeUnhealthy();
    return event;
  }
  if (event == nullptr) return event;
  if (role == Role::choice) {
    if (type == platform::EventType::leftMouseDown &&
        authority_->outsideClick(eventField(*event, kSourcePidField),
                                 eventField(*event, kTargetPidField),
                                 eventField(*event, kWindowField), eventTimestampNs(*event))) {
      trace("outside-choice-revoked-restoration");
      shared_.humanStopSession(session_);
    }
    return event;
  }
  const std::optional<pid_t> foreground = LiveForeground::pid();
  const bool explained = identitiesMatch() &&
                         (foreground == victim_ || authority_->permitsManagedTargetForeground(
                                                       foreground, platform::uptimeNanoseconds()));
  if (!explained) {
    makeUnhealthy();
    return event;
  }
  const auto eventType = static_cast<std::uint32_t>(type);
  const std::int64_t subtype = eventField(*event, 83);
  std::lock_guard<std::mutex> lock(lock_);
  if (stopRequested_ || !armed_) return event;
  lastEventNs_ = platform::uptimeNanoseconds();
  const bool notice = eventType == kAppKitDefined;
  if (role == Role::victim) {
    ++victimEvents_;
    if ((notice && subtype == 1) || eventType == kNoticeType20) {
      victimActivated_ = true;
      return nullptr;
    }
    if ((notice && (subtype == 2 || subtype == 22 || subtype == 23)) ||
        eventType == kNoticeType19) {
      return nullptr;
    }
    return event;
  }
  ++targetEvents_;
  if (eventType == kNoticeType19 || (notice && subtype == 2)) {
    ++targetDeactivationsSuppressed_;
    targetDeactivated_ = true;
    return nullptr;
  }
  if (notice && (subtype == 22 || subtype == 23)) return nullptr;
  return event;
}

void ActivationScope::restoreForegroundIfNeeded(bool cleanup) {
  const std::optional<pid_t> foreground = LiveForeground::pid();
  if (foreground == victim_) return;
  const auto permitted = [&](std::optional<pid_t> pid) {
    const std::uint64_t now = platform::uptimeNanoseconds();
    return cleanup ? authority_->permitsCleanupTargetForeground(pid, now)
                   : authority_->permitsTargetForeground(pid, now);
  };
  const bool live = cleanup ? hasActiveResources() : isHealthy();
  if (!live || !identitiesMatch() || !permitted(foreground)) {
    unsupported("Foreground is not an owned activation transition");
  }
  const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
  const auto checkHuman = [&] {
    if (cleanup) {
      human_->checkForegroundCleanup(*authority_);
    } else {
      human_->checkActivation(*authority_);
    }
  };
  checkHuman();
  if (protection) {
    if (cleanup) {
      protection->checkForegroundCleanup(*human_);
    } else {
      protection->check(*human_, true);
    }
  }
  const std::optional<std::int32_t> owner =
      protection ? protection->currentKeyboardOwner() : std::nullopt;
  if (!owner || (*owner != victim_ && *owner != session_->target().pid)) {
    unsupported("Unknown keyboard owner prevents foreground restoration");
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    const std::uint64_t now = platform::uptimeNanoseconds();
    if (now < lastRestoreNs_ || now - lastRestoreNs_ < kRestoreIntervalNs) return;
    lastRestoreNs_ = now;
    lastEventNs_ = now;
    ++foregroundRequests_;
    awaitingForegroundAck_ = true;
    victimActivated_ = false;
    targetDeactivated_ = false;
  }
  session_->dispatch(true, [&] {
    checkHuman();
    const bool stillLive = cleanup ? hasActiveResources() : isHealthy();
    const std::optional<platform::RunningApplication> app = platform::runningApplication(victim_);
    if (!stillLive || !identitiesMatch() || !permitted(LiveForeground::pid()) || !app ||
        !ActivationWindowMetadata::belongs(savedWindow_->second, victim_)) {
      unsupported("Prior app lost fresh restoration authority");
    }
    if (!app->activate()) unsupported("Prior app activation request was rejected");
  });
  trace("foreground-restore-requested");
}

bool ActivationScope::repairVictimWindow(bool cleanup) {
  const std::optional<pid_t> foreground = LiveForeground::pid();
  if (foreground != victim_) {
    restoreForegroundIfNeeded(cleanup);
    return false;
  }
  const auto current = ActivationWindowMetadata::focusedWindow(victim_);
  const std::optional<std::vector<std::uint32_t>> order = ActivationWindowMetadata::orderedIDs();
  const std::optional<pid_t> foregroundNow = LiveForeground::pid();
  const bool identities = identitiesMatch();
  const auto indexOf = [&](std::uint32_t window) -> std::optional<int> {
    if (!order) return std::nullopt;
    for (std::size_t i = 0; i < order->size(); ++i) {
      if ((*order)[i] == window) return static_cast<int>(i);
    }
    return std::nullopt;
  };
  const std::uint32_t saved = savedWindow_->second;
  const WindowRepairDecision decision =
      windowRepairDecision(victim_, foregroundNow, saved,
                           current ? std::optional<std::uint32_t>(current->second) : std::nullopt,
                           indexOf(session_->target().window), indexOf(saved), identities);
  switch (decision) {
    case WindowRepairDecision::none:
      return true;
    case WindowRepairDecision::wait:
      return false;
    case WindowRepairDecision::handoff:
      unsupported("Human foreground/window choice changed; window repair stopped");
    case WindowRepairDecision::raiseSaved:
      break;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    const std::uint64_t now = platform::uptimeNanoseconds();
    if (now < lastRaiseNs_ || now - lastRaiseNs_ < kRaiseIntervalNs) return false;
  }
  if (cleanup) {
    if (!authority_->beginCleanup(platform::uptimeNanoseconds())) {
      unsupported("Saved-window cleanup authority expired");
    }
    human_->checkForegroundCleanup(*authority_);
  }
  session_->dispatch(cleanup, [&] {
    const bool live = cleanup ? hasActiveResources() : isHealthy();
    const auto focused = ActivationWindowMetadata::focusedWindow(victim_);
    if (!live || !identitiesMatch() || LiveForeground::pid() != victim_ || !focused ||
        focused->second != saved || !ActivationWindowMetadata::belongs(saved, victim_) ||
        LiveForeground::pid() != victim_) {
      unsupported("Prior window lacks fresh restoration authority");
    }
    if (platform::performAction(savedWindow_->first, "AXRaise") != platform::kAXErrorSuccess) {
      unsupported("Owned prior window rejected AXRaise");
    }
  });
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++raises_;
    lastEventNs_ = lastRaiseNs_ = platform::uptimeNanoseconds();
  }
  trace("saved-window-raised", common::Json{{"savedVictimWindow", saved}});
  return false;
}

bool ActivationScope::settleReleasedForeground() {
  if (authority_->handoff()) return true;
  const pid_t target = session_->target().pid;
  try {
    for (;;) {
      if (LiveForeground::pid() == target) restoreForegroundIfNeeded(true);
      const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
      if (LiveForeground::pid() == victim_ && protection &&
          protection->currentKeyboardOwner() == victim_) {
        const bool repaired = repairVictimWindow(true);
        bool quiet = false;
        {
          std::lock_guard<std::mutex> lock(lock_);
          quiet = healthy_ && quietLocked(platform::uptimeNanoseconds());
        }
        if (repaired && quiet) return true;
      }
      if (!authority_->beginCleanup(platform::uptimeNanoseconds())) return false;
      platform::sleepFor(kCleanupPollSeconds);
      if (authority_->handoff()) return true;
    }
  } catch (...) {
    trace("released-foreground-cleanup-error");
    return false;
  }
}

bool ActivationScope::stopTaps() {
  authority_->end();
  std::vector<platform::EventTap> ports;
  std::shared_ptr<platform::RunLoop::Impl> loop;
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopRequested_ = true;
    armed_ = false;
    healthy_ = false;
    ports.swap(ports_);
    loop = loop_;
  }
  for (const platform::EventTap& tap : ports) platform::invalidateEventTap(tap);
  if (loop) {
    platform::RunLoop(loop).stop();
    platform::RunLoop(loop).wakeUp();
  }
  if (!completion_) return true;
  return completion_->waitUntil(uptimeDeadline(platform::uptimeNanoseconds(),
                                               static_cast<std::uint64_t>(kLoopEndSeconds * 1e9)));
}

bool ActivationScope::finish() {
  std::lock_guard<std::mutex> finishing(finishLock_);
  if (!releasedForegroundResult_) {
    authority_->beginCleanup(platform::uptimeNanoseconds());
    const pid_t target = session_->target().pid;
    for (;;) {
      const std::optional<pid_t> foreground = LiveForeground::pid();
      if (foreground != target ||
          !authority_->permitsCleanupTargetForeground(foreground, platform::uptimeNanoseconds())) {
        break;
      }
      try {
        restoreForegroundIfNeeded(true);
      } catch (...) {
        trace("foreground-cleanup-incomplete");
        break;
      }
      platform::sleepFor(kCleanupPollSeconds);
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
      closing_ = true;
    }
    if (!updates_->finish()) {
      trace("update-lease-retained", common::Json{{"held", updates_->isHeld()}});
      return false;
    }
    releasedForegroundResult_ = settleReleasedForeground();
    {
      std::lock_guard<std::mutex> lock(lock_);
      armed_ = false;
      callbacksRetiring_ = true;
      healthy_ = false;
    }
    authority_->end();
  }
  const bool loopEnded = stopTaps();
  if (loopEnded) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (watchdog_) watchdog_->cancel();
    }
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(retentionLock());
      registered = retained().erase(resourceID_) > 0;
    }
    if (registered) shared_.protectionActivity.release(resourceID_);
    trace("update-lease-released");
  }
  common::Json report;
  {
    std::lock_guard<std::mutex> lock(lock_);
    report = common::Json{{"loopEnded", loopEnded},
                          {"foregroundClean", releasedForegroundResult_.value_or(false)},
                          {"victimEvents", victimEvents_},
                          {"targetEvents", targetEvents_},
                          {"targetDeactivationsSuppressed", targetDeactivationsSuppressed_},
                          {"raises", raises_},
                          {"foregroundRequests", foregroundRequests_},
                          {"victimActivationAck", victimActivated_},
                          {"targetDeactivationAck", targetDeactivated_}};
  }
  trace("scope-restored", std::move(report));
  return loopEnded && releasedForegroundResult_.value_or(false);
}

void ActivationScope::awaitSafeShutdown() noexcept {
  for (;;) {
    // The ending goes on whatever a look runs short of: a scope that could not be listed or
    // finished for want of memory is tried again at the next look, as one not yet safe is.
    if (registeredCount() == 0) return;
    try {
      std::vector<std::shared_ptr<ActivationScope>> scopes;
      {
        std::lock_guard<std::mutex> lock(retentionLock());
        for (const auto& [id, scope] : retained()) scopes.push_back(scope);
      }
      for (const std::shared_ptr<ActivationScope>& scope : scopes) {
        try {
          scope->finish();
        } catch (...) {
        }
      }
    } catch (...) {
    }
    platform::sleepFor(kShutdownPollSeconds);
  }
}

std::size_t ActivationScope::registeredCount() {
  std::lock_guard<std::mutex> lock(retentionLock());
  return retained().size();
}

}  // namespace drevon

#include "platform/sim/world/world.h"

#include "platform/sim/input/input_delivery.h"

#include <unistd.h>

#include <span>

#include "platform/clock.h"
#include "platform/sim/accessibility/ax_notifications.h"
#include "platform/sim/input/input_delivery.h"
#include "platform/sim/pasteboard/pasteboard_consumer.h"
#include "platform/sim/pasteboard/pasteboard_form.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/signal_hub.h"
#include "platform/sim/world/default_scenario.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/self_process.h"
#include "platform/sim/world/world_edits.h"

namespace platform::sim {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

Json ok() { return Json{{"ok", true}}; }

Json notOk(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

SelfApp selfApp(std::uint64_t serial) {
  const std::string executable = selfExecutablePath();
  const std::string name = executable.substr(executable.find_last_of('/') + 1);
  SelfApp self;
  self.serial = serial;
  self.app.pid = getpid();
  self.app.bundleId = "com.kiv." + name;
  self.app.name = name;
  if (!executable.empty()) self.app.executablePath = executable;
  self.app.activationPolicy = ActivationPolicy::accessory;
  return self;
}

Json optionalJson(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

World& World::shared() {
  static World* const world = new World;  // never destroyed: other threads may still call in
  return *world;
}

World::World() {
  WorldState empty;
  empty.self = selfApp(empty.nextSerial++);
  state_ = readScenario(defaultScenario(), empty);
  adoptSerials(empty, state_);
}

void World::load(const Json& scenario) {
  std::lock_guard lock(mutex_);
  WorldState fresh;
  fresh.nextGeneration = state_.nextGeneration;  // no element of the old world names a new one
  WorldState base = readScenario(defaultScenario(), fresh);
  base.self = state_.self;
  base.departed = state_.departed;
  base.nextSerial = state_.nextSerial;
  base.panels = state_.panels;
  base.observers = state_.observers;
  base.panelInput = state_.panelInput;
  base.eventTaps.taps = state_.eventTaps.taps;  // the program's own, like its panels
  base.eventTaps.nextId = state_.eventTaps.nextId;
  base.axObservers = state_.axObservers;
  WorldState next = readScenario(scenario, base);
  adoptSerials(state_, next);
  continuePasteboard(state_.pasteboard, next.pasteboard);
  state_ = std::move(next);
  hooks_.clear();
  log_.clear();
}

Json World::execute(const Json& json) {
  try {
    const Command command = readCommand(json);
    return std::visit(
        Overloaded{
            [&](const DumpCommand&) {
              std::lock_guard lock(mutex_);
              return Json{{"ok", true}, {"world", dumpLocked()}};
            },
            [&](const LogCommand& log) {
              std::lock_guard lock(mutex_);
              if (log.since < log_.first()) {
                // A gap would look like calls that were never made.
                return notOk("log: entries " + std::to_string(log.since) + " to " +
                             std::to_string(log_.first() - 1) +
                             " are no longer kept (the record keeps the latest " +
                             std::to_string(log_.limit()) + "); the first kept is " +
                             std::to_string(log_.first()));
              }
              Json answer{{"ok", true}, {"entries", log_.since(log.since)}, {"next", log_.next()}};
              if (log_.lost() > 0) answer["lost"] = log_.lost();
              return answer;
            },
            [&](const AdvanceCommand& advance) {
              advanceClocks(advance.seconds);
              return ok();
            },
            [&](const HoldClocksCommand& hold) {
              holdClocks(hold.held);
              return ok();
            },

            [&](const HookCommand& hook) {
              std::lock_guard lock(mutex_);
              return Json{{"ok", true}, {"hook", hooks_.install(hook)}};
            },
            [&](const PasteboardReadCommand& read) {
              return pasteboardReadAnswer(*this, read.item, read.types);
            },
            [&](const PressCommand& press) {
              pressPanelButton(*this, press.button);
              return ok();
            },
            [&](const ClosePanelCommand& close) {
              closePanelAsUser(*this, close.id);
              return ok();
            },
            [&](const PanelEventCommand& event) {
              deliverPanelEvent(*this, event);
              return ok();
            },
            [&](const EndDragCommand& end) { return endDrag(*this, end); },
            [&](const auto&) {
              std::vector<double> advances;
              {
                std::lock_guard lock(mutex_);
                applyLocked(std::span(&command, 1), advances);
              }
              return ok();
            }},
        command.body);
  } catch (const CommandError& error) {
    return notOk(error.what());
  } catch (const std::exception& error) {
    return notOk(std::string("internal error: ") + error.what());
  }
}

Json World::dump() const {
  std::lock_guard lock(mutex_);
  return dumpLocked();
}

Json World::dumpLocked() const {
  Json world = writeScenario(state_);
  const AppSnapshot& self = state_.self.app;
  world["self"] = Json{{"pid", self.pid},
                       {"bundleId", optionalJson(self.bundleId)},
                       {"name", optionalJson(self.name)},
                       {"executable", optionalJson(self.executablePath)},
                       {"activationPolicy", policyName(self.activationPolicy)},
                       {"signalSources", runtime::claimedSignals()}};
  world["panels"] = panelsJson(state_.panels);
  world["notificationObservers"] = notificationObserversJson(state_.observers);
  world["eventMonitors"] = eventMonitorsJson(state_.observers);
  world["drags"] = dragsJson(state_.panelInput);
  return world;
}

void World::fireHooks(const CallSubject& call, std::unique_lock<std::mutex>& lock) {
  if (hooks_.empty()) return;
  std::vector<double> advances;
  double delay = 0;
  for (const HookTable::Due& due : hooks_.due(call)) {
    Json entry{{"hook", due.id}, {"trigger", call.name}};
    if (due.hook.delay > 0) entry["delay"] = due.hook.delay;
    try {
      applyLocked(due.hook.then, advances);
    } catch (const CommandError& error) {
      entry["error"] = error.what();
    }
    log_.append("hook", std::move(entry));
    delay += due.hook.delay;
  }
  if (advances.empty() && delay <= 0) return;
  // Taken under the lock, so an advance made once the hook shows in the record counts.
  const std::uint64_t deadline = delay > 0 ? uptimeDeadlineAfter(delay) : 0;
  lock.unlock();
  for (double seconds : advances) advanceClocks(seconds);
  if (delay > 0) sleepUntil(deadline);
  lock.lock();
}

std::vector<std::int64_t> World::applyLocked(std::span<const Command> commands,
                                             std::vector<double>& advances) {
  // The panels are the program's own and no command changes them: they stay out of any copy.
  struct KeptAside {
    WorldState& state;
    PanelTable panels;
    ~KeptAside() { state.panels = std::move(panels); }
  } panels{state_, std::move(state_.panels)};

  std::vector<const HookCommand*> hooks;
  std::vector<double> jumps;
  auto apply = [&](WorldState& next, const Command& command) {
    std::visit(Overloaded{[&](const SetCommand& set) { setValue(next, set.path, set.value); },
                          [&](const CloseWindowCommand& close) { closeWindow(next, close.id); },
                          [&](const ReplaceProcessCommand& replace) {
                            replaceProcess(next, replace.pid, replace.startTime, wallClockNow());
                          },
                          [&](const QuitCommand& q) { quit(next, q.pid); },
                          [&](const InputCommand& input) { applyInput(next, input); },
                          [&](const DisableEventTapsCommand& d) {
                            if (disableEventTaps(next.eventTaps, d.notice, d.tap) == 0) {
                              throw CommandError("disableEventTaps: no enabled tap");
                            }
                          },
                          [&](const SwitchSpaceCommand&) {
                            postNotification(next.observers, NotificationCenter::workspace,
                                             notification::kActiveSpaceDidChange);
                          },
                          [&](const ChangeScreensCommand& change) {
                            try {
                              if (change.displays) setValue(next, "/displays", *change.displays);
                            } catch (const CommandError& error) {
                              throw CommandError(std::string("changeScreens: ") + error.what());
                            }
                            postNotification(next.observers, NotificationCenter::defaultCenter,
                                             notification::kApplicationDidChangeScreenParameters);
                          },
                          [&](const AdvanceCommand& advance) { jumps.push_back(advance.seconds); },
                          [&](const HookCommand& hook) { hooks.push_back(&hook); },
                          [&](const auto&) { throw CommandError("not a change of the world"); }},
               command.body);
  };
  const NoticeBaseline baseline = noticeBaseline(state_);
  if (commands.size() == 1) {
    apply(state_, commands[0]);
  } else if (!commands.empty()) {
    WorldState next = state_;  // the trees are shared until one is edited
    for (const Command& command : commands) apply(next, command);
    state_ = std::move(next);
  }
  if (!baseline.apps.empty()) postChanges(state_, baseline);
  std::vector<std::int64_t> ids;
  for (const HookCommand* hook : hooks) ids.push_back(hooks_.install(*hook));
  advances.insert(advances.end(), jumps.begin(), jumps.end());
  return ids;
}

}  // namespace platform::sim

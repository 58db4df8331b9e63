#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/sim/world/call_log.h"
#include "platform/sim/world/commands.h"
#include "platform/sim/world/hooks.h"
#include "platform/sim/world/world_state.h"

// The simulated desktop: the one world of the process, which every platform service reads and
// every control command changes.
//
// Thread-safety: every method may be called from any thread. All state sits behind one mutex,
// which is never held while a call waits out a hook's delay or while the clocks are advanced, so
// the control socket stays live during either. Not copyable.

namespace platform::sim {

class World {
 public:
  // The process's world, made on first use from the built-in default scenario.
  static World& shared();

  // A world of the built-in default scenario, with an empty record and no hooks.
  World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Replaces the world by the scenario read over the built-in default (readScenario), and
  // clears the hooks and the record. Applications that were running and are not in the new
  // world (by pid) become ended instances. Throws ScenarioError and changes nothing then.
  void load(const Json& scenario);

  // Runs one control command and returns its answer: {"ok":true,...} or
  // {"ok":false,"error":...}. A command that fails changes nothing. Never throws.
  Json execute(const Json& command);

  // Writes every record entry from now on to the descriptor as well, one JSON line each, as it
  // is appended (a test reads there what a program that has ended did); name is the file's, for
  // the line that tells when the mirror stops (CallLog::mirrorTo).
  void mirrorRecord(int fd, std::string name) {
    std::lock_guard lock(mutex_);
    log_.mirrorTo(fd, std::move(name));
  }

  // Keeps the latest entries of the record, at most that many (>= 1), from now on: the oldest
  // go first, and a log from an index no longer kept is refused. Loading a scenario keeps it.
  void limitRecord(std::size_t entries) {
    std::lock_guard lock(mutex_);
    log_.setLimit(entries);
  }

  // The scenario form of the world now, with "self" (this program, output only) and "panels".
  Json dump() const;

  // One platform call as the record and the hooks see it.
  struct Call {
    std::string name;
    Json args = Json::object();  // recorded after "seq" and "call"
    std::optional<pid_t> pid;    // what hooks filter on
    std::optional<std::string> element;
    bool logged = true;
  };

  // The one door of every platform call, taking the lock once: first the hooks the call
  // triggers apply their commands (atomically per hook, before the call reads the world) and
  // their delays pass (world unlocked); then body(WorldState&, Json& args) runs under the lock
  // and, when the call is logged, its entry is recorded with whatever body added to args (its
  // outcome).
  template <class Body>
  auto perform(Call call, Body&& body) {
    const CallSubject subject{
        call.name, call.pid,
        call.element ? std::optional<std::string_view>(*call.element) : std::nullopt};
    return performAbout(
        [&](const WorldState&) { return subject; },
        [&](WorldState& s, CallLog& log) {
          if constexpr (std::is_void_v<std::invoke_result_t<Body&, WorldState&, Json&>>) {
            body(s, call.args);
            if (call.logged) log.append(call.name, std::move(call.args));
          } else {
            auto result = body(s, call.args);
            if (call.logged) log.append(call.name, std::move(call.args));
            return result;
          }
        });
  }

  // The same door for a call that names its subject from the world as it finds it:
  // subject(const WorldState&) gives what the hooks match (its views must stay valid until the
  // hooks have fired); then body(WorldState&, CallLog&) runs and records its own entry.
  template <class Subject, class Body>
  auto performAbout(Subject&& subject, Body&& body) {
    std::unique_lock lock(mutex_);
    fireHooks(subject(std::as_const(state_)), lock);
    return body(state_, log_);
  }

  // Changes the state under the lock without a record entry or hooks, for teardown that must not
  // fail: change(WorldState&) must not throw.
  template <class Change>
  void changeUnrecorded(Change&& change) noexcept {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  // Reads the state under the lock, without counting as a platform call.
  template <class Read>
  auto read(Read&& reader) const {
    std::lock_guard lock(mutex_);
    return reader(std::as_const(state_));
  }

 private:
  // REQUIRES: lock holds mutex_. Fires the hooks the call triggers; releases the lock while
  // their clock advances are made and their delays pass, and holds it again on return.
  void fireHooks(const CallSubject& call, std::unique_lock<std::mutex>& lock);
  // REQUIRES: mutex_ held. Applies the commands all or none (one command in place, since each
  // leaves the state as it was when it fails; several on a copy, committed when all succeed);
  // returns the ids of the hooks they installed. Clock advances are left in advances for the
  // caller to make once the lock is released. Throws CommandError.
  std::vector<std::int64_t> applyLocked(std::span<const Command> commands,
                                        std::vector<double>& advances);
  Json dumpLocked() const;

  mutable std::mutex mutex_;
  WorldState state_;
  CallLog log_;
  HookTable hooks_;
};

}  // namespace platform::sim

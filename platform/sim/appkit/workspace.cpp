#include "platform/workspace.h"

#include "platform/sim/appkit/running_application_handle.h"
#include "platform/sim/input/app_input_model.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::AppSnapshot;
using sim::Json;
using sim::World;
using sim::WorldState;

RunningApplication handleOf(std::uint64_t serial, const AppSnapshot& app) {
  return RunningApplication(
      std::make_shared<const RunningApplication::Handle>(RunningApplication::Handle{serial, app}));
}

// The live application with that pid that has not terminated (this program included).
std::optional<RunningApplication> liveApp(const WorldState& s, pid_t pid) {
  for (const sim::App& app : s.apps) {
    if (app.pid == pid && !app.terminated) return handleOf(app.serial, s.snapshot(app));
  }
  if (s.self.app.pid == pid) return handleOf(s.self.serial, s.self.app);
  return std::nullopt;
}

// The instance as the world knows it now: live, ended, or (after a new scenario) as it was made.
AppSnapshot current(const WorldState& s, const RunningApplication::Handle& handle) {
  if (s.self.serial == handle.serial) return s.self.app;
  for (const sim::App& app : s.apps) {
    if (app.serial == handle.serial) return s.snapshot(app);
  }
  auto ended = s.departed.find(handle.serial);
  if (ended != s.departed.end()) return ended->second;
  AppSnapshot gone = handle.made;
  gone.terminated = true;
  return gone;
}

template <class Field>
auto property(const RunningApplication::Handle& handle, const char* call, Field&& field) {
  return World::shared().perform({call, Json::object(), handle.made.pid, {}, false},
                                 [&](WorldState& s, Json&) { return field(current(s, handle)); });
}

}  // namespace

RunningApplication::RunningApplication(std::shared_ptr<const Handle> handle)
    : handle_(std::move(handle)) {}

pid_t RunningApplication::processIdentifier() const {
  return property(*handle_, "processIdentifier", [](const AppSnapshot& a) { return a.pid; });
}

std::optional<std::string> RunningApplication::bundleIdentifier() const {
  return property(*handle_, "bundleIdentifier", [](const AppSnapshot& a) { return a.bundleId; });
}

std::optional<std::string> RunningApplication::localizedName() const {
  return property(*handle_, "localizedName", [](const AppSnapshot& a) { return a.name; });
}

std::optional<std::string> RunningApplication::bundlePath() const {
  return property(*handle_, "bundlePath", [](const AppSnapshot& a) { return a.bundlePath; });
}

std::optional<std::string> RunningApplication::executablePath() const {
  return property(*handle_, "executablePath",
                  [](const AppSnapshot& a) { return a.executablePath; });
}

ActivationPolicy RunningApplication::activationPolicy() const {
  return property(*handle_, "activationPolicy",
                  [](const AppSnapshot& a) { return a.activationPolicy; });
}

bool RunningApplication::isTerminated() const {
  return property(*handle_, "isTerminated", [](const AppSnapshot& a) { return a.terminated; });
}

bool RunningApplication::activate() const {
  const pid_t pid = handle_->made.pid;
  // The activation's entry comes before the notices' reactions record anything.
  return World::shared().performAbout(
      [pid](const WorldState&) {
        return sim::CallSubject{"activate", pid, {}};
      },
      [&](WorldState& s, sim::CallLog& log) {
        sim::App* app = nullptr;
        for (sim::App& a : s.apps) {
          if (a.serial == handle_->serial && !a.terminated) app = &a;
        }
        const bool accepted = app && !app->localFocus.refusesActivation;
        log.append("activate", Json{{"pid", pid}, {"accepted", accepted}});
        if (accepted) sim::activateApplication(s, log, app->pid);
        return accepted;
      });
}

bool RunningApplication::operator==(const RunningApplication& other) const {
  return handle_->serial == other.handle_->serial;
}

std::vector<RunningApplication> runningApplications() {
  return World::shared().perform({"runningApplications"}, [](WorldState& s, Json&) {
    std::vector<RunningApplication> apps;
    for (const sim::App& app : s.apps) apps.push_back(handleOf(app.serial, s.snapshot(app)));
    apps.push_back(handleOf(s.self.serial, s.self.app));
    return apps;
  });
}

std::optional<RunningApplication> runningApplication(pid_t pid) {
  return World::shared().perform({"runningApplication", Json{{"pid", pid}}, pid},
                                 [&](WorldState& s, Json&) { return liveApp(s, pid); });
}

std::optional<RunningApplication> frontmostApplication() {
  return World::shared().perform({"frontmostApplication"},
                                 [](WorldState& s, Json&) { return liveApp(s, s.foreground.pid); });
}

}  // namespace platform

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/core/window_list.h"
#include "drevon/input/activation_scope.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/human_control_sample.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

// The simulated desktop in process for background input: Notes (4242, window 77) is the target
// behind Browser (4343, window 88), which owns the foreground and the key focus. The service's
// side is a recorder of the sessions stopped and the events written.

namespace drevon::inputtest {

using platform::sim::Json;
using platform::sim::World;

struct InputState : SharedState {
  InputState() : SharedState(false) {}
  void stopSession(const std::shared_ptr<Session>& session) override {
    session->cancel(false);
    std::lock_guard<std::mutex> lock(mutex);
    ++stops;
  }
  void humanStopSession(const std::shared_ptr<Session>& session) override {
    session->cancel(true);
    std::lock_guard<std::mutex> lock(mutex);
    ++humanStops;
  }
  Window boundWindow(Session& session) override {
    session.check();
    const std::vector<Window> found = windows(session.target().window);
    if (found.empty()) fail("target-unavailable", "Window is no longer available");
    return found.front();
  }
  platform::AXElement boundAXWindow(const Session& session, const Window& window) override {
    const std::optional<platform::AXValue> list =
        attr(platform::AXElement::application(session.target().pid), platform::kAXWindowsAttribute);
    if (const auto* items = list ? std::get_if<platform::AXValue::Array>(&list->value) : nullptr) {
      for (const platform::AXValue& item : *items) {
        const auto* element = std::get_if<platform::AXElement>(&item.value);
        if (!element) continue;
        const std::optional<platform::AXValue> number = attr(*element, "AXWindowNumber");
        const auto* id = number ? std::get_if<std::int64_t>(&number->value) : nullptr;
        if (id && *id == window.id) return *element;
      }
    }
    fail("target-unavailable", "No accessibility window");
  }
  void emitEvent(const common::Json& line) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(line["event"].value("state", ""));
  }
  int stopCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return stops;
  }
  std::vector<std::string> eventStates() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  int humanStopCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return humanStops;
  }

  std::mutex mutex;
  int stops = 0;
  int humanStops = 0;
  std::vector<std::string> events;
};

class BackgroundInputTest : public ::testing::Test {
 protected:
  BackgroundInputTest() { load(Json::object()); }
  ~BackgroundInputTest() override { release(); }

  // A fresh desktop (the default one with these changes) and a session on Notes.
  void load(const Json& scenario) {
    release();
    World::shared().load(scenario);
    session = std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                        *platform::runningApplication(4242), ProcessIdentity(4242));
    human = std::make_shared<HumanControlGuard>(4242, HumanControlSample::capture());
  }

  // The action's keyboard protection, stored for the session as the action does.
  void protect() {
    protection = FocusProtection::start(state, session, human, window());
    FocusProtection::store(*session, protection);
  }

  static Window window() { return Window{77, 4242, "Todo", {100, 50, 1000, 800}}; }

  // Ends what a test left running: a target that quits leaves nothing unsafe to wait for.
  void release() {
    if (session) FocusProtection::remove(*session);
    if (protection) protection->finish();
    protection.reset();
    if (FocusProtection::anyRetained() || ActivationScope::registeredCount() > 0) {
      World::shared().execute({{"op", "quit"}, {"pid", 4242}});
      World::shared().execute(
          {{"op", "set"}, {"path", "/windowServer/reenableFailures"}, {"value", 0}});
    }
    ActivationScope::awaitSafeShutdown();
    FocusProtection::awaitSafeShutdown();
  }

  static void set(const char* path, const Json& value) {
    const Json answer = World::shared().execute({{"op", "set"}, {"path", path}, {"value", value}});
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  }

  static std::vector<Json> entries(const std::string& call) {
    std::vector<Json> found;
    const Json log = World::shared().execute({{"op", "log"}});
    for (const Json& entry : log["entries"]) {
      if (entry.value("call", "") == call) found.push_back(entry);
    }
    return found;
  }

  // The events posted to the process, in order.
  static std::vector<Json> posted(pid_t pid) {
    std::vector<Json> events;
    for (const Json& entry : entries("postEventToPid")) {
      if (entry.value("pid", 0) == pid) events.push_back(entry["event"]);
    }
    return events;
  }

  static Json dump() { return World::shared().execute({{"op", "dump"}})["world"]; }

  template <class Body>
  static std::string failureOf(Body&& body) {
    try {
      body();
    } catch (const Failure& failure) {
      return failure.code + " " + failure.message;
    }
    return "passed";
  }

  InputState state;
  std::shared_ptr<Session> session;
  std::shared_ptr<HumanControlGuard> human;
  std::shared_ptr<FocusProtection> protection;
};

}  // namespace drevon::inputtest

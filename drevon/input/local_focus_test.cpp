#include "drevon/input/local_focus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;

struct State : SharedState {
  State() : SharedState(false) {}
  void stopSession(const std::shared_ptr<Session>&) override {}
  void humanStopSession(const std::shared_ptr<Session>&) override {}
  Window boundWindow(Session&) override { return {}; }
  platform::AXElement boundAXWindow(const Session&, const Window&) override {
    return platform::AXElement::application(0);
  }
  void emitEvent(const common::Json&) override {}
};

Session notesSession() {
  return Session("t", Target("com.example.notes", 4242, 77), *platform::runningApplication(4242),
                 ProcessIdentity(4242));
}

std::string outcome(State& state, const Session& session) {
  try {
    requireCleanLocalFocus(state, session);
  } catch (const Failure& failure) {
    return failure.code + " " + failure.message;
  }
  return "clean";
}

TEST(LocalFocusTest, OnlyTheSameProcessStillLocallyActiveInTheBackgroundStaysQuarantined) {
  const std::string refused =
      "unsupported Process is quarantined after temporary focus cleanup failed";
  const Json frontmost{{"frontmost", true}};
  const Json unreadable{{"reaction", "absent"}};
  const Json inactive{{"frontmost", false}};
  struct Case {
    const char* name;
    bool quarantined;
    bool sameProcess;
    bool foreground;
    Json localFocus;
    std::string outcome;
    bool kept;
  } cases[] = {
      {"not quarantined", false, true, false, frontmost, "clean", false},
      {"still locally frontmost", true, true, false, frontmost, refused, true},
      {"its focus unreadable", true, true, false, unreadable, refused, true},
      {"locally inactive since", true, true, false, inactive, "clean", false},
      {"the human's foreground since", true, true, true, frontmost, "clean", false},
      {"replaced since", true, false, false, frontmost, "clean", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::shared().load(Json::object());
    World::shared().execute(
        {{"op", "set"}, {"path", "/apps/4242/localFocus"}, {"value", c.localFocus}});
    State state;
    const Session session = notesSession();
    if (c.quarantined) {
      ProcessIdentity identity = session.identity();
      if (!c.sameProcess) ++identity.startSeconds;
      state.focusQuarantine.emplace(4242, identity);
    }
    if (c.foreground) {
      World::shared().execute({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4242}});
    }
    EXPECT_EQ(outcome(state, session), c.outcome);
    EXPECT_EQ(state.focusQuarantine.contains(4242), c.kept);
  }
}

// The input side writes the quarantine from its own threads while a check clears it.
TEST(LocalFocusTest, TheCheckTakesTheQuarantinesLock) {
  World::shared().load(Json::object());
  State state;
  const Session session = notesSession();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (pid_t pid = 1; !done; pid = pid % 1000 + 1) {
      std::lock_guard<std::mutex> lock(state.focusQuarantineLock);
      state.focusQuarantine[pid + 5000] = session.identity();
    }
  });
  ProcessIdentity replaced = session.identity();
  ++replaced.startSeconds;
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(state.focusQuarantineLock);
      state.focusQuarantine[4242] = replaced;
    }
    EXPECT_EQ(outcome(state, session), "clean");
  }
  done = true;
  writer.join();
}

}  // namespace
}  // namespace drevon

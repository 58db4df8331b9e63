// The Escape monitor end to end: armed and disarmed from standard input, the kill switch and the
// physical input it reports from human events, what programs post left alone, and the tap's
// installation, its 5-second check on the simulated clock and its reconnection.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/harness/program.h"
#include "tests/tamsel/event_lines.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

constexpr std::int64_t kEscape = 53;
constexpr std::int64_t kShiftKey = 56;
constexpr std::uint64_t kShift = 0x20002;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kCommand = 0x100008;

const Json kInputMonitoringRequired{
    {"type", "error"},
    {"code", "input-monitoring-required"},
    {"message",
     "Input Monitoring permission is required for Escape and human takeover detection."}};
const Json kCannotCreate{{"type", "error"},
                         {"code", "event_tap_unavailable"},
                         {"message", "macOS could not create the passive Escape listener."}};
const Json kCannotAttach{
    {"type", "error"},
    {"code", "event_tap_unavailable"},
    {"message", "macOS could not attach the Escape listener to the run loop."}};
const Json kDisabled{{"type", "error"},
                     {"code", "event_tap_disabled"},
                     {"message",
                      "macOS disabled the computer input listener; checking access before "
                      "reconnecting."}};
const Json kUnknown{
    {"type", "error"}, {"code", "invalid_request"}, {"message", "Unknown Escape monitor request."}};
const Json kReady{{"type", "ready"}};
const Json kArmed{{"type", "escape-monitor-state"}, {"armed", true}};
const Json kDisarmed{{"type", "escape-monitor-state"}, {"armed", false}};
const Json kEscapeEvent{{"type", "escape"}};

// Notes' window under an overlay of a higher layer that covers the screen; Browser in front.
Json desktop() {
  return Json{{"windows",
               {{{"id", 99},
                 {"pid", 4343},
                 {"layer", 25},
                 {"bounds", {{"x", 0}, {"y", 0}, {"width", 1440}, {"height", 900}}}},
                {{"id", 77},
                 {"pid", 4242},
                 {"layer", 0},
                 {"bounds", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}}}}},
              {"foreground", {{"pid", 4343}, {"keyFocusPid", 4343}}}};
}

Json physical(const char* kind, std::uint32_t type) {
  return Json{{"type", "physical-input"}, {"kind", kind},       {"eventType", type},
              {"sourcePid", 0},           {"sourceStateId", 1}, {"sourceTagged", false}};
}

Json keyboard(std::uint32_t type, std::optional<bool> modifierKey = std::nullopt) {
  Json event = physical("keyboard", type);
  event["pid"] = 4343;
  if (modifierKey) event["modifierKey"] = *modifierKey;
  return event;
}

Json pointer(std::uint32_t type, bool overNotes) {
  Json event = physical("pointer", type);
  if (overNotes) {
    event["pid"] = 4242;
    event["windowId"] = 77;
  }
  return event;
}

class EscapeMonitor {
 public:
  explicit EscapeMonitor(const Json& scenario = desktop())
      : program_(harness::ProgramOptions{
            .binary = "tamsel", .arguments = {"--escape-monitor"}, .scenario = scenario}) {}

  harness::Program& program() { return program_; }

  Json event(double timeout = 10) { return nextEvent(program_, timeout); }

  void command(const std::string& line) { program_.writeLine(line); }

  // Arms the monitor and reads what arming writes.
  void arm(const std::vector<Json>& expected = {kReady, kArmed}) {
    command("arm");
    for (const Json& e : expected) EXPECT_EQ(event(), e);
  }

  // One event through the session's taps; returns once the monitor's callback has it (the
  // record shows a delivery just before the callback runs, and every earlier one has returned).
  void input(const std::string& op, Json fields) {
    const std::int64_t since = program_.logSize();
    fields["op"] = op;
    const Json answer = program_.control(fields);
    ASSERT_EQ(answer, (Json{{"ok", true}})) << fields;
    ASSERT_TRUE(
        program_.waitForLog([&](const Json& e) { return e["call"] == "eventTapCallback"; }, since));
  }
  void human(Json fields) { input("human", std::move(fields)); }

  // True when nothing was written for what came before: a marker key press, handled only after
  // every earlier event, is the next event.
  bool nothingBefore() {
    human({{"type", "keyDown"}, {"keyCode", 0}});
    const Json next = event();
    EXPECT_EQ(next, keyboard(10)) << "instead of the marker";
    return next == keyboard(10);
  }

  void set(const std::string& path, const Json& value) {
    EXPECT_EQ(program_.control({{"op", "set"}, {"path", path}, {"value", value}}),
              (Json{{"ok", true}}));
  }

  // Moves the clock to the next check and waits until it has made the given call, by default
  // its first; a change to what a later call of the check reads waits for that call.
  void check(const char* last = "listenEventAccessPreflight") {
    const std::int64_t since = program_.logSize();
    program_.advance(5);
    EXPECT_TRUE(program_.waitForLog([&](const Json& e) { return e["call"] == last; }, since))
        << last;
  }

  std::size_t count(const std::string& call, std::int64_t since = 0) {
    std::size_t n = 0;
    for (const Json& entry : program_.logSince(since)) n += entry["call"] == call;
    return n;
  }

 private:
  harness::Program program_;
};

TEST(EscapeMonitorTest, DisarmedAtStartItListensToNothingUntilArmed) {
  EscapeMonitor monitor;
  EXPECT_TRUE(monitor.program().expectNoLine(0.3));
  EXPECT_EQ(monitor.count("createEventTap"), 0u);
  EXPECT_EQ(monitor.program().dump()["self"]["activationPolicy"], "accessory");

  monitor.arm();
  const Json taps = monitor.program().dump()["eventTaps"]["taps"];
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0]["location"], "session");
  EXPECT_EQ(taps[0]["placement"], "headInsert");
  EXPECT_EQ(taps[0]["options"], "listenOnly");
  EXPECT_EQ(taps[0]["mask"], 0x240140A);
  EXPECT_EQ(taps[0]["mode"], "common");

  // Arming again changes nothing and writes nothing.
  monitor.command("arm");
  EXPECT_TRUE(monitor.nothingBefore());
  EXPECT_EQ(monitor.count("createEventTap"), 1u);
}

TEST(EscapeMonitorTest, ReportsTheKillSwitchAndEveryOtherPhysicalInput) {
  EscapeMonitor monitor;
  monitor.arm();
  const struct {
    const char* name;
    Json human;
    Json event;
  } cases[] = {
      {"Escape", {{"type", "keyDown"}, {"keyCode", kEscape}}, kEscapeEvent},
      {"Escape with Caps Lock",
       {{"type", "keyDown"}, {"keyCode", kEscape}, {"flags", kCapsLock}},
       kEscapeEvent},
      {"Shift+Escape",
       {{"type", "keyDown"}, {"keyCode", kEscape}, {"flags", kShift}},
       keyboard(10)},
      {"Command+Escape",
       {{"type", "keyDown"}, {"keyCode", kEscape}, {"flags", kCommand}},
       keyboard(10)},
      {"a letter", {{"type", "keyDown"}, {"keyCode", 12}}, keyboard(10)},
      {"Shift pressed",
       {{"type", "flagsChanged"}, {"keyCode", kShiftKey}, {"flags", kShift}},
       keyboard(12, true)},
      {"Function released", {{"type", "flagsChanged"}, {"keyCode", 63}}, keyboard(12, true)},
      {"a flags change of another key",
       {{"type", "flagsChanged"}, {"keyCode", 64}},
       keyboard(12, false)},
      {"a click on the window under the overlay",
       {{"type", "leftMouseDown"}, {"x", 500}, {"y", 400}},
       pointer(1, true)},
      {"its top-left corner",
       {{"type", "rightMouseDown"}, {"x", 100}, {"y", 50}},
       pointer(3, true)},
      {"past its bottom-right edge",
       {{"type", "otherMouseDown"}, {"x", 1100}, {"y", 850}},
       pointer(25, false)},
      {"a scroll over the window",
       {{"type", "scrollWheel"}, {"x", 600}, {"y", 300}, {"deltaY", -3}},
       pointer(22, true)},
      {"a click on the desktop",
       {{"type", "leftMouseDown"}, {"x", 20}, {"y", 880}},
       pointer(1, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor.human(c.human);
    EXPECT_EQ(monitor.event(), c.event);
  }
}

TEST(EscapeMonitorTest, IgnoresWhatProgramsPostAndWhatItDoesNotWatch) {
  EscapeMonitor monitor;
  monitor.arm();
  const Json escape{{"type", "keyDown"}, {"keyCode", kEscape}};
  const struct {
    const char* name;
    const char* op;
    Json fields;
  } cases[] = {
      {"an Escape another program posted",
       "synthetic",
       {{"type", "keyDown"}, {"keyCode", kEscape}, {"sourcePid", 4242}, {"sourceState", 1}}},
      {"a tagged click",
       "synthetic",
       {{"type", "leftMouseDown"},
        {"x", 500},
        {"y", 400},
        {"sourcePid", 0},
        {"userData", 7},
        {"sourceState", 1}}},
      {"an Escape from the combined session state",
       "synthetic",
       {{"type", "keyDown"}, {"keyCode", kEscape}, {"sourcePid", 0}, {"sourceState", 0}}},
      {"a key release", "human", {{"type", "keyUp"}, {"keyCode", kEscape}}},
      {"a button release", "human", {{"type", "leftMouseUp"}, {"x", 500}, {"y", 400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t since = monitor.program().logSize();
    if (std::string(c.op) == "synthetic") {
      monitor.input(c.op, c.fields);
    } else {
      // Not in the mask: it never reaches the monitor's callback.
      Json command = c.fields;
      command["op"] = "human";
      EXPECT_EQ(monitor.program().control(command), (Json{{"ok", true}}));
    }
    EXPECT_TRUE(monitor.nothingBefore());
    EXPECT_EQ(monitor.count("eventTapCallback", since), std::string(c.op) == "human" ? 1u : 2u);
  }
  // The events passed on as they were: nothing was swallowed.
  EXPECT_EQ(monitor.count("eventSwallowed"), 0u);
}

TEST(EscapeMonitorTest, CommandsArmAndDisarmAndEndOfInputDisarms) {
  EscapeMonitor monitor;
  for (const char* line : {"arm now", "ARM", "Arm", "disarm x", "trigger"}) {
    monitor.command(line);
    EXPECT_EQ(monitor.event(), kUnknown) << line;
  }
  monitor.arm();
  monitor.command("disarm");
  EXPECT_EQ(monitor.event(), kDisarmed);
  // The tap is gone: a key press reaches nobody.
  EXPECT_EQ(monitor.count("invalidateEventTap"), 1u);
  EXPECT_EQ(monitor.program().control({{"op", "human"}, {"type", "keyDown"}, {"keyCode", kEscape}}),
            (Json{{"ok", true}}));
  monitor.command("disarm");  // already disarmed: nothing
  monitor.command("bogus");
  EXPECT_EQ(monitor.event(), kUnknown);

  // Re-arming installs a new tap and is ready again.
  monitor.arm();
  EXPECT_EQ(monitor.count("createEventTap"), 2u);
  monitor.program().closeStdin();
  EXPECT_EQ(monitor.event(), kDisarmed);
  EXPECT_TRUE(monitor.program().expectNoLine(0.2));
  EXPECT_FALSE(monitor.program().waitExit(0.2).has_value());  // it keeps running
}

TEST(EscapeMonitorTest, WithoutInputMonitoringItSaysSoOnceAndListensOnceGranted) {
  Json scenario = desktop();
  scenario["permissions"] = {{"inputMonitoring", "denied"}};
  EscapeMonitor monitor(scenario);
  monitor.arm({kInputMonitoringRequired, kArmed});
  monitor.check();
  monitor.check();
  EXPECT_TRUE(monitor.program().expectNoLine(0.2));
  EXPECT_EQ(monitor.count("createEventTap"), 0u);

  monitor.set("/permissions/inputMonitoring", "granted");
  monitor.check();
  EXPECT_EQ(monitor.event(), kReady);
  monitor.human({{"type", "keyDown"}, {"keyCode", kEscape}});
  EXPECT_EQ(monitor.event(), kEscapeEvent);

  // A live tap is left alone by the check; access revoked tears it down and says so once.
  monitor.check();
  EXPECT_EQ(monitor.count("createEventTap"), 1u);
  monitor.set("/permissions/inputMonitoring", "denied");
  monitor.check();
  EXPECT_EQ(monitor.event(), kInputMonitoringRequired);
  EXPECT_EQ(monitor.count("invalidateEventTap"), 1u);
  monitor.check();
  EXPECT_TRUE(monitor.program().expectNoLine(0.2));

  // Disarming and arming again clears what was said: the same failure is written again.
  monitor.command("disarm");
  EXPECT_EQ(monitor.event(), kDisarmed);
  monitor.arm({kInputMonitoringRequired, kArmed});
}

TEST(EscapeMonitorTest, AFailedInstallationIsRetriedByTheCheckAndReportedOncePerCode) {
  Json scenario = desktop();
  scenario["eventTaps"] = {{"creationFails", true}};
  EscapeMonitor monitor(scenario);
  monitor.arm({kCannotCreate, kArmed});
  monitor.check("createEventTap");
  // The other message of the same code is not written either.
  monitor.set("/eventTaps/creationFails", false);
  monitor.set("/eventTaps/runLoopSourceFails", true);
  monitor.check("createEventTapSource");
  EXPECT_TRUE(monitor.program().expectNoLine(0.2));
  monitor.set("/eventTaps/runLoopSourceFails", false);
  monitor.check();
  EXPECT_EQ(monitor.event(), kReady);
  // A success clears the memory: the attach failure is written after it.
  monitor.set("/eventTaps/runLoopSourceFails", true);
  monitor.program().control({{"op", "disableEventTaps"}, {"reason", "timeout"}});
  EXPECT_EQ(monitor.event(), kDisabled);
  EXPECT_EQ(monitor.event(), kCannotAttach);
}

TEST(EscapeMonitorTest, ADisabledTapIsReplacedAtOnceEveryTime) {
  EscapeMonitor monitor;
  monitor.arm();
  for (const char* reason : {"timeout", "userInput"}) {
    SCOPED_TRACE(reason);
    const std::int64_t since = monitor.program().logSize();
    EXPECT_EQ(monitor.program().control({{"op", "disableEventTaps"}, {"reason", reason}}),
              (Json{{"ok", true}}));
    EXPECT_EQ(monitor.event(), kDisabled);
    EXPECT_EQ(monitor.event(), kReady);
    EXPECT_EQ(monitor.count("invalidateEventTap", since), 1u);
    EXPECT_EQ(monitor.count("createEventTap", since), 1u);
    monitor.human({{"type", "keyDown"}, {"keyCode", kEscape}});
    EXPECT_EQ(monitor.event(), kEscapeEvent);
  }
  // Still armed throughout: no state event was written.
  EXPECT_TRUE(monitor.program().expectNoLine(0.2));
}

}  // namespace
}  // namespace tamsel_e2e

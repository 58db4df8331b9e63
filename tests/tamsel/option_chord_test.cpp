// The Option-key chord monitor end to end: its session tap, the chord from human flagsChanged
// events, the installation failures and their retry on the simulated clock, and a tap the system
// disables, through a driver that runs the monitor as watch mode does.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/harness/program.h"

namespace {

using common::Json;

constexpr std::int64_t kLeftOption = 58;
constexpr std::int64_t kRightOption = 61;
constexpr std::int64_t kShift = 56;
constexpr std::int64_t kCommand = 55;
constexpr std::uint64_t kAlternate = 0x80000;
constexpr std::uint64_t kLeftBit = 0x20;
constexpr std::uint64_t kRightBit = 0x40;
constexpr std::uint64_t kShiftBits = 0x20002;
constexpr std::uint64_t kCommandBits = 0x100008;
constexpr std::uint64_t kNonCoalesced = 0x100;  // set on every real event

const Json kInputMonitoringRequired{
    {"code", "input-monitoring-required"},
    {"message", "Input Monitoring permission is required to watch both Option keys."}};
const Json kCannotCreate{{"code", "event_tap_unavailable"},
                         {"message", "macOS could not create the passive Option-key listener."}};
const Json kCannotAttach{
    {"code", "event_tap_unavailable"},
    {"message", "macOS could not attach the Option-key listener to the run loop."}};

class ChordProbe {
 public:
  explicit ChordProbe(const Json& scenario = Json::object()) : program_(options(scenario)) {}

  harness::Program& program() { return program_; }

  void start() { program_.writeLine("start"); }

  Json event(double timeout = 10) {
    const std::optional<std::string> line = program_.readLine(timeout);
    if (!line) return Json{{"type", "<none>"}};
    return common::parseJsonDocument(*line).value_or(Json{{"type", "<unparsable>"}});
  }

  // One flagsChanged event through the session taps; returns once the monitor has handled it
  // (the record shows the next delivery only after a callback returned).
  void flags(std::int64_t keyCode, std::uint64_t flags) {
    const std::int64_t since = program_.logSize();
    command({{"op", "human"},
             {"type", "flagsChanged"},
             {"keyCode", keyCode},
             {"flags", flags | kNonCoalesced}});
    ASSERT_TRUE(program_.waitForLog(
        [&](const Json& e) { return e["call"] == "eventTapCallback" && e["keyCode"] == keyCode; },
        since));
  }

  // True when a chord was written by now; a Shift event, which changes nothing, is handled only
  // after every earlier one, so the answer is exact.
  bool chordWritten(std::uint64_t heldFlags) {
    flags(kShift, heldFlags);
    if (program_.nothingWaiting()) return false;  // the chord is written in the callback
    const std::optional<std::string> line = program_.readLine(0);
    EXPECT_EQ(common::parseJsonDocument(*line).value_or(Json()),
              (Json{{"type", "chord"}, {"mainThread", true}}));
    return true;
  }

  // True when the next two lines are the answers to two pings: nothing else was written before,
  // and every timer of the main run loop that was due by now has run (a pass of the loop runs
  // the blocks performed before it began, then the timers due; the second ping waits for the
  // pass after the first one's).
  bool onlyPongsAfterTheDueTimers() {
    for (int ping = 0; ping < 2; ++ping) {
      program_.writeLine("ping");
      const Json answer = event();
      EXPECT_EQ(answer, (Json{{"type", "pong"}})) << "ping " << ping;
      if (answer != Json{{"type", "pong"}}) return false;
    }
    return true;
  }

  // Moves the clock to the next retry and returns the record entries of that attempt.
  std::vector<Json> retry(const std::string& lastCall) {
    const std::int64_t since = program_.logSize();
    program_.advance(5);
    EXPECT_TRUE(program_.waitForLog([&](const Json& e) { return e["call"] == lastCall; }, since));
    return program_.logSince(since);
  }

  std::size_t count(const std::string& call, std::int64_t since = 0) {
    std::size_t n = 0;
    for (const Json& entry : program_.logSince(since)) n += entry["call"] == call;
    return n;
  }

  void set(const std::string& path, const Json& value) {
    command({{"op", "set"}, {"path", path}, {"value", value}});
  }

  void command(const Json& c) {
    const Json answer = program_.control(c);
    EXPECT_EQ(answer, (Json{{"ok", true}})) << c;
  }

 private:
  static harness::ProgramOptions options(const Json& scenario) {
    harness::ProgramOptions o;
    o.binary = "tamsel_chord_probe";
    o.scenario = scenario;
    return o;
  }

  harness::Program program_;
};

void expectFailure(const Json& event, const Json& failure) {
  EXPECT_EQ(event["type"], "error") << event;
  EXPECT_EQ(event["code"], failure["code"]) << event;
  EXPECT_EQ(event["message"], failure["message"]) << event;
  EXPECT_TRUE(event["capturedAt"].is_string()) << event;
  EXPECT_FALSE(event.contains("id")) << event;
  EXPECT_FALSE(event.contains("requestId")) << event;
}

TEST(OptionChordTest, InstallsOneListenOnlySessionTapAndIsReadyOnce) {
  ChordProbe probe;
  probe.start();
  EXPECT_EQ(probe.event(), (Json{{"type", "ready"}}));

  std::vector<Json> calls;
  for (const Json& entry : probe.program().logSince(0)) {
    if (entry["call"] == "listenEventAccessPreflight" || entry["call"] == "createEventTap" ||
        entry["call"] == "createEventTapSource" || entry["call"] == "addEventTapSource" ||
        entry["call"] == "enableEventTap") {
      Json call = entry;
      call.erase("seq");
      calls.push_back(call);
    }
  }
  EXPECT_EQ(Json(calls), Json::parse(R"([
    {"call":"listenEventAccessPreflight","granted":true},
    {"call":"createEventTap","location":"session","placement":"headInsert",
     "options":"listenOnly","mask":4096,"created":true,"tap":1},
    {"call":"createEventTapSource","tap":1,"order":0,"created":true},
    {"call":"addEventTapSource","tap":1,"mode":"common","added":true},
    {"call":"enableEventTap","tap":1,"enable":true}])"));

  // Installed for good: no retry, no second "ready", even after a tap is disabled.
  probe.program().advance(30);
  EXPECT_TRUE(probe.onlyPongsAfterTheDueTimers());
  EXPECT_EQ(probe.count("createEventTap"), 1u);
  probe.command({{"op", "disableEventTaps"}, {"reason", "timeout"}});
  EXPECT_EQ(probe.event()["code"], "event_tap_disabled");
  EXPECT_FALSE(probe.chordWritten(0));
  probe.program().advance(30);
  EXPECT_TRUE(probe.onlyPongsAfterTheDueTimers());
  EXPECT_EQ(probe.count("createEventTap"), 1u);
}

TEST(OptionChordTest, FiresOnceEachTimeBothOptionKeysBecomeHeld) {
  ChordProbe probe;
  probe.start();
  ASSERT_EQ(probe.event()["type"], "ready");

  struct Step {
    const char* what;
    std::int64_t keyCode;
    std::uint64_t flags;
    bool chord;
  };
  const std::uint64_t left = kAlternate | kLeftBit;
  const std::uint64_t right = kAlternate | kRightBit;
  const std::uint64_t both = kAlternate | kLeftBit | kRightBit;
  const Step steps[] = {
      {"left down", kLeftOption, left, false},
      {"right down: the chord", kRightOption, both, true},
      {"shift down while held", kShift, both | kShiftBits, false},
      {"shift up while held", kShift, both, false},
      {"command down while held", kCommand, both | kCommandBits, false},
      {"command up while held", kCommand, both, false},
      {"a repeat of both held", kRightOption, both, false},
      {"right up", kRightOption, left, false},
      {"right down again", kRightOption, both, true},
      {"left up", kLeftOption, right, false},
      {"left down again", kLeftOption, both, true},
      {"both up", kLeftOption, 0, false},
      {"right alone down", kRightOption, right, false},
      {"right alone up", kRightOption, 0, false},
      {"left alone down", kLeftOption, left, false},
      {"left alone up", kLeftOption, 0, false},
      {"right first", kRightOption, right, false},
      {"then left: the chord", kLeftOption, both, true},
      {"both bits without Alternate break it", kLeftOption, kLeftBit | kRightBit, false},
      {"both bits with Alternate again", kLeftOption, both, true},
      {"all up", kRightOption, 0, false},
      {"both bits on another key", kShift, both, false},
  };
  std::uint64_t held = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    probe.flags(step.keyCode, step.flags);
    held = step.flags;
    EXPECT_EQ(probe.chordWritten(held), step.chord);
  }
}

struct FailureRow {
  const char* name;
  Json scenario;
  const char* fix;  // the path that, set to its working value, lets the next retry succeed
  Json fixed;
  Json failure;
  const char* lastCall;  // the attempt's last platform call
};

class InstallFailureTest : public testing::TestWithParam<FailureRow> {};

TEST_P(InstallFailureTest, IsReportedOnceAndRetriedEveryFiveSecondsUntilItSucceeds) {
  const FailureRow& row = GetParam();
  ChordProbe probe(row.scenario);
  probe.start();
  expectFailure(probe.event(), row.failure);
  EXPECT_EQ(probe.count("listenEventAccessPreflight"), 1u);

  // No attempt before the interval has passed.
  const std::int64_t before = probe.program().logSize();
  probe.program().advance(4.9);
  EXPECT_TRUE(probe.onlyPongsAfterTheDueTimers());
  EXPECT_EQ(probe.count("listenEventAccessPreflight", before), 0u);
  probe.program().advance(0.1);
  ASSERT_TRUE(
      probe.program().waitForLog([&](const Json& e) { return e["call"] == row.lastCall; }, before));

  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::vector<Json> entries = probe.retry(row.lastCall);
    EXPECT_EQ(entries.front()["call"], "listenEventAccessPreflight");
  }
  if (std::string(row.lastCall) == "invalidateEventTap") {
    // Each tap whose source failed is discarded, none is kept.
    EXPECT_EQ(probe.count("createEventTap"), probe.count("invalidateEventTap"));
  }

  probe.set(row.fix, row.fixed);
  probe.retry("enableEventTap");
  // The failures in between wrote nothing: the next line is "ready".
  EXPECT_EQ(probe.event(), (Json{{"type", "ready"}}));
  const std::int64_t installed = probe.program().logSize();
  probe.program().advance(20);
  EXPECT_TRUE(probe.onlyPongsAfterTheDueTimers());
  EXPECT_EQ(probe.count("listenEventAccessPreflight", installed), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallFailureTest,
    testing::Values(FailureRow{"InputMonitoringDenied",
                               {{"permissions", {{"inputMonitoring", "denied"}}}},
                               "/permissions/inputMonitoring",
                               "granted",
                               kInputMonitoringRequired,
                               "listenEventAccessPreflight"},
                    FailureRow{"TapCreationFails",
                               {{"eventTaps", {{"creationFails", true}}}},
                               "/eventTaps/creationFails",
                               false,
                               kCannotCreate,
                               "createEventTap"},
                    FailureRow{"RunLoopSourceFails",
                               {{"eventTaps", {{"runLoopSourceFails", true}}}},
                               "/eventTaps/runLoopSourceFails",
                               false,
                               kCannotAttach,
                               "invalidateEventTap"}),
    [](const testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

TEST(OptionChordTest, WritesAFailureOnlyWhenItsCodeDiffersFromTheLastOneWritten) {
  ChordProbe probe(Json{{"permissions", {{"inputMonitoring", "denied"}}}});
  probe.start();
  expectFailure(probe.event(), kInputMonitoringRequired);

  // Chords pressed before the tap exists go nowhere.
  probe.command({{"op", "human"},
                 {"type", "flagsChanged"},
                 {"keyCode", kRightOption},
                 {"flags", kAlternate | kLeftBit | kRightBit}});
  probe.retry("listenEventAccessPreflight");

  probe.set("/permissions/inputMonitoring", "granted");
  probe.set("/eventTaps/creationFails", true);
  probe.retry("createEventTap");
  expectFailure(probe.event(), kCannotCreate);

  // The other message of the same code is not written.
  probe.set("/eventTaps/creationFails", false);
  probe.set("/eventTaps/runLoopSourceFails", true);
  probe.retry("invalidateEventTap");

  // Back to the first code: written again.
  probe.set("/permissions/inputMonitoring", "denied");
  probe.retry("listenEventAccessPreflight");
  expectFailure(probe.event(), kInputMonitoringRequired);

  probe.set("/permissions/inputMonitoring", "granted");
  probe.set("/eventTaps/runLoopSourceFails", false);
  probe.retry("enableEventTap");
  EXPECT_EQ(probe.event(), (Json{{"type", "ready"}}));
  EXPECT_EQ(probe.count("eventTapCallback"), 0u);

  // Installed late, the tap works like one installed at start.
  probe.flags(kLeftOption, kAlternate | kLeftBit);
  probe.flags(kRightOption, kAlternate | kLeftBit | kRightBit);
  EXPECT_TRUE(probe.chordWritten(kAlternate | kLeftBit | kRightBit));
}

TEST(OptionChordTest, ReEnablesADisabledTapInPlaceAndReportsEveryTime) {
  ChordProbe probe;
  probe.start();
  ASSERT_EQ(probe.event()["type"], "ready");
  const std::uint64_t both = kAlternate | kLeftBit | kRightBit;
  probe.flags(kLeftOption, kAlternate | kLeftBit);
  probe.flags(kRightOption, both);
  ASSERT_TRUE(probe.chordWritten(both));

  for (const char* reason : {"timeout", "userInput"}) {
    SCOPED_TRACE(reason);
    const std::int64_t since = probe.program().logSize();
    probe.command({{"op", "disableEventTaps"}, {"reason", reason}});
    const Json disabled = probe.event();
    expectFailure(disabled, Json{{"code", "event_tap_disabled"},
                                 {"message",
                                  "macOS disabled the Option-key listener; the helper re-enabled "
                                  "it."}});
    const auto enabled = probe.program().waitForLog(
        [](const Json& e) { return e["call"] == "enableEventTap"; }, since);
    ASSERT_TRUE(enabled);
    EXPECT_EQ((*enabled)["tap"], 1);
    EXPECT_EQ((*enabled)["enable"], true);
    const Json taps = probe.program().dump()["eventTaps"]["taps"];
    ASSERT_EQ(taps.size(), 1u);  // the same tap, not a new one
    EXPECT_EQ(taps[0]["enabled"], true);

    // The latched chord was reset: both keys still held fire again on the next Option event.
    probe.flags(kRightOption, both);
    EXPECT_TRUE(probe.chordWritten(both));
  }
  EXPECT_EQ(probe.count("createEventTap"), 1u);
}

}  // namespace

// Sessions end to end: opening on an exact window, every admission and binding refusal, the
// session cap, the three stops with their events, broken bindings and idle expiry.

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const Json kNotes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};

Json openOn(const Json& target) { return Json{{"method", "session.open"}, {"target", target}}; }

Json withTarget(std::string_view key, const Json& value) {
  Json target = kNotes;
  target[std::string(key)] = value;
  return target;
}

// Opens a session of the thread on the target and returns its id ("" when refused).
std::string open(harness::Program& drevon, std::string_view thread, const Json& target = kNotes) {
  drevon.writeLine(request("open", thread, openOn(target)));
  const std::string line = drevon.readLine().value_or("");
  const Json reply = Json::parse(line, nullptr, false);
  const Json* result = reply.is_object() ? &reply["response"]["result"] : nullptr;
  EXPECT_TRUE(result && result->is_object()) << line;
  if (!result || !result->is_object()) return "";
  const std::string id = (*result)["sessionId"].get<std::string>();
  EXPECT_EQ(line, resultReply("open", "session.open",
                              "{\"sessionId\":\"" + id +
                                  "\",\"target\":{\"bundleId\":\"com.example.notes\",\"pid\":" +
                                  std::to_string(target["pid"].get<int>()) +
                                  ",\"windowId\":" + std::to_string(target["windowId"].get<int>()) +
                                  "},\"threadId\":\"" + std::string(thread) + "\"}"));
  return id;
}

std::string stoppedEvent(const std::string& id) {
  return "{\"event\":{\"sessionId\":\"" + id + "\",\"type\":\"stopped\"}}";
}

Json observeOf(const std::string& id) {
  return Json{{"method", "session.observe"}, {"sessionId", id}};
}

// True when the line answers the observation "o" of the session with a snapshot of it.
bool observed(const std::optional<std::string>& line, const std::string& session) {
  const Json reply = Json::parse(line.value_or(""), nullptr, false);
  if (!reply.is_object() || reply.value("id", "") != "o") return false;
  const Json& result = reply["response"]["result"];
  return result.is_object() && result.value("sessionId", "") == session &&
         result.contains("snapshotId");
}

// The default Notes tree with its one window replaced by the given AX windows.
Json notesWithWindows(const std::vector<Json>& windows) {
  return Json{{"apps",
               {{{"pid", 4242},
                 {"bundleId", "com.example.notes"},
                 {"name", "Notes"},
                 {"bundlePath", "/Applications/Notes.app"},
                 {"ui", {{"id", "notes"}, {"role", "AXApplication"}, {"children", Json(windows)}}}},
                {{"pid", 4343},
                 {"bundleId", "com.example.browser"},
                 {"name", "Browser"},
                 {"bundlePath", "/Applications/Browser.app"}}}}};
}

Json axWindow(const Json& extra) {
  Json window{{"role", "AXWindow"},
              {"title", "Todo"},
              {"frame", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}}};
  for (const auto& [key, value] : extra.items()) window[key] = value;
  return window;
}

TEST(SessionsTest, OpensOnTheDefaultNotesWindowAndMatchesItsAccessibilityWindow) {
  harness::Program drevon;
  const std::int64_t since = drevon.logSize();
  const std::string id = open(drevon, "t");
  ASSERT_EQ(id.size(), 36u);
  for (char c : id) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << id;
  // The application and its window were each bounded to 0.4 s before they were read.
  bool application = false;
  bool window = false;
  for (const Json& entry : drevon.logSince(since)) {
    if (entry["call"] != "setMessagingTimeout") continue;
    EXPECT_EQ(entry["seconds"], 0.4);
    application = application || entry.value("element", "") == "notes";
    window = window || entry.value("element", "") == "todo";
  }
  EXPECT_TRUE(application && window);
  drevon.writeLine(request("o", "t", observeOf(id)));
  EXPECT_TRUE(observed(drevon.readLine(), id));
}

struct Refusal {
  std::string name;
  std::optional<Json> scenario;
  Json target;
  std::string code;
  std::string message;
  std::function<void(harness::Program&)> before = nullptr;
};

TEST(SessionsTest, EachAdmissionAndBindingRefusalHasItsMessage) {
  const std::string unavailable = "target-unavailable";
  const std::string changed = "Process start\\/executable identity changed";
  const std::string noWindow = "Bound exact CGWindow metadata unavailable";
  std::vector<Json> manyWindows;
  for (int i = 0; i < 101; ++i) manyWindows.push_back(axWindow({{"windowNumber", 1000 + i}}));
  const std::vector<Refusal> cases{
      {"another user's app", Json{{"processes", {{{"pid", 4242}, {"uid", ::geteuid() + 1}}}}},
       kNotes, unavailable, "Requested application is outside this helper's user scope"},
      {"wrong bundle id", std::nullopt, withTarget("bundleId", "com.example.browser"), unavailable,
       "Requested process identity is unavailable"},
      {"no process", std::nullopt, withTarget("pid", 5151), unavailable,
       "Process start identity is unavailable"},
      {"unreadable process", Json{{"processes", {{{"pid", 4242}, {"readable", false}}}}}, kNotes,
       unavailable, "Process start identity is unavailable"},
      {"window of another pid", std::nullopt, withTarget("windowId", 88), unavailable, noWindow},
      {"window gone", std::nullopt, kNotes, unavailable, noWindow,
       [](harness::Program& p) {
         p.control({{"op", "closeWindow"}, {"id", 77}});
       }},
      {"process replaced during admission", std::nullopt, kNotes, unavailable, changed,
       [](harness::Program& p) {
         p.hook({{"call", "processBsdInfo"}, {"pid", 4242}, {"nth", 2}},
                {{{"op", "replaceProcess"}, {"pid", 4242}}});
       }},
      {"application terminated during admission", std::nullopt, kNotes, unavailable,
       "Requested application has terminated",
       [](harness::Program& p) {
         p.hook({{"call", "isTerminated"}, {"pid", 4242}},
                {{{"op", "set"}, {"path", "/apps/4242/terminated"}, {"value", true}}});
       }},
      {"bundle id never shown within 100 ms",
       Json{{"apps", {{{"pid", 4242}, {"bundleId", nullptr}}}}}, kNotes, unavailable,
       "Requested process identity is unavailable",
       [](harness::Program& p) {
         p.hook({{"call", "bundleIdentifier"}, {"pid", 4242}, {"nth", 3}},
                {{{"op", "advance"}, {"seconds", 0.1}}});
       }},
      {"trust missing", Json{{"permissions", {{"accessibility", "denied"}}}}, kNotes,
       "permission-denied", "Accessibility permission is required"},
      {"more than 100 AX windows", notesWithWindows(manyWindows), kNotes, "unsupported",
       "Too many AX windows to match safely"},
      {"AX windows unreadable",
       Json{{"apps",
             {{{"pid", 4242},
               {"ui", {{"role", "AXApplication"}, {"errors", {{"AXWindows", -25204}}}}}}}}},
       kNotes, unavailable, "AX window enumeration unavailable (-25204)"},
      {"AX windows not elements",
       Json{{"apps",
             {{{"pid", 4242},
               {"ui", {{"role", "AXApplication"}, {"attributes", {{"AXWindows", {"x"}}}}}}}}}},
       kNotes, unavailable, "AX window enumeration unavailable (0)"},
      {"two AX windows with the number",
       notesWithWindows({axWindow({{"windowNumber", 77}}), axWindow({{"windowNumber", 77}})}),
       kNotes, unavailable, "Ambiguous AX window number"},
      // Alike in frame and title, but it names another window.
      {"AX window of another number", notesWithWindows({axWindow({{"windowNumber", 78}})}), kNotes,
       unavailable, "AX window match count 0 from 1 candidates"},
      {"frame off by 2 points",
       notesWithWindows(
           {axWindow({{"frame", {{"x", 102}, {"y", 50}, {"width", 1000}, {"height", 800}}}})}),
       kNotes, unavailable, "AX window match count 0 from 1 candidates"},
      {"title differs", notesWithWindows({axWindow({{"title", "Other"}})}), kNotes, unavailable,
       "AX window match count 0 from 1 candidates"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ProgramOptions options;
    options.scenario = c.scenario;
    harness::Program drevon(options);
    if (c.before) c.before(drevon);
    drevon.writeLine(request("open", "t", openOn(c.target)));
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("open", "session.open", c.code, c.message));
    // Nothing was listed: the thread's stop finds no session.
    drevon.writeLine(call("stop", "t", "stop"));
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
  }
}

TEST(SessionsTest, OwnPidIsRefusedBeforeAdmission) {
  harness::Program drevon;
  const std::int64_t since = drevon.logSize();
  drevon.writeLine(request("open", "t", openOn(withTarget("pid", drevon.pid()))));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("open", "session.open", "target-unavailable",
                       "Requested process identity is unavailable"));
  for (const Json& entry : drevon.logSince(since)) EXPECT_NE(entry["call"], "processBsdInfo");
}

TEST(SessionsTest, AdmissionWaitsForABundleIdAndMatchesAWindowByFrameAndTitle) {
  // No window reports a number; the one within 1.9 points with the title is the bound one.
  Json scenario = notesWithWindows(
      {axWindow({{"title", "Other"}}),
       axWindow({{"frame", {{"x", 101.9}, {"y", 48.1}, {"width", 1001.9}, {"height", 800}}}})});
  scenario["apps"][0]["bundleId"] = nullptr;
  harness::ProgramOptions options;
  options.scenario = scenario;
  harness::Program drevon(options);
  drevon.hook({{"call", "bundleIdentifier"}, {"pid", 4242}, {"nth", 3}},
              {{{"op", "set"}, {"path", "/apps/4242/bundleId"}, {"value", "com.example.notes"}}});
  EXPECT_FALSE(open(drevon, "t").empty());
}

TEST(SessionsTest, AnUntitledWindowMatchesOnItsFrameAlone) {
  Json scenario = notesWithWindows({axWindow({{"title", "Anything"}})});
  scenario["windows"] = {{{"id", 77}, {"pid", 4242}, {"title", nullptr}}};
  harness::ProgramOptions options;
  options.scenario = scenario;
  harness::Program drevon(options);
  EXPECT_FALSE(open(drevon, "t").empty());
}

TEST(SessionsTest, AWindowsReadPastTheMessagingTimeoutFails) {
  Json scenario = notesWithWindows({axWindow({{"windowNumber", 77}})});
  scenario["apps"][0]["ui"]["delays"] = {{"AXWindows", 0.5}};
  harness::ProgramOptions options;
  options.scenario = scenario;
  harness::Program drevon(options);
  drevon.writeLine(request("open", "t", openOn(kNotes)));
  ASSERT_TRUE(drevon.waitForLog([](const Json& e) {
    return e["call"] == "copyAttributeValue" && e.value("timedOut", false);
  }));
  drevon.advance(0.4);
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("open", "session.open", "target-unavailable",
                       "AX window enumeration unavailable (-25204)"));
}

// A stop of the thread while its open waits in the given call: during admission the open sees
// its cancellation predicate turn true, once the session exists it is not listed.
TEST(SessionsTest, StopOfTheThreadWhileItOpensStopsTheOpening) {
  const struct {
    Json when;
    const char* message;
  } cases[] = {
      {{{"call", "runningApplication"}, {"pid", 4242}}, "Thread computer work was stopped"},
      {{{"call", "copyAttributeValue"}, {"element", "notes"}}, "Session opening was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    harness::Program drevon;
    const std::int64_t hook = drevon.hook(c.when, Json::array(), 5);
    drevon.writeLine(request("open", "t", openOn(kNotes)));
    ASSERT_TRUE(
        drevon.waitForLog([&](const Json& e) { return e["call"] == "hook" && e["hook"] == hook; }));
    drevon.writeLine(call("stop", "t", "stop"));
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
    drevon.advance(5);
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("open", "session.open", "cancelled", c.message));
    EXPECT_TRUE(nothingBeforeStatus(drevon));
  }
}

TEST(SessionsTest, AtMostAHundredSessionsAreOpenAcrossThreads) {
  harness::Program drevon;
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.push_back(open(drevon, "thread-" + std::to_string(i % 7)));
  drevon.writeLine(request("full", "another", openOn(kNotes)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("full", "session.open", "unsupported",
                       "Close an existing session before opening another"));
  drevon.writeLine(
      request("close", "thread-3", Json{{"method", "session.close"}, {"sessionId", ids[3]}}));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("close", "session.close", "{\"closed\":true}"));
  EXPECT_TRUE(nothingBeforeStatus(drevon));  // closing writes no event
  EXPECT_FALSE(open(drevon, "another").empty());
}

TEST(SessionsTest, StopsWriteTheirEventsBeforeTheirReply) {
  harness::Program drevon;
  const std::string a = open(drevon, "t");
  const std::string b = open(drevon, "t");
  const std::string c = open(drevon, "u");

  // Another thread cannot stop t's session.
  drevon.writeLine(request("foreign", "u", Json{{"method", "stop"}, {"sessionId", a}}));
  EXPECT_EQ(drevon.readLine().value_or(""), errorReply("foreign", "stop", "unauthorized-session",
                                                       "Unknown session for this thread"));

  drevon.writeLine(request("one", "t", Json{{"method", "stop"}, {"sessionId", a}}));
  EXPECT_EQ(drevon.readLine().value_or(""), stoppedEvent(a));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("one", "stop", "{\"stoppedSessionIds\":[\"" + a + "\"]}"));

  drevon.writeLine(call("all", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""), stoppedEvent(b));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("all", "stop", "{\"stoppedSessionIds\":[\"" + b + "\"]}"));

  // u's session goes on, and t's queued session work after its stop runs again.
  drevon.writeLine(request("o", "u", observeOf(c)));
  EXPECT_TRUE(observed(drevon.readLine(), c));
  drevon.writeLine(request("o", "t", observeOf(b)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "unauthorized-session",
                       "Unknown session for this thread"));
}

struct Break {
  std::string name;
  Json command;
  std::string message;
};

TEST(SessionsTest, ABrokenBindingAnswersOnceThenTheSessionIsStoppedUntilRemoved) {
  const std::vector<Break> breaks{
      {"process replaced",
       {{"op", "replaceProcess"}, {"pid", 4242}},
       "Bound running-app metadata reports termination"},
      {"bundle changed",
       {{"op", "set"}, {"path", "/apps/4242/bundleId"}, {"value", "x.y"}},
       "Bound app bundle identity unavailable or changed"},
      {"identity unreadable",
       {{"op", "set"}, {"path", "/processes/4242/readable"}, {"value", false}},
       "Bound process start\\/executable metadata unavailable"},
      {"start time changed",
       {{"op", "set"}, {"path", "/processes/4242/startTime"}, {"value", 1765000009.5}},
       "Bound process start\\/executable identity changed"},
      {"executable changed",
       {{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", "/bin/other"}},
       "Bound process start\\/executable identity changed"},
      {"window closed",
       {{"op", "closeWindow"}, {"id", 77}},
       "Bound exact CGWindow metadata unavailable"},
      {"window on another layer",
       {{"op", "set"}, {"path", "/windows/77/layer"}, {"value", 3}},
       "Bound exact CGWindow metadata unavailable"},
      {"window resized to nothing",
       {{"op", "set"}, {"path", "/windows/77/bounds/width"}, {"value", 0}},
       "Bound exact CGWindow metadata unavailable"},
  };
  for (const Break& b : breaks) {
    SCOPED_TRACE(b.name);
    harness::Program drevon;
    // The overlay's live preview re-proves the binding on its own frames and would race this
    // observation to the cancellation.
    drevon.control({{"op", "set"}, {"path", "/permissions/screenRecording"}, {"value", "denied"}});
    const std::string id = open(drevon, "t");
    EXPECT_EQ(drevon.control(b.command)["ok"], true);
    drevon.writeLine(request("o", "t", observeOf(id)));
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("o", "session.observe", "target-unavailable", b.message));
    drevon.writeLine(request("o", "t", observeOf(id)));
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("o", "session.observe", "cancelled", "Session stopped"));
    // Still listed: a stop naming it removes it, without an event.
    drevon.writeLine(request("stop", "t", Json{{"method", "stop"}, {"sessionId", id}}));
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("stop", "stop", "{\"stoppedSessionIds\":[\"" + id + "\"]}"));
    drevon.writeLine(request("stop", "t", Json{{"method", "stop"}, {"sessionId", id}}));
    EXPECT_EQ(drevon.readLine().value_or(""), errorReply("stop", "stop", "unauthorized-session",
                                                         "Unknown session for this thread"));
  }
}

TEST(SessionsTest, AWindowOffScreenIsStillBound) {
  harness::Program drevon;
  const std::string id = open(drevon, "t");
  drevon.control({{"op", "set"}, {"path", "/windows/77/onScreen"}, {"value", false}});
  drevon.writeLine(request("o", "t", observeOf(id)));
  EXPECT_TRUE(observed(drevon.readLine(), id));
}

TEST(SessionsTest, ASessionIdleForMoreThan1800SecondsExpires) {
  harness::Program drevon;
  const std::string kept = open(drevon, "t");
  const std::string idle = open(drevon, "t");
  drevon.advance(1799);
  drevon.writeLine(request("o", "t", observeOf(kept)));  // used: its idle time starts again
  EXPECT_TRUE(observed(drevon.readLine(), kept));
  drevon.advance(2);
  drevon.writeLine(request("o", "t", observeOf(idle)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "target-unavailable", "Session expired"));
  drevon.writeLine(request("o", "t", observeOf(idle)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "cancelled", "Session stopped"));
  drevon.writeLine(request("o", "t", observeOf(kept)));
  EXPECT_TRUE(observed(drevon.readLine(), kept));
  // The expired session stays listed until its thread is stopped, which reports it too.
  drevon.writeLine(call("all", "t", "stop"));
  std::vector<std::string> events{drevon.readLine().value_or(""), drevon.readLine().value_or("")};
  std::sort(events.begin(), events.end());
  std::vector<std::string> expected{stoppedEvent(kept), stoppedEvent(idle)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(drevon.readLine().value_or("").starts_with(
      "{\"id\":\"all\",\"response\":{\"method\":\"stop\",\"result\":{\"stoppedSessionIds\":[\""));
}

}  // namespace
}  // namespace drevon_e2e

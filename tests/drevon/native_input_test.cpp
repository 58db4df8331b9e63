// Native input end to end: with synthetic input enabled, clicks, scrolls, typing and key presses
// reach the bound Notes window in the background as events posted to its process alone, between
// the own seed and the deactivation, while Browser keeps the foreground and the key focus. Each
// refusal of an operation's own keys posts nothing; a target that never goes locally inactive
// is quarantined until it does; a stop mid-way leaves every key-down with its key-up.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/native_agent.h"

namespace drevon_e2e {
namespace {

TEST(NativeInputTest, TypingReachesTheBackgroundFieldInChunksBetweenTheSeedAndTheDeactivation) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  const std::string text = "abcdefghijklmnopqrstu";  // 21 units: chunks of 20 and 1
  EXPECT_EQ(agent.perform(
                Json{{"type", "type"}, {"target", agent.element("AXTextField")}, {"text", text}}),
            resultReply("p", "session.perform", kAcknowledgement));

  const std::vector<Json> posted = agent.postedToNotes(since);
  ASSERT_GE(posted.size(), 6u);
  // The own seed (application activated) first, the deactivation last.
  EXPECT_EQ(posted.front().value("type", 0), 13);
  EXPECT_EQ(field(posted.front(), 83), 1);
  EXPECT_EQ(posted.back().value("type", 0), 13);
  EXPECT_EQ(field(posted.back(), 83), 2);
  const std::vector<Json> keys = agentEvents(posted);
  ASSERT_EQ(keys.size(), 4u);
  const std::vector<std::pair<int, std::string>> expected = {
      {10, text.substr(0, 20)}, {11, text.substr(0, 20)}, {10, "u"}, {11, "u"}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].value("type", 0), expected[i].first);
    EXPECT_EQ(keys[i].value("unicode", ""), expected[i].second);
    EXPECT_EQ(field(keys[i], 9), 0);
    expectStampedForTheWindow(keys[i]);
  }
  // Nothing went into the session's stream, and the human kept the screen and the keyboard.
  EXPECT_TRUE(agent.calls("postEvent", since).empty());
  EXPECT_TRUE(agent.calls("activate", since).empty());
  EXPECT_EQ(agent.drevon.dump()["foreground"], (Json{{"pid", 4343}, {"keyFocusPid", 4343}}));
  EXPECT_EQ(agent.calls("SLSDisableUpdate", since).size(), 1u);
  EXPECT_EQ(agent.calls("SLSReenableUpdate", since).size(), 1u);
  // The activation scope opened once and was restored cleanly (its clean-up reports again each
  // time it is asked to finish).
  std::vector<Json> restored;
  int started = 0;
  for (const Json& line : agent.diagnostics()) {
    if (line["phase"] == "scope-started") ++started;
    if (line["phase"] == "scope-restored") restored.push_back(line);
  }
  EXPECT_EQ(started, 1);
  ASSERT_FALSE(restored.empty());
  EXPECT_EQ(restored.front().value("loopEnded", false), true);
  EXPECT_EQ(restored.front().value("foregroundClean", false), true);
  // The application took the text at its caret.
  agent.observe();
  EXPECT_EQ(agent.valueOf("AXTextField"), "hello" + text);
}

TEST(NativeInputTest, ARightDoubleClickIsTwoPairsInWindowLocalCoordinates) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(Json{{"type", "click"},
                               {"target", {{"kind", "point"}, {"x", 100}, {"y", 80}}},
                               {"button", "right"},
                               {"count", 2}}),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> clicks = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(clicks.size(), 4u);
  const std::vector<std::pair<int, int>> expected = {{3, 1}, {4, 1}, {3, 2}, {4, 2}};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].value("type", 0), expected[i].first);
    EXPECT_EQ(field(clicks[i], 1), expected[i].second);
    EXPECT_EQ(field(clicks[i], 3), 1);
    EXPECT_EQ(clicks[i]["location"], (Json{{"x", 200}, {"y", 130}}));
    EXPECT_EQ(clicks[i]["windowLocation"], (Json{{"x", 100}, {"y", 80}}));
    expectStampedForTheWindow(clicks[i]);
  }
  // Both presses hit the field under the point.
  const std::vector<Json> hits = agent.calls("elementHit", since);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].value("element", ""), "field");
  EXPECT_EQ(hits[1].value("clickState", 0), 2);
}

TEST(NativeInputTest, AFractionalScrollIsOnePixelScrollOfWholeDeltas) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(Json{{"type", "scroll"},
                               {"target", {{"kind", "point"}, {"x", 500}, {"y", 400}}},
                               {"deltaX", 2.7},
                               {"deltaY", -3.9}}),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> scrolls = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(scrolls.size(), 1u);
  const Json& scroll = scrolls[0];
  EXPECT_EQ(scroll.value("type", 0), 22);
  EXPECT_EQ(field(scroll, 88), 1) << "pixel units";
  EXPECT_EQ(field(scroll, 96), -3);
  EXPECT_EQ(field(scroll, 97), 2);
  EXPECT_EQ(scroll["windowLocation"], (Json{{"x", 500}, {"y", 400}}));
  expectStampedForTheWindow(scroll);
}

TEST(NativeInputTest, AKeyWithModifiersGoesToTheApplicationsFocusedElement) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(Json{{"type", "pressKey"},
                               {"target", {{"kind", "point"}, {"x", 10}, {"y", 10}}},
                               {"key", "Tab"},
                               {"modifiers", {"command", "shift"}}}),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> keys = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].value("type", 0), 10);
  EXPECT_EQ(keys[1].value("type", 0), 11);
  for (const Json& key : keys) {
    EXPECT_EQ(field(key, 9), 48);
    EXPECT_EQ(key.value("flags", 0), 0x120000);
    EXPECT_FALSE(key.contains("unicode"));
    expectStampedForTheWindow(key);
  }
}

TEST(NativeInputTest, EveryRefusalOfAnOperationsOwnKeysPostsNothing) {
  const Json point{{"kind", "point"}, {"x", 10}, {"y", 10}};
  struct Case {
    const char* name;
    std::function<Json(const Agent&)> action;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a lower-case key name",
       [point](const Agent&) {
         return Json{{"type", "pressKey"}, {"target", point}, {"key", "enter"}};
       },
       "unsupported", "Unsupported key; use type for Unicode text"},
      {"a character beyond ASCII",
       [point](const Agent&) {
         return Json{{"type", "pressKey"}, {"target", point}, {"key", "é"}};
       },
       "unsupported", "Unsupported key; use type for Unicode text"},
      {"an unknown modifier",
       [point](const Agent&) {
         return Json{
             {"type", "pressKey"}, {"target", point}, {"key", "Tab"}, {"modifiers", {"alt"}}};
       },
       "invalid-request", "Unsupported key modifier"},
      {"five modifiers",
       [point](const Agent&) {
         return Json{{"type", "pressKey"},
                     {"target", point},
                     {"key", "Tab"},
                     {"modifiers", {"shift", "shift", "shift", "shift", "shift"}}};
       },
       "invalid-request", "Unsupported key modifier"},
      {"Command-V",
       [point](const Agent&) {
         return Json{
             {"type", "pressKey"}, {"target", point}, {"key", "V"}, {"modifiers", {"command"}}};
       },
       "unsupported", "Clipboard shortcuts require the separate guarded clipboard operation"},
      {"a key for a button that is not the application's focus",
       [](const Agent& a) {
         return Json{{"type", "pressKey"}, {"target", a.element("AXButton")}, {"key", "Space"}};
       },
       "unsupported", kKeyboardRefused},
      {"typing at a point",
       [point](const Agent&) {
         return Json{{"type", "type"}, {"target", point}, {"text", "x"}};
       },
       "unsupported", "Unicode typing requires a fresh editable element reference"},
      {"typing nothing",
       [](const Agent& a) {
         return Json{{"type", "type"}, {"target", a.element("AXTextField")}, {"text", ""}};
       },
       "invalid-request", "Text must not be empty"},
      {"an unknown button",
       [point](const Agent&) {
         return Json{{"type", "click"}, {"target", point}, {"button", "Left"}};
       },
       "invalid-request", "Unknown mouse button"},
      {"a boolean delta",
       [point](const Agent&) {
         return Json{{"type", "scroll"}, {"target", point}, {"deltaX", true}, {"deltaY", 1}};
       },
       "invalid-request", "Invalid numeric field: deltaX"},
      {"a drag without its end",
       [point](const Agent&) {
         return Json{{"type", "drag"}, {"from", point}};
       },
       "invalid-request", "Invalid object field: to"},
      {"a drag of no time",
       [point](const Agent&) {
         return Json{{"type", "drag"}, {"from", point}, {"to", point}, {"durationMs", 0}};
       },
       "invalid-request", "Invalid numeric field: durationMs"},
  };
  Agent agent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent.observe();
    const std::int64_t since = agent.drevon.logSize();
    EXPECT_EQ(agent.perform(c.action(agent)), agent.refusal(c.code, c.message));
    EXPECT_TRUE(agent.postedToNotes(since).empty());
  }
  // Without the window-local location call nothing is tried at all.
  Json scenario = desktop();
  scenario["missingFunctions"] = {"CGEventSetWindowLocation"};
  Agent without(scenario);
  const std::int64_t since = without.drevon.logSize();
  EXPECT_EQ(
      without.perform(Json{{"type", "click"}, {"target", point}, {"count", 1}}),
      without.refusal("unsupported", "Window-local input is unavailable on this macOS version"));
  EXPECT_TRUE(without.postedToNotes(since).empty());
}

TEST(NativeInputTest, ADragPressesMovesInStepsAndReleasesAtItsEnd) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(Json{{"type", "drag"},
                               {"from", {{"kind", "point"}, {"x", 100}, {"y", 100}}},
                               {"to", {{"kind", "point"}, {"x", 140}, {"y", 60}}},
                               {"durationMs", 40}}),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> drag = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(drag.size(), 6u);
  const std::vector<std::tuple<int, double, double>> expected = {
      {1, 100, 100}, {6, 110, 90}, {6, 120, 80}, {6, 130, 70}, {6, 140, 60}, {2, 140, 60}};
  for (std::size_t i = 0; i < drag.size(); ++i) {
    EXPECT_EQ(drag[i].value("type", 0), std::get<0>(expected[i]));
    EXPECT_EQ(drag[i]["windowLocation"],
              (Json{{"x", std::get<1>(expected[i])}, {"y", std::get<2>(expected[i])}}));
    EXPECT_EQ(field(drag[i], 1), 1);
  }
}

// A stop between the key-down and the key-up of a long text's second chunk: the key-up still
// goes out, and the text ends there.
TEST(NativeInputTest, AStopWhileTypingLeavesEveryKeyDownWithItsKeyUp) {
  Agent agent;
  const std::vector<Json> keys =
      agentEvents(stopAfterPosting(agent, 4, "processBsdInfo",
                                   Json{{"type", "type"},
                                        {"target", agent.element("AXTextField")},
                                        {"text", std::string(4000, 'x')}}));
  ASSERT_EQ(keys.size(), 4u);
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    EXPECT_EQ(keys[i].value("type", 0), 10);
    EXPECT_EQ(keys[i + 1].value("type", 0), 11);
    EXPECT_EQ(keys[i]["unicode"], keys[i + 1]["unicode"]);
  }
}

// The window moves as the first press goes out: the check after it fails, and the button is
// still released before the failure is answered.
TEST(NativeInputTest, ACheckFailingRightAfterAPressStillReleasesTheButton) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  agent.drevon.hook(Json{{"call", "postEventToPid"}, {"pid", 4242}, {"nth", 2}},
                    Json::array({setCommand("/windows/77/bounds/x", 150)}));
  EXPECT_EQ(agent.perform(Json{{"type", "click"},
                               {"target", {{"kind", "point"}, {"x", 100}, {"y", 80}}},
                               {"button", "middle"},
                               {"count", 3}}),
            agent.refusal("target-unavailable", "Window moved or resized during the operation"));
  const std::vector<Json> clicks = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].value("type", 0), 25);
  EXPECT_EQ(clicks[1].value("type", 0), 26);
  EXPECT_EQ(field(clicks[1], 1), 1);
}

// Notes never reports itself locally inactive: the deactivation cannot be proved.
Json sticky() { return desktop(Json{{"reaction", "sticky"}}); }

TEST(NativeInputTest, ATargetThatStaysFrontmostIsQuarantinedUntilItGoesInactive) {
  Agent agent(sticky());
  const std::string quarantined =
      errorReply("open", "session.open", "unsupported",
                 "Process is quarantined after temporary focus cleanup failed");
  EXPECT_EQ(
      agent.perform(Json{
          {"type", "click"}, {"target", {{"kind", "point"}, {"x", 100}, {"y", 80}}}, {"count", 1}}),
      agent.refusal("unsupported",
                    "Keyboard protection retained after unsafe cleanup; target quarantined"));
  EXPECT_EQ(agent.open(), quarantined);
  // Inactive at last: the next open clears the quarantine.
  agent.drevon.control(setCommand("/apps/4242/localFocus/frontmost", false));
  EXPECT_EQ(agent.open(), "");
}

TEST(NativeInputTest, TheEndOfInputWaitsForAQuarantinedTargetToGoInactive) {
  Agent agent(sticky());
  EXPECT_EQ(
      agent.perform(Json{
          {"type", "click"}, {"target", {{"kind", "point"}, {"x", 100}, {"y", 80}}}, {"count", 1}}),
      agent.refusal("unsupported",
                    "Keyboard protection retained after unsafe cleanup; target quarantined"));
  agent.drevon.closeStdin();
  // Still waiting: the protection's "safe" comes only once Notes is inactive, and the program
  // may end before the advance that hastens its next look is answered.
  agent.drevon.control(setCommand("/apps/4242/localFocus/frontmost", false));
  agent.drevon.advanceUnlessEnded(0.05);
  EXPECT_EQ(agent.drevon.readLine().value_or(""),
            R"({"event":{"state":"safe","type":"input-protection"}})");
  const std::optional<int> status = agent.drevon.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A click of the human's outside the victim's window while the target is being activated:
// the scope restores nothing more, the thread stops as by the human's own stop, and no agent
// input follows.
TEST(NativeInputTest, AHumanClickElsewhereDuringTheScopeStopsTheThread) {
  Agent agent;
  const std::int64_t since = agent.drevon.logSize();
  agent.drevon.hook(
      Json{{"call", "postEventToPid"}, {"pid", 4242}, {"nth", 1}},
      Json::array({Json{{"op", "human"}, {"type", "mouseMoved"}, {"x", 1350}, {"y", 870}},
                   Json{{"op", "human"}, {"type", "leftMouseDown"}, {"x", 1350}, {"y", 870}}}));
  EXPECT_EQ(agent.perform(Json{{"type", "type"},
                               {"target", agent.element("AXTextField")},
                               {"text", std::string(60, 'y')}}),
            agent.refusal("cancelled", "Session stopped"));
  std::vector<std::string> phases;
  for (const Json& entry : agent.diagnostics()) phases.push_back(entry["phase"]);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "outside-choice-revoked-restoration"), 1);
  EXPECT_EQ(agent.events,
            (std::vector<std::string>{
                R"({"event":{"state":"active","type":"input-protection"}})",
                R"({"event":{"sessionId":")" + agent.session + R"(","type":"stopped"}})",
                R"({"event":{"threadId":"t","type":"thread-stopped"}})",
                R"({"event":{"state":"safe","type":"input-protection"}})"}));
  EXPECT_TRUE(agentEvents(agent.postedToNotes(since)).empty());
}

}  // namespace
}  // namespace drevon_e2e

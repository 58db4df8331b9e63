#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/notes_scenario.h"
#include "tests/drevon/session_actor.h"

// drevon with native input on and one session on the Notes window, in the background behind
// Browser: what the native input, paste and selection tests drive.

namespace drevon_e2e {

inline constexpr std::string_view kAcknowledgement =
    R"({"acknowledgement":"dispatched","effect":"unverified","message":"Dispatch acknowledged; observe the target to verify its effect"})";
inline const std::string kKeyboardRefused =
    "Keyboard target is no longer a permitted app-local focused element in the bound window";

inline Json setCommand(const char* path, const Json& value) {
  return Json{{"op", "set"}, {"path", path}, {"value", value}};
}

// Notes in the background with its text field as its own focused element, Browser in front
// with the key focus; localFocus keys of Notes replaced by those given.
inline Json desktop(const Json& localFocus = Json::object()) {
  const Json field{{"id", "field"},
                   {"role", "AXTextField"},
                   {"value", "hello"},
                   {"frame", {{"x", 140}, {"y", 120}, {"width", 600}, {"height", 24}}},
                   {"settable", {"AXValue"}},
                   {"attributes", {{"AXEnabled", true}, {"AXFocused", true}}}};
  const Json save{{"id", "save"},
                  {"role", "AXButton"},
                  {"title", "Save"},
                  {"frame", {{"x", 960}, {"y", 790}, {"width", 100}, {"height", 32}}},
                  {"actions", {"AXPress"}}};
  const Json window{{"id", "todo"},
                    {"role", "AXWindow"},
                    {"title", "Todo"},
                    {"windowNumber", 77},
                    {"frame", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}},
                    {"children", {field, save}}};
  Json notes = notesApp(window, "field");
  if (!localFocus.empty()) notes["localFocus"] = localFocus;
  const Json browserWindow{{"id", "start"},
                           {"role", "AXWindow"},
                           {"title", "Start Page"},
                           {"windowNumber", 88},
                           {"frame", {{"x", 200}, {"y", 80}, {"width", 1100}, {"height", 760}}}};
  const Json browser{
      {"pid", 4343},
      {"bundleId", "com.example.browser"},
      {"name", "Browser"},
      {"bundlePath", "/Applications/Browser.app"},
      {"ui", {{"id", "browser"}, {"role", "AXApplication"}, {"children", {browserWindow}}}}};
  return Json{{"apps", {notes, browser}}, {"foreground", {{"pid", 4343}, {"keyFocusPid", 4343}}}};
}

// drevon with native input on and one session on the Notes window, observed once.
class Agent : public SessionActor {
 public:
  explicit Agent(const Json& scenario = desktop(), bool record = false)
      : SessionActor(scenario, {{"DREVON_EXPERIMENTAL_INPUT", "1"}}, record) {}

  // The events posted to Notes since the log index, as the record shows them.
  std::vector<Json> postedToNotes(std::int64_t since) {
    std::vector<Json> posted;
    for (const Json& entry : drevon.logSince(since)) {
      if (entry.value("call", "") == "postEventToPid" && entry.value("pid", 0) == 4242) {
        posted.push_back(entry["event"]);
      }
    }
    return posted;
  }
  std::vector<Json> calls(std::string_view call, std::int64_t since) {
    return drevon_e2e::calls(drevon, call, since);
  }
  // The phases of the diagnostic lines on standard error so far.
  std::vector<Json> diagnostics() {
    std::vector<Json> lines;
    std::istringstream text(drevon.stderrText());
    for (std::string line; std::getline(text, line);) {
      Json parsed = Json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.contains("phase")) lines.push_back(parsed);
    }
    return lines;
  }
};

// The agent's events among those posted: the ones the local input scope's own seed and
// deactivation (type 13) do not account for.
inline std::vector<Json> agentEvents(const std::vector<Json>& posted) {
  std::vector<Json> agent;
  for (const Json& event : posted) {
    if (event.value("type", 0) != 13) agent.push_back(event);
  }
  return agent;
}

inline int field(const Json& event, int number) {
  return event["fields"].value(std::to_string(number), 0);
}

inline void expectStampedForTheWindow(const Json& event) {
  EXPECT_EQ(field(event, 40), 4242) << event.dump();
  for (int number : {51, 91, 92}) EXPECT_EQ(field(event, number), 77) << event.dump();
}

// Stops the session between two steps of the action, whatever the machine's speed: once the nth
// event posted to Notes is on its way, the action's next call `held` about Notes waits until the
// stop has been answered. `held` must be a call the action makes outside the session's lock, or
// the stop could not land. Answers the events posted to Notes from the action on once both
// replies are in.
inline std::vector<Json> stopAfterPosting(Agent& agent, int nth, std::string_view held,
                                          const Json& action) {
  // Longer than any of the harness's reads waits, so that only the advance below ends it.
  constexpr double kHold = 30;
  const std::int64_t since = agent.drevon.logSize();
  const Json holdNext{{"op", "hook"}, {"when", {{"call", held}, {"pid", 4242}}}, {"delay", kHold}};
  agent.drevon.hook(Json{{"call", "postEventToPid"}, {"pid", 4242}, {"nth", nth}},
                    Json::array({holdNext}));
  agent.send(action);
  EXPECT_TRUE(agent.drevon.waitForLog(
      [](const Json& e) { return e.value("call", "") == "hook" && e.contains("delay"); }, since));
  agent.drevon.writeLine(request("s", "t", Json{{"method", "stop"}, {"sessionId", agent.session}}));
  EXPECT_EQ(agent.reply(),
            resultReply("s", "stop", "{\"stoppedSessionIds\":[\"" + agent.session + "\"]}"));
  agent.drevon.advance(kHold);
  EXPECT_EQ(agent.reply(), agent.refusal("cancelled", "Session stopped"));
  return agent.postedToNotes(since);
}

}  // namespace drevon_e2e

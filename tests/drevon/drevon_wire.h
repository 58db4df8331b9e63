#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/history_policies.h"
#include "tests/harness/program.h"

// drevon's reply lines spelled out byte for byte, independently of its writer: compact, keys
// sorted, "/" escaped. Ids and texts given here must need no escaping.

namespace drevon_e2e {

using harness::Json;

inline std::string errorReply(std::string_view id, std::string_view method, std::string_view code,
                              std::string_view message) {
  std::string line = "{\"id\":\"";
  line += id;
  line += "\",\"response\":{\"error\":{\"code\":\"";
  line += code;
  line += "\",\"message\":\"";
  line += message;
  line += "\"},\"method\":\"";
  line += method;
  line += "\"}}";
  return line;
}

inline std::string resultReply(std::string_view id, std::string_view method,
                               std::string_view result) {
  std::string line = "{\"id\":\"";
  line += id;
  line += "\",\"response\":{\"method\":\"";
  line += method;
  line += "\",\"result\":";
  line += result;
  line += "}}";
  return line;
}

inline std::string frameTooLong() {
  return errorReply("invalid", "status", "invalid-request", "Frame exceeds 256 KiB");
}

inline constexpr std::string_view kStatusMessage =
    "No permission prompts. AX actions require app support; coordinate\\/key input is "
    "experimental and disabled by default. Effects must be verified by observing again.";

// The status object for the permissions and background actions given (actions as a JSON array
// text).
inline std::string statusResult(bool accessibility, bool screenRecording,
                                std::string_view actions) {
  std::string text = "{\"available\":true,\"capabilities\":{\"backgroundActions\":";
  text += actions;
  text += ",\"observation\":";
  text += accessibility ? "true" : "false";
  text += ",\"passiveHistory\":true,\"screenshots\":";
  text += accessibility && screenRecording ? "true" : "false";
  text += ",\"virtualCursor\":true},\"message\":\"";
  text += kStatusMessage;
  text += "\",\"permissions\":{\"accessibility\":\"";
  text += accessibility ? "granted" : "denied";
  text += "\",\"screenRecording\":\"";
  text += screenRecording ? "granted" : "denied";
  text += "\"},\"platform\":\"darwin\"}";
  return text;
}

inline constexpr std::string_view kAccessibilityActions =
    "[\"click\",\"setValue\",\"performAction\"]";
inline constexpr std::string_view kAllActions =
    "[\"click\",\"setValue\",\"performAction\",\"drag\",\"type\",\"paste\",\"pressKey\","
    "\"scroll\",\"selectText\"]";

inline std::string request(std::string_view id, std::string_view threadId, const Json& body) {
  return harness::requestLine(id, threadId, body);
}

// A request whose body is only its method.
inline std::string call(std::string_view id, std::string_view threadId, std::string_view method) {
  return request(id, threadId, Json{{"method", method}});
}

// The next line that is not an event ("" when none came in time); the events read on the way
// are kept in events when given, else dropped.
inline std::string nextReply(harness::Program& program,
                             std::vector<std::string>* events = nullptr) {
  for (;;) {
    std::string line = program.readLine().value_or("");
    if (!line.starts_with("{\"event\":")) return line;
    if (events) events->push_back(std::move(line));
  }
}

// Keeps the operation queue busy: an "apps.list" (id "hold", thread "holder") waits in the window
// list for the given simulated seconds; returns once it is waiting there. Release it with
// advance().
inline void holdQueue(harness::Program& program, double seconds) {
  const std::int64_t since = program.logSize();
  const std::int64_t hook = program.hook(Json{{"call", "copyWindowInfo"}}, Json::array(), seconds);
  program.writeLine(call("hold", "holder", "apps.list"));
  const auto entered = program.waitForLog(
      [&](const Json& entry) {
        return entry.value("call", "") == "hook" && entry.value("hook", std::int64_t{0}) == hook;
      },
      since);
  EXPECT_TRUE(entered.has_value()) << "the held request never reached the window list";
}

// Returns once the reader accepted every line written so far: an inline "stop" of a thread with
// no scope changes nothing and is answered in line order.
inline void awaitAccepted(harness::Program& program) {
  program.writeLine(call("accepted", "reader-sync", "stop"));
  EXPECT_EQ(program.readLine().value_or(""),
            resultReply("accepted", "stop", "{\"stoppedSessionIds\":[]}"));
}

// True when nothing else is written before the reply to a "status" (id "marker") written now:
// the operation queue answers in arrival order, so whatever earlier work or a control command
// already answered wrote comes first.
inline bool nothingBeforeStatus(harness::Program& program) {
  program.writeLine(call("marker", "marker", "status"));
  const std::string line = program.readLine().value_or("");
  EXPECT_TRUE(line.starts_with(R"({"id":"marker","response":{"method":"status","result":)"))
      << line;
  return line.starts_with(R"({"id":"marker")");
}

// Returns once a signal's shutdown has begun (true), or false when it had not after as long as any
// of the harness's reads waits. The signal is handled on its own queue; the recorder's
// observation, answered on the reader's thread, tells when it was. It is asked again until then:
// a loaded machine may answer many times before the signal's queue runs. Event lines that come
// meanwhile are dropped. REQUIRES: no other reply is written meanwhile.
inline bool awaitShutdownStarted(harness::Program& program) {
  const Json observe{{"method", "activity.observe"}, {"epoch", "e"}, {"settings", Json::object()}};
  const std::string refused =
      errorReply("r", "activity.observe", "cancelled", "Helper is shutting down");
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (reply != refused && std::chrono::steady_clock::now() < deadline) {
    program.writeLine(request("r", "desktop:recorder", observe));
    reply = nextReply(program);
  }
  EXPECT_EQ(reply, refused);
  return reply == refused;
}

// True when the line is a successful "apps.list" reply to id.
inline bool isAppsListResult(const std::optional<std::string>& line, std::string_view id) {
  const std::string prefix =
      "{\"id\":\"" + std::string(id) + "\",\"response\":{\"method\":\"apps.list\",\"result\":[";
  return line && line->starts_with(prefix);
}

}  // namespace drevon_e2e

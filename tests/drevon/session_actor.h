#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"

// drevon with one session on the Notes window "Todo" (host thread "t") and its last snapshot:
// what the action tests drive.

namespace drevon_e2e {

inline const Json kNotes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};

class SessionActor {
 public:
  // Opens the session and observes once. With record, the record is kept for recordAtExit().
  explicit SessionActor(std::optional<Json> scenario = std::nullopt,
                        std::map<std::string, std::string> environment = {}, bool record = false)
      : drevon(harness::ProgramOptions{.environment = std::move(environment),
                                       .scenario = std::move(scenario),
                                       .record = record}) {
    const std::string refused = open();
    EXPECT_TRUE(refused.empty()) << refused;
  }

  // A new session on the window, observed once; "" when it opened, else the refusal's line.
  std::string open() {
    drevon.writeLine(request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
    const std::string line = reply();
    Json answer = Json::parse(line, nullptr, false);
    if (!answer.is_object() || !answer["response"].contains("result")) return line;
    session = answer["response"]["result"].value("sessionId", "");
    observe();
    return "";
  }

  // Observes again; returns the snapshot.
  Json observe() {
    drevon.writeLine(
        request("o", "t", Json{{"method", "session.observe"}, {"sessionId", session}}));
    Json answer = Json::parse(reply(), nullptr, false);
    snapshot = answer.is_object() ? answer["response"]["result"] : Json();
    EXPECT_TRUE(snapshot.is_object()) << answer.dump();
    return snapshot;
  }

  // The element of the last snapshot with that role, as an action target.
  Json element(std::string_view role) const {
    for (const Json& e : snapshot.value("elements", Json::array())) {
      if (e.value("role", "") == role) {
        return Json{{"kind", "element"},
                    {"snapshotId", snapshot["snapshotId"]},
                    {"elementId", e["elementId"]}};
      }
    }
    ADD_FAILURE() << "no " << role << " in " << snapshot.dump();
    return Json::object();
  }

  // The value the last snapshot shows for the element with that role.
  Json valueOf(std::string_view role) const {
    for (const Json& e : snapshot.value("elements", Json::array())) {
      if (e.value("role", "") == role) return e.value("value", Json());
    }
    return Json();
  }

  void send(const Json& action, std::string_view id = "p") {
    drevon.writeLine(request(
        id, "t", Json{{"method", "session.perform"}, {"sessionId", session}, {"action", action}}));
  }

  // The reply line to the action; the event lines before it go to events.
  std::string perform(const Json& action) {
    send(action);
    return reply();
  }

  // The next line that is not an event.
  std::string reply() { return nextReply(drevon, &events); }

  std::string refusal(std::string_view code, std::string_view message) const {
    return errorReply("p", "session.perform", code, message);
  }

  harness::Program drevon;
  std::string session;
  Json snapshot;
  std::vector<std::string> events;
};

// The record's entries of a call since index.
inline std::vector<Json> calls(harness::Program& drevon, std::string_view call,
                               std::int64_t since) {
  std::vector<Json> found;
  for (const Json& entry : drevon.logSince(since)) {
    if (entry.value("call", "") == call) found.push_back(entry);
  }
  return found;
}

}  // namespace drevon_e2e

// The dispatcher's refusals, method by method, in their order of checking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

// A reply without its id: the text after {"id":"...", which the cases share.
struct Case {
  std::string thread;
  Json request;
  std::string reply;
};

// Runs the cases one after the other on one program; each id is the case's index.
void expectReplies(harness::Program& drevon, const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "c" + std::to_string(i);
    drevon.writeLine(request(id, cases[i].thread, cases[i].request));
    EXPECT_EQ(drevon.readLine().value_or("<no reply>"), "{\"id\":\"" + id + "\"," + cases[i].reply)
        << cases[i].request.dump();
  }
}

std::string error(std::string_view method, std::string_view code, std::string_view message) {
  std::string line = errorReply("", method, code, message);
  return line.substr(std::string("{\"id\":\"\",").size());
}

std::string result(std::string_view method, std::string_view value) {
  std::string line = resultReply("", method, value);
  return line.substr(std::string("{\"id\":\"\",").size());
}

const std::string kHistory = "History belongs to the authenticated Electron manager";
const std::string kUnknownSession = "Unknown session for this thread";

TEST(DispatcherTest, HistoryMethodsAreRefusedWhateverTheyHold) {
  harness::Program drevon;
  expectReplies(
      drevon,
      {
          {"t", Json{{"method", "history.list"}}, error("history.list", "unsupported", kHistory)},
          {"t", Json{{"method", "history.settings"}, {"x", 1}},
           error("history.settings", "unsupported", kHistory)},
          {"t", Json{{"method", "history.configure"}, {"settings", {{"enabled", true}}}},
           error("history.configure", "unsupported", kHistory)},
          {"desktop:recorder", Json{{"method", "history.clear"}, {"all", "yes"}},
           error("history.clear", "unsupported", kHistory)},
      });
}

TEST(DispatcherTest, ActivityObserveBelongsToTheRecorderThread) {
  harness::Program drevon;
  const std::string recorder = "desktop:recorder";
  const Json observe{
      {"method", "activity.observe"}, {"epoch", "e1"}, {"settings", observingSettings()}};
  Json extra = observe;
  extra["more"] = true;
  Json blankEpoch = observe;
  blankEpoch["epoch"] = " \n";
  Json numericEpoch = observe;
  numericEpoch["epoch"] = 1;
  Json paddedEpoch = observe;
  paddedEpoch["epoch"] = " e ";
  Json listSettings = observe;
  listSettings["settings"] = Json::array();
  Json emptySettings = observe;
  emptySettings["settings"] = Json::object();
  expectReplies(
      drevon,
      {
          {"t", observe,
           error("activity.observe", "unauthorized-session",
                 "Interaction observation belongs to the host recorder")},
          {"Desktop:recorder", observe,
           error("activity.observe", "unauthorized-session",
                 "Interaction observation belongs to the host recorder")},
          {"t", extra, error("activity.observe", "invalid-request", "Missing or unknown fields")},
          {recorder, observe, result("activity.observe", "{\"epoch\":\"e1\",\"observing\":false}")},
          {recorder, paddedEpoch,
           result("activity.observe", "{\"epoch\":\" e \",\"observing\":false}")},
          {recorder, blankEpoch,
           error("activity.observe", "invalid-request", "Invalid string field: epoch")},
          {recorder, numericEpoch,
           error("activity.observe", "invalid-request", "Invalid string field: epoch")},
          {recorder, listSettings,
           error("activity.observe", "invalid-request", "Invalid object field: settings")},
          {recorder, emptySettings,
           error("activity.observe", "invalid-request", "Invalid interaction observation policy")},
      });
}

TEST(DispatcherTest, ActivityCaptureAnswersNullWhenNothingIsCaptured) {
  harness::Program drevon;
  expectReplies(
      drevon,
      {
          {"t", Json{{"method", "activity.capture"}, {"settings", disabledPassiveSettings()}},
           result("activity.capture", "null")},
          {"t", Json{{"method", "activity.capture"}, {"settings", "all"}},
           error("activity.capture", "invalid-request", "Invalid object field: settings")},
          {"t", Json{{"method", "activity.capture"}},
           error("activity.capture", "invalid-request", "Missing or unknown fields")},
      });
}

TEST(DispatcherTest, SessionMethodsCheckTheirFieldsThenTheSession) {
  harness::Program drevon;
  expectReplies(
      drevon,
      {
          {"t", Json{{"method", "session.open"}},
           error("session.open", "invalid-request", "Missing or unknown fields")},
          {"t", Json{{"method", "session.open"}, {"target", Json::object()}, {"x", 1}},
           error("session.open", "invalid-request", "Missing or unknown fields")},
          {"t", Json{{"method", "session.open"}, {"target", "com.example.notes"}},
           error("session.open", "invalid-request", "Invalid object field: target")},
          {"t",
           Json{{"method", "session.open"},
                {"target", {{"bundleId", "com.example.notes"}, {"pid", 1}, {"windowId", 77}}}},
           error("session.open", "target-unavailable", "Process start identity is unavailable")},
          // "screenshot" is checked before the session is looked up.
          {"t", Json{{"method", "session.observe"}, {"sessionId", "S"}, {"screenshot", "yes"}},
           error("session.observe", "invalid-request", "Invalid boolean field: screenshot")},
          {"t", Json{{"method", "session.observe"}, {"sessionId", "S"}, {"screenshot", 1}},
           error("session.observe", "invalid-request", "Invalid boolean field: screenshot")},
          {"t",
           Json{{"method", "session.observe"},
                {"sessionId", "S"},
                {"screenshot", true},
                {"maxElements", "many"}},
           error("session.observe", "unauthorized-session", kUnknownSession)},
          {"t", Json{{"method", "session.observe"}, {"sessionId", ""}},
           error("session.observe", "invalid-request", "Invalid string field: sessionId")},
          {"t", Json{{"method", "session.observe"}},
           error("session.observe", "invalid-request", "Missing or unknown fields")},
          // The session is looked up before the action is read.
          {"t", Json{{"method", "session.perform"}, {"sessionId", "S"}, {"action", "click"}},
           error("session.perform", "unauthorized-session", kUnknownSession)},
          {"t", Json{{"method", "session.perform"}, {"sessionId", "S"}},
           error("session.perform", "invalid-request", "Missing or unknown fields")},
          {"t", Json{{"method", "session.close"}, {"sessionId", "S"}},
           error("session.close", "unauthorized-session", kUnknownSession)},
          {"t", Json{{"method", "session.close"}, {"sessionId", 7}},
           error("session.close", "invalid-request", "Invalid string field: sessionId")},
          {"t", Json{{"method", "session.close"}},
           error("session.close", "invalid-request", "Missing or unknown fields")},
      });
}

TEST(DispatcherTest, StopWithOrWithoutASession) {
  harness::Program drevon;
  expectReplies(drevon,
                {
                    {"t", Json{{"method", "stop"}}, result("stop", "{\"stoppedSessionIds\":[]}")},
                    {"desktop:recorder", Json{{"method", "stop"}},
                     result("stop", "{\"stoppedSessionIds\":[]}")},
                    {"t", Json{{"method", "stop"}, {"sessionId", "S"}},
                     error("stop", "unauthorized-session", kUnknownSession)},
                    {"t", Json{{"method", "stop"}, {"sessionId", std::string(129, 's')}},
                     error("stop", "invalid-request", "Invalid string field: sessionId")},
                    {"t", Json{{"method", "stop"}, {"threadId", "t"}},
                     error("stop", "invalid-request", "Missing or unknown fields")},
                });
  // "stop" writes no event of its own.
  EXPECT_TRUE(nothingBeforeStatus(drevon));
}

}  // namespace
}  // namespace drevon_e2e

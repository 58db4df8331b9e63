#pragma once

#include <sys/wait.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/session_actor.h"

// drevon held short of memory, as a host may start it: what each run answered and how it ended,
// and the check that every request was answered, each failure only ever the program's own
// shortage, and the ending clean.

namespace drevon_e2e {

// What a run under a shortage answered and how it ended.
struct LimitedRun {
  std::string condition;  // what held it short, for the failure's trace
  std::map<std::string, Json> replies;
  std::vector<std::string> sent;
  std::optional<int> status;
  std::string standardError;
  std::optional<harness::AllocationCount> allocations;  // with ProgramOptions::countAllocations
};

// Replies to the ids, until each has one or the output ends; events are skipped.
inline void readReplies(harness::Program& drevon, const std::set<std::string>& ids,
                        LimitedRun& run) {
  auto answered = [&] {
    for (const std::string& id : ids) {
      if (!run.replies.contains(id)) return false;
    }
    return true;
  };
  while (!answered()) {
    const std::optional<std::string> line = drevon.readLine(30);
    if (!line) return;
    const Json parsed = Json::parse(*line, nullptr, false);
    if (parsed.contains("event")) continue;
    run.replies[parsed.value("id", "")] = parsed.value("response", Json());
  }
}

// The session ids the opens of the threads answered, by thread.
inline std::map<std::string, Json> openedSessions(const LimitedRun& run,
                                                  const std::vector<std::string>& threads) {
  std::map<std::string, Json> sessions;
  for (const std::string& thread : threads) {
    const auto reply = run.replies.find("open-" + thread);
    if (reply == run.replies.end() || !reply->second.contains("result")) continue;
    sessions[thread] = reply->second["result"]["sessionId"];
  }
  return sessions;
}

// Sessions on Notes from as many host threads ("a", "b", ...), each observed twice with a
// screenshot, the observations of a round sent at once; then more, when given, sends what else
// the sessions are to do (and reads its replies); then standard input closes.
template <class More>
LimitedRun observeWithScreenshots(harness::ProgramOptions options, std::string condition,
                                  int sessions, More&& more) {
  LimitedRun run{.condition = std::move(condition)};
  options.control = false;
  harness::Program drevon(std::move(options));
  std::vector<std::string> threads;
  std::set<std::string> opens;
  for (int s = 0; s < sessions; ++s) {
    const std::string thread(1, static_cast<char>('a' + s));
    threads.push_back(thread);
    opens.insert("open-" + thread);
    // A drevon that could not start may have ended already: how it ended is what is checked.
    drevon.writeLineUnlessEnded(
        request("open-" + thread, thread, Json{{"method", "session.open"}, {"target", kNotes}}));
  }
  run.sent.assign(opens.begin(), opens.end());
  readReplies(drevon, opens, run);
  const std::map<std::string, Json> opened = openedSessions(run, threads);
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> observes;
    for (const auto& [thread, session] : opened) {
      const std::string id = "observe-" + thread + std::to_string(round);
      observes.insert(id);
      run.sent.push_back(id);
      drevon.writeLineUnlessEnded(request(
          id, thread,
          Json{{"method", "session.observe"}, {"sessionId", session}, {"screenshot", true}}));
    }
    readReplies(drevon, observes, run);
  }
  more(drevon, opened, run);
  drevon.closeStdin();
  run.status = drevon.waitExit(30);
  run.standardError = drevon.stderrText();
  run.allocations = drevon.allocationCount();
  return run;
}

inline LimitedRun observeWithScreenshots(harness::ProgramOptions options, std::string condition,
                                         int sessions) {
  return observeWithScreenshots(
      std::move(options), std::move(condition), sessions,
      [](harness::Program&, const std::map<std::string, Json>&, LimitedRun&) {});
}

inline int screenshots(const LimitedRun& run) {
  int count = 0;
  for (const auto& [id, reply] : run.replies) {
    if (reply.contains("result") && reply["result"].contains("screenshot")) ++count;
  }
  return count;
}

// Every request answered once, a failure only ever the program's own shortage, and the ending
// clean; or, when the shortage leaves too little to start, the one line that says so.
inline void expectAnsweredAndEnded(const LimitedRun& run) {
  SCOPED_TRACE(run.condition);
  ASSERT_TRUE(run.status) << "still running";
  ASSERT_TRUE(WIFEXITED(*run.status)) << "wait status " << *run.status << "\n" << run.standardError;
  if (WEXITSTATUS(*run.status) == 1 && run.replies.empty()) {
    EXPECT_EQ(run.standardError,
              "drevon: cannot start a thread: Resource temporarily unavailable\n");
    return;
  }
  EXPECT_EQ(WEXITSTATUS(*run.status), 0) << run.standardError;
  for (const std::string& id : run.sent) {
    const auto reply = run.replies.find(id);
    ASSERT_NE(reply, run.replies.end()) << "no reply to " << id << "\n" << run.standardError;
    if (!reply->second.contains("error")) continue;
    const Json& error = reply->second["error"];
    EXPECT_EQ(error.value("code", ""), "internal") << id << ": " << error;
    const std::string message = error.value("message", "");
    EXPECT_TRUE(message.ends_with("out of memory") ||
                message.find("cannot start a thread") != std::string::npos)
        << id << ": " << error;
  }
}

}  // namespace drevon_e2e

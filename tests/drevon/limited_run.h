#pragma once

#include <sys/wait.h>

#include <functional>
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
  bool heldClocks = false;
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
  LimitedRun run{.condition = std::move(condition), .heldClocks = options.heldClocks};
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

// For observeWithScreenshots: the sessions do nothing after their observations.
inline constexpr auto nothingMore = [](harness::Program&, const std::map<std::string, Json>&,
                                       LimitedRun&) {};

inline LimitedRun observeWithScreenshots(harness::ProgramOptions options, std::string condition,
                                         int sessions) {
  return observeWithScreenshots(std::move(options), std::move(condition), sessions, nothingMore);
}

// What a session does after its observations, an action a step: each made for the snapshot of a
// fresh observation (its id), as an agent acts on what it saw.
using ActionPlan = std::vector<std::function<Json(const Json& snapshotId)>>;

// For observeWithScreenshots: every session observes and then acts, step by step, the sessions'
// observations of a step sent at once and then their actions.
inline auto acting(ActionPlan plan) {
  return [plan = std::move(plan)](harness::Program& drevon,
                                  const std::map<std::string, Json>& opened, LimitedRun& run) {
    for (std::size_t step = 0; step < plan.size(); ++step) {
      std::set<std::string> observes;
      for (const auto& [thread, session] : opened) {
        const std::string id = "look-" + thread + std::to_string(step);
        observes.insert(id);
        run.sent.push_back(id);
        drevon.writeLineUnlessEnded(
            request(id, thread, Json{{"method", "session.observe"}, {"sessionId", session}}));
      }
      readReplies(drevon, observes, run);
      std::set<std::string> actions;
      for (const auto& [thread, session] : opened) {
        const auto look = run.replies.find("look-" + thread + std::to_string(step));
        const Json snapshot = look != run.replies.end() && look->second.contains("result")
                                  ? look->second["result"].value("snapshotId", Json("none"))
                                  : Json("none");
        const std::string id = "act-" + thread + std::to_string(step);
        actions.insert(id);
        run.sent.push_back(id);
        drevon.writeLineUnlessEnded(request(id, thread,
                                            Json{{"method", "session.perform"},
                                                 {"sessionId", session},
                                                 {"action", plan[step](snapshot)}}));
      }
      readReplies(drevon, actions, run);
    }
  };
}

// Notes' text field and Save button in a snapshot, and a point inside the field.
inline Json notesElement(const Json& snapshotId, int elementId) {
  return Json{{"kind", "element"}, {"snapshotId", snapshotId}, {"elementId", elementId}};
}
inline const Json kInNotesField{{"kind", "point"}, {"x", 60}, {"y", 80}};

// With background input on: a typed text and a paste into the field (keyboard protection, the
// clipboard borrowed and given back), and a drag from the field (pointer protection).
inline ActionPlan typePasteAndDrag() {
  return {
      [](const Json& snapshot) {
        return Json{{"type", "type"}, {"target", notesElement(snapshot, 1)}, {"text", " world"}};
      },
      [](const Json& snapshot) {
        return Json{{"type", "paste"},
                    {"target", notesElement(snapshot, 1)},
                    {"text", "pasted"},
                    {"format", "text"}};
      },
      [](const Json&) {
        return Json{{"type", "drag"},
                    {"from", kInNotesField},
                    {"to", {{"kind", "point"}, {"x", 90}, {"y", 100}}}};
      },
  };
}

// A click that the default configuration refuses, while input protection starts and stops around
// it.
inline ActionPlan refusedClick() {
  return {[](const Json&) {
    return Json{{"type", "click"}, {"target", kInNotesField}, {"button", "left"}};
  }};
}

inline int screenshots(const LimitedRun& run) {
  int count = 0;
  for (const auto& [id, reply] : run.replies) {
    if (reply.contains("result") && reply["result"].contains("screenshot")) ++count;
  }
  return count;
}

// Every request answered once, a failure only ever the program's own shortage (or the one that
// the same request met without any, in ample), and the ending clean; or, when the shortage
// leaves too little to start, the one line that says so.
inline void expectAnsweredAndEnded(const LimitedRun& run, const LimitedRun* ample = nullptr) {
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
    // An opening has 100 ms of the platform clock for its admission, which a loaded machine can
    // spend when the clock follows real time: a session refused so only never acts.
    if (!run.heldClocks && id.starts_with("open-") &&
        error == Json{{"code", "target-unavailable"},
                      {"message", "Requested process identity is unavailable"}}) {
      continue;
    }
    if (ample) {
      const auto without = ample->replies.find(id);
      if (without != ample->replies.end() && without->second.value("error", Json()) == error) {
        continue;
      }
    }
    EXPECT_EQ(error.value("code", ""), "internal") << id << ": " << error;
    const std::string message = error.value("message", "");
    EXPECT_TRUE(message.ends_with("out of memory") ||
                message.find("cannot start a thread") != std::string::npos)
        << id << ": " << error;
  }
}

}  // namespace drevon_e2e

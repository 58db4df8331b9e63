// drevon under an address-space limit, as a host may start it: whatever runs out of memory fails
// its one request with an error that says so and the service goes on, at every limit; and the
// screenshots of four sessions fit in a budget that does not grow with the machine's cores.

#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/session_actor.h"
#include "tests/harness/parallel_runs.h"

namespace drevon_e2e {
namespace {

constexpr rlim_t kMiB = 1 << 20;

// What a run under the limit answered and how it ended.
struct LimitedRun {
  rlim_t limitMiB = 0;
  std::map<std::string, Json> replies;
  std::vector<std::string> sent;
  std::optional<int> status;
  std::string standardError;
};

// Replies to the ids, until each has one or the output ends; events are skipped.
void readReplies(harness::Program& drevon, const std::set<std::string>& ids, LimitedRun& run) {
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

// Sessions on Notes from as many host threads, each observed twice with a screenshot, the
// observations of a round sent at once; then standard input closes.
LimitedRun observeWithScreenshots(rlim_t limitMiB, int sessions) {
  LimitedRun run{.limitMiB = limitMiB};
  harness::Program drevon(
      harness::ProgramOptions{.control = false, .limits = {{RLIMIT_AS, limitMiB * kMiB}}});
  std::set<std::string> opens;
  for (int s = 0; s < sessions; ++s) {
    const std::string thread(1, static_cast<char>('a' + s));
    opens.insert("open-" + thread);
    drevon.writeLine(
        request("open-" + thread, thread, Json{{"method", "session.open"}, {"target", kNotes}}));
  }
  run.sent.assign(opens.begin(), opens.end());
  readReplies(drevon, opens, run);
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> observes;
    for (int s = 0; s < sessions; ++s) {
      const std::string thread(1, static_cast<char>('a' + s));
      const auto reply = run.replies.find("open-" + thread);
      if (reply == run.replies.end() || !reply->second.contains("result")) continue;
      const Json& opened = reply->second;
      const std::string id = "observe-" + thread + std::to_string(round);
      observes.insert(id);
      run.sent.push_back(id);
      drevon.writeLine(request(id, thread,
                               Json{{"method", "session.observe"},
                                    {"sessionId", opened["result"]["sessionId"]},
                                    {"screenshot", true}}));
    }
    readReplies(drevon, observes, run);
  }
  drevon.closeStdin();
  run.status = drevon.waitExit(30);
  run.standardError = drevon.stderrText();
  return run;
}

int screenshots(const LimitedRun& run) {
  int count = 0;
  for (const auto& [id, reply] : run.replies) {
    if (reply.contains("result") && reply["result"].contains("screenshot")) ++count;
  }
  return count;
}

// Every request answered once, a failure only ever the program's own shortage, and the ending
// clean; or, when the limit leaves too little to start, the one line that says so.
void expectAnsweredAndEnded(const LimitedRun& run) {
  SCOPED_TRACE(std::to_string(run.limitMiB) + " MiB");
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

TEST(MemoryShortageTest, AtEveryLimitEachRequestIsAnsweredAndTheServiceEndsCleanly) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  // From about the least it starts with to twice what the work takes, in steps fine enough that
  // the last allocation before each failure falls at many places of the work: every MiB where
  // the start and the first requests run out, then every third.
  std::vector<rlim_t> limits;
  for (rlim_t mib = 70; mib <= 400; mib += mib < 130 ? 1 : 3) limits.push_back(mib);
  std::vector<LimitedRun> runs(limits.size());
  harness::runInParallel(limits.size(), 8,
                         [&](std::size_t i) { runs[i] = observeWithScreenshots(limits[i], 2); });
  for (const LimitedRun& run : runs) {
    expectAnsweredAndEnded(run);
    // Past what two sessions need, second arena and all, every screenshot is taken.
    if (run.limitMiB >= 200) {
      EXPECT_EQ(screenshots(run), 4) << run.limitMiB << " MiB";
    }
  }
}

TEST(MemoryShortageTest, FourSessionsScreenshotsFitIn256MiB) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  const LimitedRun run = observeWithScreenshots(256, 4);
  expectAnsweredAndEnded(run);
  EXPECT_EQ(screenshots(run), 8) << testing::PrintToString(run.replies);
}

}  // namespace
}  // namespace drevon_e2e

// drevon held to a process limit, so that the system gives it only so many threads: too few to
// start is said once and ends it; fewer than its work wants fails that work with its error reply,
// while every request is answered, the user's clipboard is left as it was and the ending needs
// no thread of its own.

#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/native_agent.h"
#include "tests/drevon/paster.h"

namespace drevon_e2e {
namespace {

// Every program of a test runs as one user of its own: the limit counts that user's threads.
bool canLimitThreads() {
  return harness::Program::canStartAsOtherUser("drevon") && !harness::kThreadSanitizer;
}

harness::ProgramOptions limitedTo(rlim_t threads) {
  return harness::ProgramOptions{.environment = {{"DREVON_EXPERIMENTAL_INPUT", "1"}},
                                 .scenario = pasteDesktop(),
                                 .control = false,
                                 .record = true,
                                 .limits = {{RLIMIT_NPROC, threads}},
                                 .user = harness::lonelyUser()};
}

TEST(ThreadShortageTest, TooFewThreadsToStartIsOneLineAndAFailedExit) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  for (const rlim_t threads : {1, 5}) {
    SCOPED_TRACE(threads);
    harness::Program drevon(limitedTo(threads));
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_TRUE(drevon.outputEnds());
    const std::optional<int> status = drevon.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(drevon.stderrText(),
              "drevon: cannot start a thread: Resource temporarily unavailable\n");
  }
}

// The reply to each id sent, in any order, added to replies; events are skipped.
void readReplies(harness::Program& drevon, const std::set<std::string>& ids,
                 std::map<std::string, Json>& replies) {
  auto answered = [&] {
    for (const std::string& id : ids) {
      if (!replies.contains(id)) return false;
    }
    return true;
  };
  while (!answered()) {
    const std::optional<std::string> line = drevon.readLine();
    ASSERT_TRUE(line) << "no reply for some of the requests";
    const Json parsed = Json::parse(*line);
    if (parsed.contains("event")) continue;
    const std::string id = parsed.value("id", "");
    EXPECT_FALSE(replies.contains(id)) << "a second reply: " << *line;
    replies[id] = parsed["response"];
  }
}

// Sessions on Notes from three host threads, each observed and pasted into twice, the requests
// of a step sent at once so that the work overlaps.
class ThreadShortageWork : public testing::TestWithParam<rlim_t> {};

TEST_P(ThreadShortageWork, EveryRequestIsAnsweredTheClipboardKeptAndTheEndingClean) {
  if (!canLimitThreads()) GTEST_SKIP() << "needs root and a build another user can run";
  harness::Program drevon(limitedTo(GetParam()));
  std::map<std::string, Json> replies;
  const std::vector<std::string> threads{"a", "b", "c"};
  std::set<std::string> opens;
  for (const std::string& thread : threads) {
    drevon.writeLine(
        request("open-" + thread, thread, Json{{"method", "session.open"}, {"target", kNotes}}));
    opens.insert("open-" + thread);
  }
  readReplies(drevon, opens, replies);
  std::map<std::string, std::string> sessions;
  for (const std::string& thread : threads) {
    const Json& reply = replies["open-" + thread];
    if (reply.contains("result")) sessions[thread] = reply["result"]["sessionId"];
  }
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> observes;
    for (const auto& [thread, session] : sessions) {
      const std::string id = "observe-" + thread + std::to_string(round);
      drevon.writeLine(
          request(id, thread, Json{{"method", "session.observe"}, {"sessionId", session}}));
      observes.insert(id);
    }
    readReplies(drevon, observes, replies);
    std::set<std::string> pastes;
    for (const auto& [thread, session] : sessions) {
      const Json& observed = replies["observe-" + thread + std::to_string(round)];
      if (!observed.contains("result")) continue;
      const Json target{
          {"kind", "element"}, {"snapshotId", observed["result"]["snapshotId"]}, {"elementId", 1}};
      const std::string id = "paste-" + thread + std::to_string(round);
      drevon.writeLine(request(
          id, thread,
          Json{{"method", "session.perform"},
               {"sessionId", session},
               {"action",
                {{"type", "paste"}, {"target", target}, {"text", "pasted"}, {"format", "text"}}}}));
      pastes.insert(id);
    }
    readReplies(drevon, pastes, replies);
  }
  for (const auto& [id, reply] : replies) {
    if (!reply.contains("error")) continue;
    // A refusal of the work, never of the request.
    EXPECT_EQ(reply["error"].value("code", ""), "internal") << id << ": " << reply.dump();
  }

  drevon.closeStdin();
  const std::optional<int> status = drevon.waitExit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                               << drevon.stderrText();
  // The pasteboard's last contents, after its last clear: the user's items, or never touched.
  Json lastWrite;
  bool cleared = false;
  for (const Json& entry : drevon.recordAtExit()) {
    const std::string call = entry.value("call", "");
    if (call == "prepareForNewContents") {
      cleared = true;
      lastWrite = Json();
    }
    if (call == "writeObjects") lastWrite = entry;
  }
  if (cleared) {
    EXPECT_EQ(lastWrite.value("ok", false), true);
    EXPECT_EQ(lastWrite["items"],
              Json::parse(R"([["public.utf8-plain-text", "public.html", "public.png"],
                              ["com.example.note"]])"));
  }
}

// From the least it starts with to what its work takes: each point where one more thread is
// missing fails another piece of the work.
INSTANTIATE_TEST_SUITE_P(Limits, ThreadShortageWork, testing::Values(10, 11, 12, 13, 14, 16, 24));

}  // namespace
}  // namespace drevon_e2e

// drevon held to a process or descriptor limit, so that the system gives it only so many threads
// or descriptors: too few to start is said once and ends it; fewer than its work wants fails that
// work with its error reply, while every request is answered, the user's clipboard is left as it
// was and the ending needs no thread of its own.

#include <sys/resource.h>
#include <sys/wait.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/native_agent.h"
#include "tests/drevon/paster.h"

namespace drevon_e2e {
namespace {

// One resource held to a limit: threads (the process limit, counted for a user of the program's
// own) or descriptors.
struct Shortage {
  int resource;
  rlim_t limit;
  bool enough = false;  // all the work gets what it needs
};

void PrintTo(const Shortage& shortage, std::ostream* out) {
  *out << (shortage.resource == RLIMIT_NPROC ? "threads " : "descriptors ") << shortage.limit;
}

bool canLimit(const Shortage& shortage) {
  if (harness::sanitizerNeeds(shortage.resource)) return false;
  return shortage.resource != RLIMIT_NPROC || harness::Program::canStartAsOtherUser("drevon");
}

harness::ProgramOptions limitedTo(const Shortage& shortage) {
  harness::ProgramOptions options{.environment = {{"DREVON_EXPERIMENTAL_INPUT", "1"}},
                                  .scenario = pasteDesktop(),
                                  .control = false,
                                  .record = true,
                                  .limits = {{shortage.resource, shortage.limit}}};
  if (shortage.resource == RLIMIT_NPROC) options.user = harness::lonelyUser();
  return options;
}

TEST(ResourceShortageTest, TooFewToStartIsOneLineAndAFailedExit) {
  const std::vector<std::pair<Shortage, std::string>> cases{
      {{RLIMIT_NPROC, 1}, "drevon: cannot start a thread: Resource temporarily unavailable\n"},
      {{RLIMIT_NPROC, 5}, "drevon: cannot start a thread: Resource temporarily unavailable\n"},
      {{RLIMIT_NOFILE, 4},
       "drevon: run loop: no descriptor for its wake-up: Too many open files\n"},
  };
  for (const auto& [shortage, said] : cases) {
    SCOPED_TRACE(testing::PrintToString(shortage));
    if (!canLimit(shortage)) continue;
    harness::Program drevon(limitedTo(shortage));
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_TRUE(drevon.outputEnds());
    const std::optional<int> status = drevon.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(drevon.stderrText(), said);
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
class ResourceShortageWork : public testing::TestWithParam<Shortage> {};

TEST_P(ResourceShortageWork, EveryRequestIsAnsweredTheClipboardKeptAndTheEndingClean) {
  if (!canLimit(GetParam()))
    GTEST_SKIP() << "needs root and a build another user can run, and no sanitizer";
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
    EXPECT_FALSE(GetParam().enough) << id << ": " << reply.dump();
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

// From the least it starts with to what its work takes: each point where one more thread or
// descriptor is missing fails another piece of the work. The global pool starts a worker for each
// block that finds none idle, so a busy machine, on which blocks wait longer, takes more threads
// for the same work (26 seen): the limit that is enough leaves room for that.
INSTANTIATE_TEST_SUITE_P(Threads, ResourceShortageWork,
                         testing::Values(Shortage{RLIMIT_NPROC, 10}, Shortage{RLIMIT_NPROC, 11},
                                         Shortage{RLIMIT_NPROC, 12}, Shortage{RLIMIT_NPROC, 13},
                                         Shortage{RLIMIT_NPROC, 14}, Shortage{RLIMIT_NPROC, 16},
                                         Shortage{RLIMIT_NPROC, 64, true}));
INSTANTIATE_TEST_SUITE_P(Descriptors, ResourceShortageWork,
                         testing::Values(Shortage{RLIMIT_NOFILE, 6}, Shortage{RLIMIT_NOFILE, 7},
                                         Shortage{RLIMIT_NOFILE, 8}, Shortage{RLIMIT_NOFILE, 9},
                                         Shortage{RLIMIT_NOFILE, 10},
                                         Shortage{RLIMIT_NOFILE, 16, true}));

}  // namespace
}  // namespace drevon_e2e

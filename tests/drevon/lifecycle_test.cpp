// How the program ends: signals (a hang-up mid-paste gives the user's clipboard back first), end
// of input, a broken standard output, and what still answers while shutdown waits for the queued
// work. A signal the host's parent set aside before starting a helper (nohup, a shell's background
// job) stays set aside in each of the three programs, and SIGTERM still ends it; a signal sent
// from outside that a helper uses for itself changes nothing.

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/paster.h"
#include "tests/vocalen/vocalen_wire.h"

namespace drevon_e2e {
namespace {

const std::string kStatus = statusResult(true, true, kAccessibilityActions);

void expectExitedCleanly(harness::Program& program) {
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(LifecycleTest, TerminationInterruptAndHangUpSignalsEndTheProgram) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    harness::Program drevon;
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_EQ(drevon.readLine().value_or(""), resultReply("s", "status", kStatus));
    drevon.sendSignal(signal);
    expectExitedCleanly(drevon);
  }
}

// The host's terminal goes away (SIGHUP, which drevon was not started ignoring) while the paste
// waits for Notes, which has not read yet: the paste ends, the user's clipboard is written back,
// and drevon exits with status 0.
TEST(LifecycleTest, AHangUpMidPasteRestoresTheClipboardAndExitsCleanly) {
  constexpr double kHold = 30;  // longer than any of the harness's reads waits
  Paster agent(pasteDesktop(), true);
  agent.reads(Json{kPlain}, 2 * kHold);
  // The wait's first look at the change count (the install's own check is the one before it)
  // holds the paste until the advance below.
  const Json holdTheWait{
      {"op", "hook"}, {"when", {{"call", "changeCount"}, {"nth", 2}}}, {"delay", kHold}};
  agent.drevon.hook(Json{{"call", "writeObjects"}}, Json::array({holdTheWait}));
  const std::int64_t since = agent.drevon.logSize();
  agent.send(agent.paste("pasted", "text"));
  ASSERT_TRUE(agent.drevon.waitForLog(
      [](const Json& e) { return e.value("call", "") == "hook" && e.contains("delay"); }, since));
  EXPECT_EQ(agent.pasteboardItems(), Json::parse(R"([{"public.utf8-plain-text":
                                                   {"promised": true}}])"));
  agent.drevon.sendSignal(SIGHUP);
  ASSERT_TRUE(awaitShutdownStarted(agent.drevon));
  agent.drevon.advance(kHold);
  EXPECT_EQ(agent.reply(), agent.refusal("cancelled", "Session stopped"));

  expectExitedCleanly(agent.drevon);
  // The last write of the pasteboard is the user's items, after its last clear.
  Json lastWrite;
  for (const Json& entry : agent.drevon.recordAtExit()) {
    const std::string call = entry.value("call", "");
    if (call == "prepareForNewContents") lastWrite = Json();
    if (call == "writeObjects") lastWrite = entry;
  }
  EXPECT_EQ(lastWrite.value("ok", false), true);
  EXPECT_EQ(lastWrite["items"],
            Json::parse(R"([["public.utf8-plain-text", "public.html", "public.png"],
                            ["com.example.note"]])"));
}

// How one program shows that it is up with its signal sources made, that it still works, and
// that SIGTERM ends it as the host expects.
struct Helper {
  const char* name;
  harness::ProgramOptions options;
  std::function<void(harness::Program&)> awaitStarted;
  std::function<void(harness::Program&)> expectWorking;
  std::function<void(harness::Program&)> expectEndedBySigterm;
};

// The next line as a JSON object; {} when none came or it was no object.
Json parsedLine(harness::Program& program) {
  const Json line =
      common::parseJsonDocument(program.readLine().value_or("")).value_or(Json::object());
  return line.is_object() ? line : Json::object();
}

Helper drevonHelper() {
  // drevon answers "status" under the id given.
  auto answersStatus = [](const char* id) {
    return [id](harness::Program& drevon) {
      drevon.writeLine(call(id, "t", "status"));
      EXPECT_EQ(drevon.readLine().value_or(""), resultReply(id, "status", kStatus));
    };
  };
  return {"drevon", harness::ProgramOptions{}, answersStatus("s"), answersStatus("again"),
          [](harness::Program& drevon) {
            drevon.sendSignal(SIGTERM);
            expectExitedCleanly(drevon);
          }};
}

// Audio-level mode, the one where SIGTERM has a source; in the others it keeps its default action.
Helper tamselHelper() {
  harness::ProgramOptions options;
  options.binary = "tamsel";
  options.arguments = {"--audio-level", "--source", "system"};
  options.scenario = Json{{"audio", {{"systemOutput", "silence"}}}};
  return {"tamsel", options,
          [](harness::Program& tamsel) {
            EXPECT_EQ(parsedLine(tamsel), (Json{{"type", "ready"}}));
          },
          [](harness::Program& tamsel) {
            // Silent until now: a level above 0 is one metered after the signal.
            EXPECT_EQ(tamsel.control(setCommand("/audio/systemOutput", {{"constant", 0.1}})),
                      (Json{{"ok", true}}));
            Json level = Json::object();
            for (int i = 0; i < 10 && level.value("level", 0.0) == 0; ++i) {
              level = parsedLine(tamsel);
              if (level.value("type", "") != "audio-level") break;
            }
            EXPECT_EQ(level.value("type", ""), "audio-level") << level;
            EXPECT_GT(level.value("level", 0.0), 0) << "no level after the signal";
          },
          [](harness::Program& tamsel) {
            tamsel.sendSignal(SIGTERM);
            expectExitedCleanly(tamsel);
          }};
}

// A transcription that waits on the recognizer until SIGTERM cancels it.
Helper vocalenHelper() {
  Json scenario = vocalen_e2e::onSystem("14.5");
  scenario["speech"] = {{"recognitionDelay", 1e9}};
  return {"vocalen",
          vocalen_e2e::vocalen(
              {"transcribe", "--input", vocalen_e2e::weatherRecording(), "--locale", "en_US"},
              scenario, "/nonexistent/kiv-assets", true),
          [](harness::Program& vocalen) {
            EXPECT_TRUE(vocalen.waitForLog(
                [](const Json& e) { return e.value("call", "") == "recognitionTask"; }));
          },
          [](harness::Program& vocalen) {
            EXPECT_EQ(vocalen.control({{"op", "dump"}}).value("ok", false), true);
            EXPECT_TRUE(vocalen.nothingWaiting());
          },
          [](harness::Program& vocalen) { vocalen_e2e::expectCancelledAfterTermination(vocalen); }};
}

// Each program started with SIGHUP or SIGINT ignored: the signal comes once the program has made
// its signal sources, and the program goes on working until SIGTERM ends it as usual. Its
// signal sources name only what reaches them: drevon's source for the ignored signal never fires.
TEST(LifecycleTest, ASignalIgnoredAtStartLeavesEachProgramRunningUntilSigterm) {
  const struct {
    Helper helper;
    int ignored;
    std::vector<int> sources;
  } cases[] = {
      {drevonHelper(), SIGHUP, {SIGINT, SIGTERM}}, {drevonHelper(), SIGINT, {SIGHUP, SIGTERM}},
      {tamselHelper(), SIGHUP, {SIGTERM}},         {tamselHelper(), SIGINT, {SIGTERM}},
      {vocalenHelper(), SIGHUP, {SIGTERM}},        {vocalenHelper(), SIGINT, {SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.helper.name) + " ignoring " + std::to_string(c.ignored));
    harness::ProgramOptions options = c.helper.options;
    options.ignoredSignals = {c.ignored};
    harness::Program program(options);
    c.helper.awaitStarted(program);
    EXPECT_TRUE(platform::sim::runtime::testing::eventually(
        [&] { return program.dump()["self"]["signalSources"] == Json(c.sources); }, 10))
        << program.dump()["self"]["signalSources"];
    program.sendSignal(c.ignored);
    c.helper.expectWorking(program);
    EXPECT_FALSE(program.waitExit(0).has_value()) << "ended by the signal it was started ignoring";
    c.helper.expectEndedBySigterm(program);
  }
}

// Each thread of the program, by id and name, and whether it blocks the signal now.
std::map<std::string, bool> threadsBlocking(pid_t pid, int signal) {
  std::map<std::string, bool> threads;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigBlk:")) continue;
      const std::uint64_t mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
      threads[task.path().filename().string() + " " + name] = (mask >> (signal - 1)) & 1;
    }
  }
  return threads;
}

// The signal that stops a last line's write (SIGURG) stays blocked in every thread of the two
// programs that write one, so one sent from outside interrupts none of their calls: each works on
// and still ends as the host expects, vocalen with its last line whole.
TEST(LifecycleTest, AnUrgentSignalFromOutsideReachesNoThreadOfTamselOrVocalen) {
  sigset_t own;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &own);
  ASSERT_FALSE(sigismember(&own, SIGURG)) << "the programs would inherit it blocked from here";
  for (const Helper& helper : {tamselHelper(), vocalenHelper()}) {
    SCOPED_TRACE(helper.name);
    harness::Program program(helper.options);
    helper.awaitStarted(program);
    const std::map<std::string, bool> threads = threadsBlocking(program.pid(), SIGURG);
    EXPECT_GT(threads.size(), 2u) << "the runtime's threads are up";
    for (const auto& [thread, blocking] : threads) EXPECT_TRUE(blocking) << "thread " << thread;
    program.sendSignal(SIGURG);
    helper.expectWorking(program);
    EXPECT_FALSE(program.waitExit(0).has_value()) << "ended by the signal";
    helper.expectEndedBySigterm(program);
  }
}

TEST(LifecycleTest, EndOfInputEndsTheProgramAfterTheQueuedWork) {
  harness::Program drevon;
  holdQueue(drevon, 5);
  drevon.writeLine(call("queued", "t", "status"));
  drevon.closeStdin();
  // The held work ends only with this advance, which a program that had ended would not answer.
  ASSERT_TRUE(drevon.advanceUnlessEnded(5)) << "ended before its queued work";
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("queued", "status", kStatus));
  EXPECT_EQ(drevon.readLine(), std::nullopt);
  expectExitedCleanly(drevon);
}

// SIGPIPE and SIGXFSZ are ignored: the write fails, standard error says why once, and shutdown
// follows, whether the host stopped reading or the file the replies go to reached its size limit.
TEST(LifecycleTest, FailedWriteToStandardOutputEndsTheProgram) {
  const std::string first = resultReply("s1", "status", kStatus) + "\n";
  struct Case {
    const char* name;
    harness::ProgramOptions options;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a host that stopped reading", {}, "Broken pipe"},
      // Room for the first reply and half of the second.
      {"a file past its size limit",
       {.stdoutFile = true, .limits = {{RLIMIT_FSIZE, first.size() + first.size() / 2}}},
       "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Program drevon(c.options);
    if (!c.options.stdoutFile) drevon.closeStdout();
    // In one write: the program may have ended before a second one.
    drevon.writeBytes(call("s1", "t", "status") + "\n" + call("s2", "t", "status") + "\n");
    expectExitedCleanly(drevon);
    // Standard error is drained in the background: its last line may come after the exit.
    const std::string said = "drevon: the replies cannot be written: " + c.reason + "\n";
    EXPECT_TRUE(platform::sim::runtime::testing::eventually(
        [&] { return drevon.stderrText() == said; }, 10))
        << drevon.stderrText();
    if (c.options.stdoutFile) {
      EXPECT_TRUE(drevon.stdoutWritten().starts_with(first));
    }
  }
}

TEST(LifecycleTest, DuringShutdownQueuedWorkFinishesAndOnlyTheRecorderIsRefusedObservation) {
  harness::Program drevon;
  holdQueue(drevon, 5);
  drevon.writeLine(
      request("observe", "t", Json{{"method", "session.observe"}, {"sessionId", "S"}}));
  drevon.writeLine(call("queued", "t", "status"));
  awaitAccepted(drevon);
  drevon.sendSignal(SIGTERM);

  ASSERT_TRUE(awaitShutdownStarted(drevon));
  const Json observe{{"method", "activity.observe"}, {"epoch", "e"}, {"settings", Json::object()}};
  drevon.writeLine(request("other", "t", observe));
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("other", "activity.observe", "unauthorized-session",
                       "Interaction observation belongs to the host recorder"));
  drevon.writeLine(call("stop", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
  // As above: the advance that lets the held work end is answered.
  ASSERT_TRUE(drevon.advanceUnlessEnded(5)) << "ended before its queued work";
  EXPECT_TRUE(isAppsListResult(drevon.readLine(), "hold"));
  EXPECT_EQ(drevon.readLine().value_or(""), errorReply("observe", "session.observe", "cancelled",
                                                       "Thread computer work was stopped"));
  EXPECT_EQ(drevon.readLine().value_or(""), resultReply("queued", "status", kStatus));
  expectExitedCleanly(drevon);
}

}  // namespace
}  // namespace drevon_e2e

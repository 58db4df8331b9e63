// Each of the three programs under a small stack, and with the desktop's record past its file-size
// limit: they do their ordinary work, and the record stops at its last whole line.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/runtime/runtime_test_support.h"
#include "tests/drevon/drevon_wire.h"
#include "tests/vocalen/vocalen_wire.h"

namespace drevon_e2e {
namespace {

// As small as a stack limit a host may set: glibc gives each new thread a stack of that size.
constexpr rlim_t kSmallStack = 64 * 1024;

// The line's JSON; an empty object when there is none or it does not parse.
Json parsed(const std::optional<std::string>& line) {
  return common::parseJsonDocument(line.value_or("")).value_or(Json::object());
}

// The text at the JSON pointer; empty when there is none.
std::string textAt(const Json& value, const char* pointer) {
  const Json::json_pointer at(pointer);
  return value.contains(at) && value[at].is_string() ? value[at].get<std::string>() : "";
}

// {"a": {"a": ... 1}}, levels deep.
Json nested(int levels) {
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json{{"a", std::move(value)}};
  return value;
}

// One program and its ordinary work: first, then the rest, which ends it; ended tells how it must
// have ended.
struct ProgramWork {
  const char* name;
  harness::ProgramOptions options;
  std::function<void(harness::Program&)> first;
  std::function<void(harness::Program&)> rest;
  std::function<bool(int status)> ended;
};

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// drevon answers a status, opens a session and observes its window with a screenshot (encoded on
// threads of their own); then answers another status, and the end of its input ends it.
ProgramWork drevonWork() {
  return {
      "drevon",
      {},
      [](harness::Program& drevon) {
        drevon.writeLine(call("s", "t", "status"));
        EXPECT_EQ(textAt(parsed(drevon.readLine()), "/response/method"), "status");
        const Json target{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
        drevon.writeLine(
            request("open", "t", Json{{"method", "session.open"}, {"target", target}}));
        const std::string session =
            parsed(drevon.readLine()).value(Json::json_pointer("/response/result/sessionId"), "");
        ASSERT_FALSE(session.empty());
        drevon.writeLine(request(
            "o", "t",
            Json{{"method", "session.observe"}, {"sessionId", session}, {"screenshot", true}}));
        const Json observed = parsed(drevon.readLine(60))
                                  .value(Json::json_pointer("/response/result"), Json::object());
        EXPECT_FALSE(observed.value("elements", Json::array()).empty()) << observed;
        EXPECT_TRUE(observed.contains("screenshot")) << observed;
        // Values nested as deep as a request may be: copied and walked recursively, on the
        // threads of drevon and of the desktop's control socket.
        const Json deep = nested(500);
        drevon.writeLine(
            request("deep", "t",
                    Json{{"method", "session.perform"},
                         {"sessionId", session},
                         {"action", {{"type", "setValue"}, {"target", deep}, {"value", deep}}}}));
        EXPECT_EQ(textAt(parsed(drevon.readLine()), "/response/error/code"), "invalid-request");
        EXPECT_EQ(drevon.control({{"op", "set"}, {"path", "/system/x"}, {"value", deep}})
                      .value("ok", true),
                  false);
      },
      [](harness::Program& drevon) {
        drevon.writeLine(call("again", "t", "status"));
        EXPECT_EQ(textAt(parsed(drevon.readLine()), "/response/method"), "status");
        drevon.closeStdin();
      },
      exitedCleanly};
}

// tamsel's watch mode gets ready and captures the frontmost window on a trigger; then lists the
// windows, and SIGTERM, which it leaves at its default, ends it.
ProgramWork tamselWork(const std::string& outputDirectory) {
  return {"tamsel",
          {.binary = "tamsel",
           .arguments = {"--watch", "--output-dir", outputDirectory, "--excluded-bundle-id",
                         "com.kiv.host", "--external-trigger"}},
          [](harness::Program& tamsel) {
            EXPECT_EQ(parsed(tamsel.readLine()), (Json{{"type", "ready"}}));
            tamsel.writeLine("trigger");
            EXPECT_EQ(textAt(parsed(tamsel.readLine()), "/type"), "triggered");
            const Json captured = parsed(tamsel.readLine());
            EXPECT_EQ(textAt(captured, "/type"), "captured") << captured;
          },
          [](harness::Program& tamsel) {
            tamsel.writeLine("list-windows w");
            EXPECT_EQ(textAt(parsed(tamsel.readLine()), "/type"), "windows");
            tamsel.sendSignal(SIGTERM);
          },
          [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }};
}

// vocalen answers its status and ends.
ProgramWork vocalenWork() {
  return {"vocalen",
          vocalen_e2e::vocalen({"status", "--locale", "en_US"}, vocalen_e2e::onSystem("14.5"),
                               "/nonexistent/kiv-assets"),
          [](harness::Program& vocalen) {
            EXPECT_EQ(textAt(parsed(vocalen.readLine()), "/type"), "status");
          },
          [](harness::Program&) {}, exitedCleanly};
}

void expectEnded(harness::Program& program, const ProgramWork& work) {
  const std::optional<int> status = program.waitExit(30);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(work.ended(*status)) << "wait status " << *status << "\n" << program.stderrText();
}

// A thread's stack is as large as the stack limit: none of the programs may keep a large buffer
// on one (a read buffer of standard input or of the control socket), nor recurse deeply.
TEST(SmallLimitsTest, EachProgramDoesItsWorkOnASmallStack) {
  if (harness::sanitizerNeeds(RLIMIT_STACK)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  harness::TemporaryDirectory captures;
  for (ProgramWork work : {drevonWork(), tamselWork(captures.path() + "/out"), vocalenWork()}) {
    SCOPED_TRACE(work.name);
    work.options.limits[RLIMIT_STACK] = kSmallStack;
    harness::Program program(work.options);
    work.first(program);
    work.rest(program);
    expectEnded(program, work);
  }
}

// The record is the desktop's, written for the test: past the file-size limit it keeps its whole
// lines, says once why it stops, and the program goes on as if nothing happened (drevon, whose
// SIGXFSZ would otherwise end it, too).
TEST(SmallLimitsTest, ARecordPastTheFileSizeLimitStopsAtItsLastWholeLine) {
  harness::TemporaryDirectory captures;
  struct Case {
    ProgramWork work;
    rlim_t limit;  // below what the first part of the work records
  };
  std::vector<Case> cases{
      {drevonWork(), 2000}, {tamselWork(captures.path() + "/out"), 600}, {vocalenWork(), 100}};
  // The frontmost window small and in one colour: its capture takes less than the limit.
  cases[1].work.options.scenario = Json::parse(R"({"windows": [
    {"id": 88, "pid": 4343, "title": "Start Page", "fill": "#336699",
     "bounds": {"x": 0, "y": 0, "width": 20, "height": 10}}]})");
  for (Case& c : cases) {
    SCOPED_TRACE(c.work.name);
    c.work.options.record = true;
    c.work.options.limits[RLIMIT_FSIZE] = c.limit;
    harness::Program program(c.work.options);
    const std::string stopped =
        "simdesk: the record " + program.recordPath() + " stops here: File too large\n";
    c.work.first(program);
    EXPECT_TRUE(platform::sim::runtime::testing::eventually(
        [&] { return program.stderrText() == stopped; }, 10))
        << program.stderrText();
    c.work.rest(program);
    expectEnded(program, c.work);
    EXPECT_EQ(program.stderrText(), stopped);

    std::ifstream file(program.recordPath(), std::ios::binary);
    const std::string record(std::istreambuf_iterator<char>(file), {});
    EXPECT_LE(record.size(), c.limit);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.back(), '\n');
    std::istringstream lines(record);
    std::int64_t seq = 0;
    for (std::string line; std::getline(lines, line); ++seq) {
      EXPECT_EQ(parsed(line).value("seq", -1), seq) << line;
    }
  }
}

}  // namespace
}  // namespace drevon_e2e

#include "vocalen/output.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/address_space_test_support.h"
#include "common/blocked_write_test_support.h"
#include "common/sanitizer_test_support.h"
#include "platform/queue.h"
#include "platform/sim/runtime/clock_control.h"

namespace vocalen {
namespace {

// Runs the statement in a child whose standard output goes to a file, and returns the file.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-vocalen-output-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  void redirectStdout() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }

  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  std::string path_;
};

TEST_F(OutputTest, FinalLinesSetTheExitStatusFromTheirType) {
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::emit({{"type", "progress"}, {"fraction", 0.5}});
        Output::finish({{"type", "result"}, {"text", "a/b"}});
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(lines(), (std::vector<std::string>{R"({"fraction":0.5,"type":"progress"})",
                                               R"({"text":"a/b","type":"result"})"}));
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::fail("badInput", "Could not read audio from /tmp/a.wav: x");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(
      lines(),
      std::vector<std::string>{
          R"({"code":"badInput","message":"Could not read audio from /tmp/a.wav: x","type":"error"})"});
  // A line that cannot be written still ends the run with its type's status.
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::finish({{"type", "status"}, {"locale", "\xFF"}});
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(lines().empty());
}

TEST_F(OutputTest, RacingFinalLinesWriteExactlyOneAndNoProgressFollowsIt) {
  EXPECT_EXIT(
      {
        redirectStdout();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          threads.emplace_back([i] {
            for (int n = 0; n < 50; ++n) Output::emit({{"type", "progress"}, {"fraction", 0.1}});
            Output::fail("timeout", "racer " + std::to_string(i));
          });
        }
        for (auto& thread : threads) thread.join();
      },
      ::testing::ExitedWithCode(1), "");
  const std::vector<std::string> written = lines();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back().rfind(R"({"code":"timeout","message":"racer )", 0), 0u)
      << written.back();
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    EXPECT_EQ(written[i], R"({"fraction":0.1,"type":"progress"})");
  }
}

// The one line for memory running out, as the writer writes an error line.
std::string outOfMemoryLine() {
  return *common::writeJson(
      common::Json{{"type", "error"},
                   {"code", "unavailable"},
                   {"message", "Memory ran out before the request could finish."}},
      common::kVocalenStyle);
}

// However the final line runs out of memory, in being made, serialised or scheduled, the run ends
// with the line made for it and status 1.
TEST_F(OutputTest, AFinalLineWithoutMemoryIsTheLineForMemoryRunningOut) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  const common::Json result{{"type", "result"}, {"text", "The weather is nice today."}};
  const std::string code = "badInput";
  const std::string message = "Could not read audio from /tmp/a.wav: x";
  const std::vector<std::pair<std::string, std::function<void()>>> cases{
      {"the line itself", [] { Output::failOutOfMemory(); }},
      {"an error line",
       [&] {
         common::testing::leaveNoMemory();
         Output::fail(code, message);
       }},
      {"a result line",
       [&] {
         common::testing::leaveNoMemory();
         Output::finish(result);
       }},
  };
  for (const auto& [name, end] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        {
          redirectStdout();
          end();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(lines(), std::vector<std::string>{outOfMemoryLine()});
  }
}

// Room to serialise a long result line and not for a copy of it: the line still goes out whole,
// as nothing is allocated once the final line holds the lock.
TEST_F(OutputTest, AResultLineWithRoomOnlyForItselfIsWrittenWhole) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS)) {
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  }
  // The serialiser's buffer takes the first plain run of the text and doubles at the escape
  // after it: with a run of 4 MiB it peaks at 12 MiB and then holds 8 MiB, so that 14 MiB of room
  // is enough for the line and 6 MiB short of another copy of it.
  constexpr std::size_t kRun = std::size_t{4} << 20;
  const common::Json line{{"type", "result"},
                          {"text", std::string(kRun, 'a') + "\n" + std::string(kRun - 100, 'b')}};
  EXPECT_EXIT(
      {
        redirectStdout();
        // The grace's queue and timer start while there is room for their threads.
        platform::globalQueue(platform::QualityOfService::userInteractive).after(3600, [] {});
        if (!common::testing::leaveAddressSpace(std::size_t{14} << 20)) ::_exit(3);
        // As the work ends a run.
        try {
          Output::finish(line);
        } catch (const std::bad_alloc&) {
          Output::failOutOfMemory();
        }
      },
      ::testing::ExitedWithCode(0), "");
  const std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written.front() == *common::writeJson(line, common::kVocalenStyle))
      << "not the line serialised";
}

// A host that takes nothing holds the line up, or a progress line that keeps the lock: the line
// for memory running out then ends the run within the grace, with status 1 and without it.
TEST_F(OutputTest, TheLineForMemoryRunningOutWaitsAtMostTheGrace) {
  for (const bool progressWaiting : {false, true}) {
    SCOPED_TRACE(progressWaiting ? "a progress line waits" : "nothing else waits");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    common::testing::fillPipe(pipe[1]);
    EXPECT_EXIT(
        {
          ::dup2(pipe[1], STDOUT_FILENO);
          if (progressWaiting) {
            std::atomic<pid_t> writer{0};
            std::thread([&writer] {
              writer = static_cast<pid_t>(::syscall(SYS_gettid));
              Output::emit({{"type", "progress"}, {"fraction", 0.5}});
            }).detach();
            while (writer == 0) std::this_thread::yield();
            common::testing::awaitThreadIn(writer, {SYS_write});
          }
          // Only the platform's clock reaches the grace: past it once the line waits, for the
          // lock or for the host, with its deadline taken.
          const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
          std::thread([self] {
            common::testing::awaitThreadIn(
                self, {SYS_clock_nanosleep, SYS_nanosleep, SYS_poll, SYS_ppoll});
            platform::sim::advanceClocks(Output::kFinalLineGraceSeconds + 1);
          }).detach();
          Output::failOutOfMemory();
        },
        ::testing::ExitedWithCode(1), "");
    ::close(pipe[1]);
    std::string written;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
      written.append(buffer, got);
    ::close(pipe[0]);
    EXPECT_EQ(written.find("Memory"), std::string::npos);
  }
}

}  // namespace
}  // namespace vocalen

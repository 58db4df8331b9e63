#include "tamsel/capture/ndjson_emitter.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/blocked_write_test_support.h"
#include "platform/sim/runtime/clock_control.h"

namespace tamsel {
namespace {

// An emitter over two pipes, with what it wrote read back.
class EmitterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(out_), 0);
    ASSERT_EQ(::pipe(err_), 0);
    for (int fd : {out_[0], err_[0]}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    emitter_.emplace(out_[1], err_[1]);
  }
  void TearDown() override {
    for (int fd : {out_[0], out_[1], err_[0], err_[1]}) ::close(fd);
  }

  static std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  std::string output() { return drain(out_[0]); }
  std::string diagnostics() { return drain(err_[0]); }

  int out_[2]{-1, -1};
  int err_[2]{-1, -1};
  std::optional<NDJSONEmitter> emitter_;
};

TEST_F(EmitterTest, TypedWritersLeaveOutAbsentKeysAndEscapeSlashes) {
  emitter_->emitReady();
  emitter_->emitCaptured("c1", "T", "/a/b.png", "pictav-c1.png", "", "com.x", std::nullopt, "");
  emitter_->emitCaptured("c2", "T", "/p", "n", "Notes", std::nullopt, "data:image/png;base64,AA",
                         "Todo");
  emitter_->emitError(PictavFailure("helper_failed", "Broken."), "T", "", std::nullopt);
  emitter_->emitError(PictavFailure("invalid_arguments", "No."), "T");
  emitter_->emitPermissions({.screenRecording = false});
  emitter_->emitPermissions({.accessibility = true, .inputMonitoring = false});
  emitter_->emitPhysicalInput("key", std::nullopt, 77u, 10, -1, 0, true, std::nullopt, "T");
  emitter_->emitWindows(
      "r", Json::array({Json{{"windowId", 1}, {"appName", nullptr}, {"bundleIdentifier", ""}}}));
  EXPECT_EQ(
      output(),
      "{\"type\":\"ready\"}\n"
      "{\"type\":\"captured\",\"id\":\"c1\",\"capturedAt\":\"T\",\"path\":\"\\/a\\/b.png\","
      "\"name\":\"pictav-c1.png\",\"sourceBundleIdentifier\":\"com.x\"}\n"
      "{\"type\":\"captured\",\"id\":\"c2\",\"capturedAt\":\"T\",\"path\":\"\\/p\",\"name\":"
      "\"n\",\"sourceAppName\":\"Notes\",\"sourceAppIconDataUrl\":\"data:image\\/png;base64,"
      "AA\",\"sourceWindowTitle\":\"Todo\"}\n"
      "{\"type\":\"error\",\"code\":\"helper_failed\",\"message\":\"Broken.\",\"capturedAt\":"
      "\"T\",\"id\":\"\"}\n"
      "{\"type\":\"error\",\"code\":\"invalid_arguments\",\"message\":\"No.\",\"capturedAt\":"
      "\"T\"}\n"
      "{\"type\":\"permissions\",\"screenRecording\":\"denied\"}\n"
      "{\"type\":\"permissions\",\"accessibility\":\"granted\",\"inputMonitoring\":\"denied\"}\n"
      "{\"type\":\"physical-input\",\"kind\":\"key\",\"eventType\":10,\"sourcePid\":-1,"
      "\"sourceStateId\":0,\"sourceTagged\":true,\"capturedAt\":\"T\",\"windowId\":77}\n"
      "{\"type\":\"windows\",\"requestId\":\"r\",\"windows\":[{\"windowId\":1,\"appName\":null,"
      "\"bundleIdentifier\":\"\"}]}\n");
  EXPECT_EQ(diagnostics(), "");
}

TEST_F(EmitterTest, AnEventThatCannotBeEncodedBecomesOneDiagnosticLine) {
  emitter_->emit(Json{{"type", "audio-level"}, {"level", std::numeric_limits<double>::infinity()}});
  emitter_->emit(Json{{"type", "shield"}, {"text", "\xff"}});
  emitter_->emit(Json::array({1}));
  emitter_->emit(Json{{"type", "shield"}, {"text", "line\nbreak"}});
  EXPECT_EQ(output(), "{\"type\":\"shield\",\"text\":\"line\\nbreak\"}\n");
  const std::string line = "[tamsel] Could not encode helper protocol event.\n";
  EXPECT_EQ(diagnostics(), line + line + line);
}

TEST_F(EmitterTest, LinesFromManyThreadsStayWhole) {
  const std::string payload(3000, 'x');
  std::vector<std::thread> threads;
  std::string text;
  std::thread reader([&] {
    for (std::size_t lines = 0; lines < 400;) {
      std::string chunk = drain(out_[0]);
      lines += std::count(chunk.begin(), chunk.end(), '\n');
      text += chunk;
      if (chunk.empty()) std::this_thread::yield();
    }
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        emitter_->emit(Json{{"type", "t" + std::to_string(t)}, {"p", payload}});
    });
  }
  for (std::thread& thread : threads) thread.join();
  reader.join();
  std::size_t start = 0;
  int lines = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::optional<Json> event = common::parseJsonDocument(text.substr(start, end - start));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["p"], payload);
    ++lines;
  }
  EXPECT_EQ(lines, 400);
  EXPECT_EQ(start, text.size());
}

// Each ending runs in a child process of its own ("threadsafe" death tests): a forked copy of
// this process has none of the threads that earlier tests of the binary started, the runtime's
// timer thread among them, and under the thread sanitizer may start none of its own. That child
// runs the test again from its start, so what it writes to is made once, by the parent, and kept
// at a descriptor of its own, which the child inherits.
bool inDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// Moves the descriptor to `at`, which nothing else holds.
bool keptAt(int fd, int at) {
  const bool kept = ::fcntl(at, F_GETFD) == -1 && ::dup2(fd, at) == at;
  ::close(fd);
  return kept;
}

// Endings racing from many threads while others write: exactly one last line, whole, with the
// status of the ending that wrote it; nothing after it, no exit handler.
TEST(EmitterEndTest, OneEndingWritesTheLastLineAndEndsWithItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kFile = 242;
  std::string path;
  if (!inDeathTestChild()) {
    char pattern[] = "/tmp/kiv-tamsel-end-XXXXXX";
    const int file = ::mkstemp(pattern);
    ASSERT_GE(file, 0);
    path = pattern;
    ASSERT_TRUE(keptAt(file, kFile));
  }
  int status = -1;
  EXPECT_EXIT(
      {
        std::fflush(stdout);  // what the child's test runner printed is not the emitter's
        ::dup2(kFile, STDOUT_FILENO);
        std::atexit([] { static_cast<void>(::write(STDOUT_FILENO, "atexit\n", 7)); });
        auto* const emitter = new NDJSONEmitter();  // the process ends with it in use
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
          threads.emplace_back([emitter] {
            for (;;) emitter->emit(Json{{"type", "busy"}});
          });
        }
        for (int i = 0; i < 4; ++i) {
          threads.emplace_back([emitter, i] {
            for (int n = 0; n < 50; ++n) emitter->emit(Json{{"type", "progress"}});
            emitter->end(10 + i, NDJSONEmitter::errorEvent(
                                     PictavFailure("racer", std::to_string(10 + i)), "T"));
          });
        }
        for (std::thread& thread : threads) thread.join();
      },
      [&status](int exit) {
        status = exit;
        return WIFEXITED(exit);
      },
      "");
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ::close(kFile);
  ::unlink(path.c_str());
  ASSERT_FALSE(lines.empty());
  const std::optional<Json> last = common::parseJsonDocument(lines.back());
  ASSERT_TRUE(last.has_value()) << lines.back();
  EXPECT_EQ((*last)["code"], "racer") << lines.back();
  EXPECT_EQ((*last)["message"], std::to_string(WEXITSTATUS(status)));
  lines.pop_back();
  for (const std::string& line : lines) {
    const std::optional<Json> event = common::parseJsonDocument(line);
    ASSERT_TRUE(event.has_value()) << line;
    EXPECT_NE((*event)["type"], "error") << line;
  }
}

// A last line held up by a reader that stopped reading, its write under way when the grace runs
// out: the write gives up, and the process ends with status 1 for the line it did not write,
// whatever status the ending was given.
TEST(EmitterEndTest, ALastLineItsGraceCutsEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int kReader = 240;
  constexpr int kWriter = 241;
  if (!inDeathTestChild()) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_TRUE(keptAt(out[0], kReader));
    ASSERT_TRUE(keptAt(out[1], kWriter));
    common::testing::fillPipe(kWriter);
  }
  EXPECT_EXIT(
      {
        platform::sim::holdClocks(true);
        auto* const emitter = new NDJSONEmitter(kWriter, kWriter);  // in use as the process ends
        std::atomic<pid_t> writer = 0;
        std::thread([emitter, &writer] {
          writer = static_cast<pid_t>(::syscall(SYS_gettid));
          emitter->end(0, NDJSONEmitter::permissionGuideEvent("granted"));
        }).detach();
        // Once the line's write waits, the clock reaches the end of its grace.
        while (writer == 0) std::this_thread::yield();
        common::testing::awaitThreadIn(writer, {SYS_write});
        platform::sim::advanceClocks(NDJSONEmitter::kLastLineGraceSeconds);
        for (;;) ::pause();
      },
      testing::ExitedWithCode(1), "");
  ::fcntl(kReader, F_SETFL, O_NONBLOCK);
  char buffer[65536];
  std::string written;
  for (ssize_t n; (n = ::read(kReader, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written.find_first_not_of('.'), std::string::npos) << "a line after the grace";
  ::close(kReader);
  ::close(kWriter);
}

}  // namespace
}  // namespace tamsel

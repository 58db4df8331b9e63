// The parent-process monitor with a real parent: the host process is started between the test
// and the monitored program, and killing it must end the program with status 0 at its next
// check. The checks are driven on the simulated clock; the program writes "tick" after each.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "common/write_all.h"

namespace tamsel_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Lines of a descriptor; reads are bounded by real time only so that a hung program fails.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, or nothing at end of file or when none came within the time.
  std::optional<std::string> next(double timeoutSeconds = 10) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() < 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char bytes[256];
      const ssize_t n = ::read(fd_, bytes, sizeof bytes);
      if (n <= 0) return std::nullopt;
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }

  // The complete lines already written, without waiting.
  void dropWaiting() {
    while (next(0)) {
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// Advances the monitored program's simulated clock; false once the program is gone.
bool advance(const std::string& socketPath, double seconds) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      common::writeAll(fd, R"({"op":"advance","seconds":)" + std::to_string(seconds) + "}\n") ==
          0) {
    const std::optional<std::string> answer = LineReader(fd).next();
    answered = answer.has_value();
    if (answer) {
      EXPECT_EQ(*answer, R"({"ok":true})");
    }
  }
  ::close(fd);
  return answered;
}

// Neither process outlives a failed assertion.
struct Reaper {
  pid_t host = -1;
  pid_t monitored = -1;
  ~Reaper() {
    for (const pid_t pid : {host, monitored}) {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(ParentMonitorTest, TheProgramEndsWithStatusZeroAtTheFirstCheckAfterItsParentDies) {
  // Orphans of the host come back to this process, so their exit status can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string program =
      std::string(std::getenv("KIV_BIN_DIR")) + "/tamsel_parent_monitor_host";
  char directory[] = "/tmp/parent-monitor-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string socketPath = std::string(directory) + "/desk.sock";
  const std::string control = "SIMDESK_CONTROL=" + socketPath;
  int output[2];
  int pids[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(pids), 0);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousPipe = {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe), 0);

  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  Reaper reaper{host};
  if (host == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(output[1], 1);
      ::close(output[0]);
      ::close(pids[0]);
      ::close(pids[1]);
      char* const environment[] = {const_cast<char*>(control.c_str()), nullptr};
      ::execle(program.c_str(), program.c_str(), nullptr, environment);
      ::_exit(127);
    }
    ::close(output[1]);  // the program's output ends with the program
    if (::write(pids[1], &child, sizeof child) != sizeof child) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(output[1]);
  ::close(pids[1]);
  pid_t& monitored = reaper.monitored;
  ASSERT_EQ(::read(pids[0], &monitored, sizeof monitored), static_cast<ssize_t>(sizeof monitored));
  ::close(pids[0]);
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, monitored, 0));
  ASSERT_GE(exited, 0);
  LineReader lines(output[0]);

  ASSERT_EQ(lines.next(), "ready");
  // Two checks pass while the host lives: each interval of simulated time ends in a tick.
  for (int check = 0; check < 2; ++check) {
    ASSERT_TRUE(advance(socketPath, 0.5)) << "ended while its parent lived";
    ASSERT_EQ(lines.next(), "tick") << "ended while its parent lived";
  }

  lines.dropWaiting();  // ticks of checks made before the kill
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  int hostStatus = 0;
  ASSERT_EQ(::waitpid(host, &hostStatus, 0), host);
  // A tick of a check made before the kill may still come; a check made after it must end the
  // program before its tick.
  for (int interval = 0; interval < 3; ++interval) {
    if (!advance(socketPath, 0.5)) break;
    const std::optional<std::string> line = lines.next();
    if (!line) break;  // the end of its output
    EXPECT_EQ(*line, "tick") << "a check passed after its parent died";
  }

  pollfd ended{exited, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, 10000) == 1;
  int status = 0;
  if (!gone) ::kill(monitored, SIGKILL);
  ASSERT_EQ(::waitpid(monitored, &status, 0), monitored);
  ASSERT_TRUE(gone) << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(lines.next(1), std::nullopt) << "wrote after its end";
  ::close(exited);
  ::close(output[0]);
  std::filesystem::remove_all(directory);
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace tamsel_e2e

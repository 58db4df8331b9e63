// The parent-process monitor with a real parent: the host process is started between the test
// and the monitored program, and killing it must end the program with status 0.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tamsel_e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string readAll(int fd, double timeoutSeconds) {
  std::string text;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return text;
}

std::optional<int> waitFor(pid_t pid, double timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(ParentMonitorTest, TheProgramEndsWithStatusZeroSoonAfterItsParentDies) {
  // Orphans of the host come back to this process, so their exit status can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string program =
      std::string(std::getenv("KIV_BIN_DIR")) + "/tamsel_parent_monitor_host";
  int output[2];
  int pids[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(pids), 0);

  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(output[1], 1);
      ::close(output[0]);
      ::close(pids[0]);
      ::close(pids[1]);
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    if (::write(pids[1], &child, sizeof child) != sizeof child) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(output[1]);
  ::close(pids[1]);
  pid_t monitored = -1;
  ASSERT_EQ(::read(pids[0], &monitored, sizeof monitored), static_cast<ssize_t>(sizeof monitored));
  ::close(pids[0]);

  EXPECT_EQ(readAll(output[0], 10), "ready\n");
  // Two checks pass while the host lives.
  EXPECT_EQ(waitFor(monitored, 1.2), std::nullopt) << "ended while its parent lived";

  const auto killed = Clock::now();
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  int hostStatus = 0;
  ASSERT_EQ(::waitpid(host, &hostStatus, 0), host);
  const std::optional<int> status = waitFor(monitored, 5);
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  if (!status) ::kill(monitored, SIGKILL);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_LT(seconds, 1.5);
  EXPECT_EQ(readAll(output[0], 1), "") << "wrote after ready";
  ::close(output[0]);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace tamsel_e2e

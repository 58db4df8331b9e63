#include "tests/harness/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/write_all.h"
#include "platform/sim/runtime/runtime_test_support.h"

extern char** environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fatal(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) fatal("pipe2");
}

std::string binDirectory() {
  const char* dir = std::getenv("KIV_BIN_DIR");
  if (dir == nullptr) throw std::runtime_error("KIV_BIN_DIR is not set (run the tests with ctest)");
  return dir;
}

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("DREVON_") || text.starts_with("SIMDESK_")) continue;
    const std::string name(text.substr(0, text.find('=')));
    if (extra.contains(name)) continue;
    result.emplace_back(text);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The pids the scenario gives to processes and applications, with the default scenario's.
std::vector<pid_t> scenarioPids(const std::optional<Json>& scenario) {
  std::vector<pid_t> pids{4242, 4343};
  if (!scenario || !scenario->is_object()) return pids;
  for (const char* list : {"processes", "apps"}) {
    auto entries = scenario->find(list);
    if (entries == scenario->end() || !entries->is_array()) continue;
    for (const auto& entry : *entries) {
      auto pid = entry.is_object() ? entry.find("pid") : entry.end();
      if (pid != entry.end() && pid->is_number_integer()) pids.push_back(pid->get<pid_t>());
    }
  }
  return pids;
}

gid_t groupOf(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_gid : static_cast<gid_t>(user);
}

// In a child between fork and exec: the user, its group and no other.
bool becomeUser(uid_t user, gid_t group) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0;
}

// In a child between fork and exec: a mount namespace of its own, in which /proc is gone. Its
// mounts are made private first, so that taking /proc away reaches no other process.
bool leaveProc() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::umount2("/proc", MNT_DETACH) == 0 && ::access("/proc/self", F_OK) != 0;
}

Clock::time_point deadlineAfter(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

double remaining(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

}  // namespace

Program::Program(ProgramOptions options) {
  // A write to a program that has ended then fails its test with EPIPE instead of ending the
  // whole test binary.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string binary =
      options.binary.starts_with("/") ? options.binary : binDirectory() + "/" + options.binary;
  char pattern[] = "/tmp/kiv-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fatal("mkdtemp");
  directory_ = pattern;

  std::map<std::string, std::string> environment = options.environment;
  if (options.scenario) {
    const std::string path = directory_ + "/scenario.json";
    std::ofstream(path) << options.scenario->dump();
    environment["SIMDESK_SCENARIO"] = path;
  }
  // The program, run as another user, makes its control socket and record here and reads its
  // scenario.
  gid_t group = 0;
  if (options.user) {
    group = groupOf(*options.user);
    if (::chown(directory_.c_str(), *options.user, group) != 0) fatal("chown");
    if (options.scenario &&
        ::chown((directory_ + "/scenario.json").c_str(), *options.user, group) != 0) {
      fatal("chown");
    }
  }
  if (options.control) environment["SIMDESK_CONTROL"] = controlPath();
  if (options.record) environment["SIMDESK_RECORD"] = recordPath();
  if (options.heldClocks) environment["SIMDESK_CLOCKS"] = "held";
  if (options.failAllocations || options.countAllocations) {
    if (!canFailAllocations())
      throw std::runtime_error("allocations cannot fail under a sanitizer");
    // The loader only warns of a library it cannot preload, and the run would fail nothing.
    const std::string library = binDirectory() + "/failing_allocations.so";
    if (::access(library.c_str(), R_OK) != 0) fatal(library);
    environment["LD_PRELOAD"] = library;
    if (options.failAllocations) environment["KIV_FAIL_ALLOCATIONS"] = *options.failAllocations;
    if (options.countAllocations) {
      allocationCountFile_ = directory_ + "/allocations";
      environment["KIV_ALLOCATION_COUNT_FILE"] = allocationCountFile_;
    }
  }

  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  if (options.stdoutFile) {
    ::close(out[0]);
    ::close(out[1]);
    stdoutFile_ = directory_ + "/stdout";
    out[0] = -1;
    out[1] = ::open(stdoutFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (out[1] < 0) fatal("open");
  }
  // three[0] stays with the test, three[1] becomes the program's descriptor 3.
  int three[2] = {-1, -1};
  switch (options.descriptor3) {
    case Descriptor3::none:
    case Descriptor3::closed:
      break;
    case Descriptor3::pipe:
      makePipe(three);
      break;
    case Descriptor3::readOnlyPipe:
      makePipe(three);
      std::swap(three[0], three[1]);
      break;
    case Descriptor3::socket:
    case Descriptor3::datagramSocket: {
      const int type = options.descriptor3 == Descriptor3::socket ? SOCK_STREAM : SOCK_DGRAM;
      if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, three) != 0) fatal("socketpair");
      break;
    }
    case Descriptor3::file:
      fd3File_ = directory_ + "/descriptor3";
      three[1] = ::open(fd3File_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (three[1] < 0) fatal("open");
      break;
    case Descriptor3::standardOutput:
      three[1] = ::dup(out[1]);
      if (three[1] < 0) fatal("dup");
      ::fcntl(three[1], F_SETFD, FD_CLOEXEC);
      break;
    case Descriptor3::otherUsersPipe: {
      const std::string fifo = directory_ + "/descriptor3";
      if (::mkfifo(fifo.c_str(), 0666) != 0) fatal("mkfifo");
      if (::chown(fifo.c_str(), kOtherUser, kOtherUser) != 0) fatal("chown");
      three[0] = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      three[1] = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (three[0] < 0 || three[1] < 0) fatal("open fifo");
      break;
    }
  }

  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> envStrings = environmentFor(environment);
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<char*> envp = pointers(envStrings);

  // Only async-signal-safe calls between fork and exec. dup2 clears close-on-exec on the copies.
  auto execProgram = [&]() {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (three[1] >= 0) {
      ::dup2(three[1], 3);
      ::fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
    } else if (options.descriptor3 == Descriptor3::closed) {
      ::close(3);
    }
    // Whatever the test process itself inherited (a test runner's pipes, say) is not the
    // program's: it starts with what it is given alone, as a host's child does.
    ::close_range(three[1] >= 0 ? 4 : 3, ~0U, 0);
    if (options.closedStream >= 0) ::close(options.closedStream);
    ::signal(SIGPIPE, SIG_DFL);  // the program's own choice, not the test's
    // A program keeps SIGHUP or SIGINT that it inherits ignored: what nohup or a script's
    // background job did to this test process must not reach it.
    ::signal(SIGHUP, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
    if (options.umask) ::umask(*options.umask);
    if (options.withoutProc && !leaveProc()) ::_exit(126);
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    if (options.user && !becomeUser(*options.user, group)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  };
  // A program whose real pid is one the desktop already gives to an application would see two
  // processes under one pid; such a child ends before exec and another one is started.
  const std::vector<pid_t> taken = scenarioPids(options.scenario);
  auto isTaken = [&taken](pid_t pid) {
    return std::find(taken.begin(), taken.end(), pid) != taken.end();
  };
  auto forkProgram = [&]() {
    for (;;) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (isTaken(::getpid())) ::_exit(125);
        execProgram();
      }
      if (pid < 0 || !isTaken(pid)) return pid;
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  };
  if (options.ownParent) {
    // Orphaned, the program comes to this process, which can then read how it ended.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) fatal("prctl");
    int told[2];
    makePipe(told);
    parentPid_ = ::fork();
    if (parentPid_ < 0) fatal("fork");
    if (parentPid_ == 0) {
      const pid_t program = forkProgram();
      if (::write(told[1], &program, sizeof program) != sizeof program) ::_exit(1);
      // Holds nothing of the test's, so that the program's streams end with the program.
      ::close_range(0, ~0U, 0);
      for (;;) ::pause();
    }
    ::close(told[1]);
    const ssize_t read = ::read(told[0], &pid_, sizeof pid_);
    ::close(told[0]);
    if (read != sizeof pid_ || pid_ < 0) fatal("fork");
  } else {
    pid_ = forkProgram();
    if (pid_ < 0) fatal("fork");
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (three[1] >= 0) ::close(three[1]);
  stdin_ = in[1];
  stdout_.fd = out[0];
  fd3_.fd = three[0];
  stderr_ = err[0];
  stderrDrain_ = std::thread([this] {
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(stderr_, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
      if (count <= 0) continue;
      std::lock_guard<std::mutex> lock(stderrLock_);
      stderrText_.append(buffer, static_cast<std::size_t>(count));
    }
    std::lock_guard<std::mutex> lock(stderrLock_);
    stderrEnded_ = true;
    stderrEnd_.notify_all();
  });
  if (options.control) connectControl();
}

Program::~Program() {
  if (stdin_ >= 0) ::close(stdin_);
  endParent();  // the program is then this process's child
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (stderrDrain_.joinable()) stderrDrain_.join();
  // A sanitizer's report in the program under test fails the test that drove it.
  for (const char* report : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer",
                             "ERROR: LeakSanitizer", "runtime error:"}) {
    if (stderrText_.find(report) != std::string::npos) {
      ADD_FAILURE() << "sanitizer report from the program:\n" << stderrText_;
      break;
    }
  }
  for (int fd : {stdout_.fd, fd3_.fd, control_.fd, heldEnd_.fd, stderr_}) {
    if (fd >= 0) ::close(fd);
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

int Program::connectOnce() const {
  const std::string path = controlPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fatal("socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

void Program::connectControl() {
  // Loading a large scenario under a sanitizer can take a while.
  const auto deadline = deadlineAfter(60);
  for (;;) {
    const int fd = connectOnce();
    if (fd >= 0) {
      control_.fd = fd;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      ADD_FAILURE() << "the program ended before its control socket was up: " << stderrText();
      return;
    }
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "no control socket at " << controlPath();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Program::writeLine(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  writeBytes(bytes);
}

void Program::writeBytes(std::string_view bytes) {
  if (const int error = common::writeAll(stdin_, bytes)) {
    ADD_FAILURE() << "write to the program's standard input: " << std::strerror(error);
  }
}

bool Program::writeLineUnlessEnded(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  const int error = common::writeAll(stdin_, bytes);
  if (error != 0 && error != EPIPE) {
    ADD_FAILURE() << "write to the program's standard input: " << std::strerror(error);
  }
  return error == 0;
}

void Program::closeStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

void Program::closeStdout() {
  if (stdout_.fd >= 0) ::close(stdout_.fd);
  stdout_.fd = -1;
}

void Program::stallStdout() {
  // Fails only while more is waiting than the smaller pipe holds; that just fills more.
  static_cast<void>(::fcntl(stdout_.fd, F_SETPIPE_SZ, 4096));
  const std::string path = "/proc/" + std::to_string(pid_) + "/fd/1";
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) fatal("open " + path);
  // Writes up to the pipe's atomic size are whole or refused, so no line is ever cut; one byte
  // at a time fills what a larger block left.
  const std::string block(512, '\n');
  while (::write(writer, block.data(), block.size()) > 0) {
  }
  while (::write(writer, "\n", 1) > 0) {
  }
  const int error = errno;
  ::close(writer);
  if (error != EAGAIN) {
    errno = error;
    fatal("fill " + path);
  }
}

std::optional<std::string> Program::skipFillLines(double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    std::optional<std::string> line = readLine(std::max(0.0, remaining(deadline)));
    if (!line || !line->empty()) return line;
  }
}

bool Program::waitForBlockedStdoutWrite(double timeoutSeconds) {
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  // A thread in a system call shows its number and arguments there: write(1, ...). The wait is
  // the kernel's, on the host's real pipe, so no record entry can tell of it.
  const std::string writing = std::to_string(SYS_write) + " 0x1 ";
  return platform::sim::runtime::testing::eventually(
      [&] {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
          std::ifstream file(task.path() / "syscall");
          std::string call;
          std::getline(file, call);
          if (call.starts_with(writing)) return true;
        }
        return false;
      },
      timeoutSeconds);
}

bool Program::advanceUntilStdoutWriteBlocks(double step, int steps) {
  for (int i = 0; i < steps; ++i) {
    advance(step);
    if (waitForBlockedStdoutWrite(0.2)) return true;
  }
  return false;
}

std::optional<std::string> Program::readLineFrom(Stream& stream, double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    const std::size_t newline = stream.buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = stream.buffer.substr(0, newline);
      stream.buffer.erase(0, newline + 1);
      return line;
    }
    if (stream.ended || stream.fd < 0) return std::nullopt;
    const double left = remaining(deadline);
    if (left <= 0) return std::nullopt;
    readOnce(stream, static_cast<int>(left * 1000) + 1);
  }
}

bool Program::readOnce(Stream& stream, int timeoutMilliseconds) {
  pollfd poller{stream.fd, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMilliseconds) <= 0) return false;
  char buffer[1 << 16];
  ssize_t count = 0;
  do {
    count = ::read(stream.fd, buffer, sizeof buffer);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    stream.ended = true;
    return false;
  }
  stream.buffer.append(buffer, static_cast<std::size_t>(count));
  return true;
}

std::optional<std::string> Program::readLine(double timeoutSeconds) {
  return readLineFrom(stdout_, timeoutSeconds);
}

bool Program::expectNoLine(double seconds) { return !readLine(seconds).has_value(); }

bool Program::nothingWaiting() {
  readWaiting();
  return stdout_.buffer.find('\n') == std::string::npos;
}

void Program::readWaiting() {
  while (!stdout_.ended && stdout_.fd >= 0 && readOnce(stdout_, 0)) {
  }
}

bool Program::outputEnds(double timeoutSeconds) {
  if (readLine(timeoutSeconds)) return false;
  return stdout_.ended && stdout_.buffer.empty();
}

std::optional<std::string> Program::readLineFd3(double timeoutSeconds) {
  return readLineFrom(fd3_, timeoutSeconds);
}

std::string Program::stdoutWritten() { return fileBytes(stdoutFile_); }

std::string Program::fd3Written() {
  if (!fd3File_.empty()) return fileBytes(fd3File_);
  std::string bytes = std::move(fd3_.buffer);
  fd3_.buffer.clear();
  if (fd3_.fd < 0) return bytes;
  for (;;) {
    pollfd poller{fd3_.fd, POLLIN, 0};
    if (::poll(&poller, 1, 0) <= 0 || (poller.revents & POLLIN) == 0) return bytes;
    char buffer[1 << 16];
    const ssize_t count = ::read(fd3_.fd, buffer, sizeof buffer);
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

void Program::closeFd3() {
  if (fd3_.fd >= 0) ::close(fd3_.fd);
  fd3_.fd = -1;
}

uid_t lonelyUser() {
  // Above every user a system allocates, and one per test process.
  return static_cast<uid_t>(2'000'000'000 + ::getpid());
}

bool Program::canRunAsOtherUser() { return ::geteuid() == 0; }

bool Program::canStartAsOtherUser(const std::string& binary) {
  if (!canRunAsOtherUser()) return false;
  const std::string path = binary.starts_with("/") ? binary : binDirectory() + "/" + binary;
  return exitStatusAsOtherUser([&path] { return ::access(path.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
}

int Program::exitStatusAsOtherUser(const std::function<int()>& body) {
  const gid_t group = groupOf(kOtherUser);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(becomeUser(kOtherUser, group) ? body() : 255);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

bool Program::canRunWithoutProc() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(leaveProc() ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Program::sendLine(int fd, const std::string& line) {
  std::string_view bytes(line);
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> Program::exchange(const Json& command,
                                             const std::function<void()>& meanwhile) {
  if (control_.fd < 0) {
    ADD_FAILURE() << "no control socket";
    return std::nullopt;
  }
  if (!sendLine(control_.fd, command.dump() + "\n")) return std::nullopt;
  if (meanwhile) meanwhile();
  return readLineFrom(control_, 30);
}

Json Program::parsedAnswer(const Json& command, const std::string& answer) {
  Json parsed = Json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "control answer to " << command.dump() << " is not JSON: " << answer;
    return Json{{"ok", false}};
  }
  return parsed;
}

Json Program::control(const Json& command) {
  const std::optional<std::string> answer = exchange(command);
  if (!answer) {
    ADD_FAILURE() << "no answer to control command " << command.dump();
    return Json{{"ok", false}};
  }
  return parsedAnswer(command, *answer);
}

bool Program::advanceUnlessEnded(double seconds) { return advanceWhile(seconds, {}); }

bool Program::advanceWhile(double seconds, const std::function<void()>& meanwhile) {
  const Json command{{"op", "advance"}, {"seconds", seconds}};
  const std::optional<std::string> answer = exchange(command, meanwhile);
  if (!answer) {
    // A program that ends between two commands takes the second with it unanswered.
    if (waitUntilEnding(5)) return false;
    ADD_FAILURE() << "no answer to control command " << command.dump();
    return false;
  }
  const Json parsed = parsedAnswer(command, *answer);
  EXPECT_EQ(parsed.value("ok", false), true) << parsed.dump();
  return true;
}

void Program::holdEnd() {
  heldEnd_.fd = connectOnce();
  if (heldEnd_.fd < 0) fatal("connect to the control socket");
  // An unknown op is answered with an error that names it: 1 MiB of name outgrows the socket.
  const Json command{{"op", "hold-end" + std::string(1 << 20, '-')}};
  if (!sendLine(heldEnd_.fd, command.dump() + "\n")) fatal("send to the control socket");
  // Its first bytes show the answer under way; the rest waits for room.
  pollfd under{heldEnd_.fd, POLLIN, 0};
  if (::poll(&under, 1, 30'000) != 1) ADD_FAILURE() << "no answer to hold the end with";
}

void Program::releaseEnd() {
  if (heldEnd_.fd < 0) return;
  readLineFrom(heldEnd_, 30);
  ::close(heldEnd_.fd);
  heldEnd_ = {};
}

bool Program::waitUntilEnding(double timeoutSeconds) {
  return platform::sim::runtime::testing::eventually(
      [this] {
        Stream probe;
        probe.fd = connectOnce();
        // Nothing listens there: the program is gone.
        if (probe.fd < 0) return errno == ECONNREFUSED || errno == ENOENT;
        const Json command{{"op", "log"}, {"since", std::int64_t{1} << 40}};  // answers no entries
        const bool sent = sendLine(probe.fd, command.dump() + "\n");
        const bool answered = sent && readLineFrom(probe, 10).has_value();
        ::close(probe.fd);
        return !answered && (probe.ended || !sent);
      },
      timeoutSeconds);
}

Json Program::dump() {
  Json answer = control({{"op", "dump"}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  return answer.value("world", Json::object());
}

Json Program::logSince(std::int64_t index) {
  Json answer = control({{"op", "log"}, {"since", index}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  return answer.value("entries", Json::array());
}

std::int64_t Program::logSize() {
  Json answer = control({{"op", "log"}, {"since", std::int64_t{1} << 40}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  return answer.value("next", std::int64_t{0});
}

std::optional<Json> Program::waitForLog(const std::function<bool(const Json&)>& match,
                                        std::int64_t since, double timeoutSeconds) {
  const auto deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    for (const Json& entry : logSince(since)) {
      if (match(entry)) return entry;
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Program::advance(double seconds) {
  Json answer = control({{"op", "advance"}, {"seconds", seconds}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
}

void Program::holdClocks(bool held) {
  Json answer = control({{"op", "holdClocks"}, {"held", held}});
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
}

std::int64_t Program::hook(const Json& when, const Json& then, double delay) {
  Json command{{"op", "hook"}, {"when", when}, {"then", then}};
  if (delay > 0) command["delay"] = delay;
  Json answer = control(command);
  EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
  return answer.value("hook", std::int64_t{0});
}

void Program::sendSignal(int signal) { ::kill(pid_, signal); }

void Program::endParent() {
  if (parentPid_ < 0) return;
  ::kill(parentPid_, SIGKILL);
  int status = 0;
  while (::waitpid(parentPid_, &status, 0) < 0 && errno == EINTR) {
  }
  parentPid_ = -1;
}

std::optional<int> Program::waitExit(double timeoutSeconds) {
  if (status_) return status_;
  const auto deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      // What it wrote to standard error before it ended is there to read once it has ended.
      std::unique_lock<std::mutex> lock(stderrLock_);
      stderrEnd_.wait_until(lock, std::max(deadline, deadlineAfter(1)),
                            [this] { return stderrEnded_; });
      return status_;
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string Program::stderrText() {
  std::lock_guard<std::mutex> lock(stderrLock_);
  return stderrText_;
}

Json Program::recordAtExit() {
  Json entries = Json::array();
  if (!status_) return entries;
  std::ifstream in(recordPath());
  for (std::string line; std::getline(in, line);) {
    entries.push_back(common::parseJsonDocument(line).value_or(Json("<unparsable>")));
  }
  return entries;
}

std::optional<AllocationCount> Program::allocationCount() {
  if (allocationCountFile_.empty()) return std::nullopt;
  // The library's file: the calls so far, those before main and those failed, 8 bytes each.
  const std::string bytes = fileBytes(allocationCountFile_);
  std::uint64_t counts[3] = {};
  if (bytes.size() != sizeof counts) return std::nullopt;
  std::memcpy(counts, bytes.data(), sizeof counts);
  if (counts[0] == 0) return std::nullopt;
  return AllocationCount{.all = counts[0], .beforeMain = counts[1], .failed = counts[2]};
}

std::string requestLine(std::string_view id, std::string_view threadId, const Json& request) {
  return Json{{"id", id}, {"threadId", threadId}, {"request", request}}.dump();
}

}  // namespace harness

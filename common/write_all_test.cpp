#include "common/write_all.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/blocked_write_test_support.h"
#include "common/stoppable_write.h"

namespace common {
namespace {

std::atomic<int> interruptions = 0;  // lock-free, so the signal handler may count

using testing::fillPipe;

// A pipe, and a writer thread that writes a payload larger than the pipe holds into it, so the
// test decides when each write is interrupted or cut short.
class WriteAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    capacity_ = ::fcntl(fds_[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity_, 0);
    for (int i = 0; payload_.size() < static_cast<std::size_t>(capacity_) * 4; ++i) {
      payload_ += std::to_string(i) + ',';
    }
    // No SA_RESTART: a signal during a blocked write ends that write early.
    struct sigaction interrupt = {};
    interrupt.sa_handler = [](int) { interruptions.fetch_add(1); };
    ASSERT_EQ(::sigaction(SIGUSR1, &interrupt, &previousUsr1_), 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe_), 0);
  }

  void TearDown() override {
    // The reader's end goes first, so a writer still blocked fails instead of hanging.
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (writer_.joinable()) {
      writer_.join();
    } else if (fds_[1] >= 0) {
      ::close(fds_[1]);
    }
    ::sigaction(SIGUSR1, &previousUsr1_, nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
  }

  void fill() {
    fillPipe(fds_[1]);
    filler_ = static_cast<std::size_t>(queued());
  }

  // The writer thread writes the payload with write (writeAll without it).
  void startWriter(std::function<int()> write = {}) {
    if (!write) write = [this] { return writeAll(fds_[1], payload_); };
    writer_ = std::thread([this, write] {
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      result_ = write();
      ::close(fds_[1]);  // the reader's end of file
      done_ = true;
    });
    handle_ = writer_.native_handle();
    while (tid_.load() == 0) std::this_thread::yield();
  }

  // Waits until the writer is blocked in one of the system calls, or has given up.
  void awaitWriterIn(std::initializer_list<long> calls) {
    testing::awaitThreadIn(tid_.load(), calls, [this] { return done_.load(); });
  }

  int queued() const {
    int bytes = 0;
    ::ioctl(fds_[0], FIONREAD, &bytes);
    return bytes;
  }

  // Returns once the handler has run, so the write it interrupted has returned.
  void interruptWriter() {
    const int before = interruptions.load();
    ASSERT_EQ(::pthread_kill(handle_, SIGUSR1), 0);
    while (interruptions.load() == before) std::this_thread::yield();
  }

  // Everything that arrives until the writer is done, without what fill() put first.
  std::string drain() {
    std::string received;
    char buffer[8192];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    writer_.join();
    if (received.size() < filler_) return received;
    return received.substr(filler_);
  }

  int fds_[2] = {-1, -1};
  int capacity_ = 0;
  std::size_t filler_ = 0;
  std::string payload_;
  std::thread writer_;
  std::atomic<pid_t> tid_{0};
  pthread_t handle_{};
  std::atomic<bool> done_{false};
  std::atomic<int> result_{-1};
  struct sigaction previousUsr1_ = {};
  struct sigaction previousPipe_ = {};
};

TEST_F(WriteAllTest, AnInterruptedAndAShortWriteAreContinued) {
  fill();
  startWriter();
  // Interrupted before it took anything: that write fails with EINTR.
  awaitWriterIn({SYS_write});
  interruptWriter();
  // Interrupted after it took a part: that write returns a short count.
  char buffer[4096];
  ASSERT_EQ(::read(fds_[0], buffer, sizeof buffer), static_cast<ssize_t>(sizeof buffer));
  filler_ -= sizeof buffer;
  while (queued() < capacity_ && !done_.load()) std::this_thread::yield();
  awaitWriterIn({SYS_write});
  interruptWriter();

  const std::string received = drain();
  EXPECT_EQ(result_.load(), 0);
  EXPECT_TRUE(received == payload_) << received.size() << " of " << payload_.size() << " bytes";
}

TEST_F(WriteAllTest, ADescriptorThatWouldBlockIsWaitedOn) {
  fill();
  ASSERT_EQ(::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK), 0);
  startWriter();
  // The write found the pipe full and the writer now waits for room.
#ifdef SYS_poll
  awaitWriterIn({SYS_poll, SYS_ppoll});
#else
  awaitWriterIn({SYS_ppoll});
#endif

  const std::string received = drain();
  EXPECT_EQ(result_.load(), 0);
  EXPECT_TRUE(received == payload_) << received.size() << " of " << payload_.size() << " bytes";
}

TEST_F(WriteAllTest, AClosedReaderFailsTheWriteWithItsError) {
  ::close(fds_[0]);
  fds_[0] = -1;
  EXPECT_EQ(writeAll(fds_[1], std::string_view("line\n")), EPIPE);
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(writeAll(fds_[1], std::span<const std::uint8_t>(bytes)), EPIPE);
  EXPECT_EQ(writeAll(fds_[1], std::string_view()), 0) << "nothing to write never fails";
}

using Outcome = StoppableWrite::Outcome;

// For the writer thread's result.
int code(Outcome outcome) { return static_cast<int>(outcome); }

// The writer of a stoppable write blocks every signal beforehand: the write lets its own through.
int writeWithSignalsBlocked(StoppableWrite& write, int fd, std::string_view bytes) {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  return code(write.write(fd, bytes));
}

// A writer blocked in write(2), or, on a descriptor that would block, waiting in poll(2).
class StoppedWriteTest : public WriteAllTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StoppedWriteTest, AStoppedWriteGivesUpCutWhereverItWaits) {
  const bool wouldBlock = GetParam();
  fill();
  if (wouldBlock) {
    ASSERT_EQ(::fcntl(fds_[1], F_SETFL, O_NONBLOCK), 0);
  }
  StoppableWrite write;
  startWriter([&] { return writeWithSignalsBlocked(write, fds_[1], payload_); });
#ifdef SYS_poll
  awaitWriterIn({wouldBlock ? SYS_ppoll : SYS_write, wouldBlock ? SYS_poll : SYS_write});
#else
  awaitWriterIn({wouldBlock ? SYS_ppoll : SYS_write});
#endif
  EXPECT_TRUE(write.stop());
  EXPECT_EQ(drain(), "") << "the pipe was full: nothing got through";
  EXPECT_EQ(result_.load(), code(Outcome::cut));
  EXPECT_TRUE(write.stop()) << "a second stop finds it ended";
}

INSTANTIATE_TEST_SUITE_P(BlockedInWriteOrPoll, StoppedWriteTest, ::testing::Bool());

TEST_F(WriteAllTest, AStoppableWriteThatCompletesIsWholeAndAStopAfterItChangesNothing) {
  fill();
  StoppableWrite write;
  startWriter([&] { return code(write.write(fds_[1], payload_)); });
  // Read while it writes: it waits for room several times on its way.
  const std::string received = drain();
  EXPECT_EQ(result_.load(), code(Outcome::whole));
  EXPECT_TRUE(received == payload_) << received.size() << " of " << payload_.size() << " bytes";
  EXPECT_TRUE(write.stop());
  StoppableWrite nothing;
  EXPECT_EQ(nothing.write(-1, ""), Outcome::whole)
      << "no bytes: whole at once, without a system call";
}

TEST_F(WriteAllTest, AStopBeforeTheWriteBeginsEndsItWithNothingWritten) {
  StoppableWrite write;
  EXPECT_FALSE(write.stop());
  EXPECT_FALSE(write.stop()) << "still not begun";
  EXPECT_EQ(write.write(fds_[1], std::string_view("line\n")), Outcome::notBegun);
  EXPECT_EQ(queued(), 0);
  EXPECT_FALSE(write.stop());
}

// A stop at any moment around the start of a write that cannot complete ends it, the signal that
// lands between the writer's look at the stop and its write(2) included: the stop is sent again.
TEST(StoppableWriteTest, AStopAtAnyMomentOfTheStartEndsTheWrite) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  int begun = 0;
  for (int i = 0; i < 500; ++i) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    fillPipe(fds[1]);
    StoppableWrite write;
    std::atomic<Outcome> result = Outcome::whole;
    std::thread writer([&] { result = write.write(fds[1], "a line the pipe has no room for\n"); });
    // Every few tries the writer is given a head start of a few yields.
    for (int spin = 0; spin < i % 8; ++spin) std::this_thread::yield();
    const bool stoppedUnderWay = write.stop();
    begun += stoppedUnderWay;
    writer.join();
    EXPECT_EQ(result.load(), stoppedUnderWay ? Outcome::cut : Outcome::notBegun);
    ::close(fds[0]);
    ::close(fds[1]);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  RecordProperty("begun", begun);
}

}  // namespace
}  // namespace common

#include "drevon/history/history_pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "drevon/history/history_pipe_test_support.h"
#include "drevon/history/history_settings.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace drevon {
namespace {

using common::Json;

std::shared_ptr<HistoryLease> observingLease() {
  return std::make_shared<HistoryLease>("e", HistorySettings(observingSettings()));
}

// A record whose frame (JSON and newline) is exactly size bytes.
Json recordOfFrameSize(std::size_t size) { return Json{{"a", std::string(size - 9, 'x')}}; }

TEST(HistoryPipeTest, AdmitsOnlyWritablePipesAndLocalStreamSocketsThatAreNotStandardStreams) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  int stream[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream), 0);
  int datagram[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, datagram), 0);
  char path[] = "/tmp/kiv-pipe-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  const int standardOutput = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int closed = ::fcntl(file, F_DUPFD_CLOEXEC, 3);
  ::close(closed);
  struct Case {
    const char* name;
    int descriptor;
    bool admitted;
  };
  for (const Case& c : std::vector<Case>{{"pipe write end", pipeEnds[1], true},
                                         {"pipe read end", pipeEnds[0], false},
                                         {"stream socket", stream[0], true},
                                         {"datagram socket", datagram[0], false},
                                         {"regular file", file, false},
                                         {"a copy of standard output", standardOutput, false},
                                         {"closed", closed, false},
                                         {"standard error", 2, false}}) {
    EXPECT_EQ(HistoryPipe::accepts(c.descriptor), c.admitted) << c.name;
  }
  for (int fd : {pipeEnds[0], pipeEnds[1], stream[0], stream[1], datagram[0], datagram[1], file,
                 standardOutput}) {
    ::close(fd);
  }
}

TEST(HistoryPipeTest, TheLatestStatusGoesOutFirstAndRecordsFollowInOrder) {
  Ends ends;
  const std::size_t junk = ends.stall();
  HistoryPipe pipe(ends.writer, [] {});
  const auto lease = observingLease();
  std::vector<bool> completions;
  std::mutex lock;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pipe.enqueue(Json{{"r", i}}, lease, std::nullopt, [&](bool written) {
      std::lock_guard guard(lock);
      completions.push_back(written);
    }));
  }
  pipe.setStatus(Json{{"s", 1}}, [] { return true; });
  pipe.setStatus(Json{{"s", 2}}, [] { return true; });
  EXPECT_EQ(ends.read(junk).size(), junk);
  const std::string expected = "{\"s\":2}\n{\"r\":0}\n{\"r\":1}\n";
  EXPECT_EQ(ends.read(expected.size()), expected);
  pipe.close();
  EXPECT_EQ(completions, (std::vector<bool>{true, true}));
}

TEST(HistoryPipeTest, RefusesRecordsPastItsLimits) {
  Ends ends;
  ends.stall();
  HistoryPipe pipe(ends.writer, [] {});
  const auto lease = observingLease();
  EXPECT_FALSE(pipe.enqueue(recordOfFrameSize(HistoryPipe::kMaxRecordBytes + 1), lease,
                            std::nullopt, [](bool) {}));
  EXPECT_TRUE(pipe.enqueue(recordOfFrameSize(HistoryPipe::kMaxRecordBytes), lease, std::nullopt,
                           [](bool) {}));
  // Bytes: the large record and one of 65,536 reach the 262,144-byte bound exactly.
  EXPECT_TRUE(pipe.enqueue(recordOfFrameSize(65536), lease, std::nullopt, [](bool) {}));
  EXPECT_FALSE(pipe.enqueue(Json{{"r", 0}}, lease, std::nullopt, [](bool) {}));
  EXPECT_EQ(pipe.pendingBytes(), HistoryPipe::kMaxPendingBytes);
  pipe.close();

  Ends other;
  other.stall();
  HistoryPipe counted(other.writer, [] {});
  for (std::size_t i = 0; i < HistoryPipe::kMaxPendingRecords; ++i) {
    EXPECT_TRUE(counted.enqueue(Json{{"r", i}}, lease, std::nullopt, [](bool) {}));
  }
  EXPECT_FALSE(counted.enqueue(Json{{"r", 16}}, lease, std::nullopt, [](bool) {}));
  EXPECT_EQ(counted.pendingRecords(), HistoryPipe::kMaxPendingRecords);
  // A stale admission time and a revoked lease are refused too.
  EXPECT_FALSE(
      counted.enqueue(Json{{"r", 0}}, observingLease(), HistoryAdmissionTime{0, 0}, [](bool) {}));
  lease->revoke();
  counted.close();
  EXPECT_FALSE(counted.enqueue(Json{{"r", 0}}, observingLease(), std::nullopt, [](bool) {}));
}

TEST(HistoryPipeTest, RecordsOfARevokedLeaseAreDroppedBeforeTheyBegin) {
  Ends ends;
  const std::size_t junk = ends.stall();
  HistoryPipe pipe(ends.writer, [] {});
  const auto revoked = observingLease();
  const auto kept = observingLease();
  std::promise<bool> dropped;
  ASSERT_TRUE(pipe.enqueue(Json{{"r", "old"}}, revoked, std::nullopt,
                           [&](bool written) { dropped.set_value(written); }));
  ASSERT_TRUE(pipe.enqueue(Json{{"r", "new"}}, kept, std::nullopt, [](bool) {}));
  revoked->revoke();
  pipe.discardRevoked();
  EXPECT_EQ(ends.read(junk).size(), junk);
  EXPECT_EQ(ends.read(12), "{\"r\":\"new\"}\n");
  EXPECT_FALSE(dropped.get_future().get());
}

TEST(HistoryPipeTest, AHungUpReaderFailsThePipeOnce) {
  Ends ends;
  std::atomic<int> failures = 0;
  HistoryPipe pipe(ends.writer, [&] { ++failures; });
  std::promise<bool> completion;
  ::close(ends.reader);
  ends.reader = -1;
  pipe.enqueue(Json{{"r", 0}}, observingLease(), std::nullopt,
               [&](bool written) { completion.set_value(written); });
  pipe.setStatus(Json{{"s", 0}}, [] { return true; });
  // The next drain finds the hang-up, whether or not the record was queued before it.
  EXPECT_TRUE(platform::sim::runtime::testing::eventually([&] {
    pipe.discardRevoked();
    return !pipe.available();
  }));
  pipe.close();
  EXPECT_EQ(failures, 1);
}

// A frame larger than the pipe can hold is being written when the pipe is closed.
struct TornFrame {
  Ends ends;
  std::unique_ptr<HistoryPipe> pipe = std::make_unique<HistoryPipe>(ends.writer, [] {});
  std::string frame;
  std::promise<bool> first;
  std::promise<bool> second;

  TornFrame() {
    const auto lease = observingLease();
    const Json record = recordOfFrameSize(100000);
    frame = record.dump() + "\n";
    EXPECT_TRUE(pipe->enqueue(record, lease, std::nullopt,
                              [this](bool written) { first.set_value(written); }));
    EXPECT_TRUE(pipe->enqueue(Json{{"r", "next"}}, lease, std::nullopt,
                              [this](bool written) { second.set_value(written); }));
    // The first pass fills the pipe mid-frame.
    const int capacity = ::fcntl(ends.reader, F_GETPIPE_SZ);
    int queued = 0;
    while (queued < capacity) {
      EXPECT_EQ(::ioctl(ends.reader, FIONREAD, &queued), 0);
      std::this_thread::yield();
    }
  }
};

TEST(HistoryPipeTest, CloseFinishesAFrameAlreadyBegunWhenTheReaderTakesIt) {
  TornFrame torn;
  std::future<void> closing = std::async(std::launch::async, [&] { torn.pipe->close(); });
  while (torn.pipe->available()) std::this_thread::yield();  // closing: no new frame begins
  const std::string bytes = torn.ends.readToEnd();
  closing.get();
  EXPECT_EQ(bytes, torn.frame);  // whole, and nothing after it
  EXPECT_TRUE(torn.first.get_future().get());
  EXPECT_FALSE(torn.second.get_future().get());
}

TEST(HistoryPipeTest, CloseWritesNothingMoreWhenAStalledReaderCannotTakeTheFrame) {
  TornFrame torn;
  std::future<void> closing = std::async(std::launch::async, [&] { torn.pipe->close(); });
  while (closing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    platform::sim::advanceClocks(HistoryPipe::kCloseBudgetSeconds);
    std::this_thread::yield();
  }
  const std::string bytes = torn.ends.readToEnd();
  EXPECT_LT(bytes.size(), torn.frame.size());
  EXPECT_EQ(bytes, torn.frame.substr(0, bytes.size()));  // the frame's start, then the end
  EXPECT_FALSE(torn.first.get_future().get());
  EXPECT_FALSE(torn.second.get_future().get());
}

}  // namespace
}  // namespace drevon

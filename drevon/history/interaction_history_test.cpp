#include "drevon/history/interaction_history.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drevon/history/history_pipe_test_support.h"
#include "drevon/history/interaction_history_probe.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using common::Json;

std::string statusFrame(const std::string& epoch, const std::string& state, int dropped) {
  return "{\"event\":{\"droppedRecords\":" + std::to_string(dropped) + ",\"epoch\":\"" + epoch +
         "\",\"state\":\"" + state + "\",\"type\":\"activity-observer-status\"}}\n";
}

std::string recordFrame(const std::string& epoch, int number) {
  return "{\"event\":{\"epoch\":\"" + epoch + "\",\"record\":{\"n\":" + std::to_string(number) +
         "},\"type\":\"activity-record\"}}\n";
}

// A coordinator of its own whose descriptor 3 is a pipe the test reads, or leaves unread.
class InteractionHistoryLossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sim::World::shared().load(platform::sim::Json::object());
    // The read end out of the way first: made on a free descriptor 3, it would be replaced.
    const int reader = ::fcntl(ends_.reader, F_DUPFD_CLOEXEC, 10);
    ::close(ends_.reader);
    ends_.reader = reader;
    saved_ = ::fcntl(3, F_DUPFD_CLOEXEC, 10);  // whatever the process had there, if anything
    ASSERT_EQ(::dup2(ends_.writer, 3), 3);
    ::close(ends_.writer);
    ends_.writer = 3;
    ::setenv("DREVON_ACTIVITY_FD", "3", 1);
    history_ = InteractionHistoryProbe::make();
  }

  void TearDown() override {
    if (history_) history_->shutdown();
    history_.reset();
    ::unsetenv("DREVON_ACTIVITY_FD");
    if (saved_ >= 0) {
      ::dup2(saved_, 3);
      ::close(saved_);
    }
  }

  // Offers records numbered from first to last; answers which were queued.
  std::vector<bool> offer(int first, int last) {
    std::vector<bool> queued;
    for (int n = first; n <= last; ++n) {
      queued.push_back(InteractionHistoryProbe::offer(*history_, n));
    }
    return queued;
  }

  // The frames a reader that caught up found after the filler, by kind.
  struct Caught {
    std::vector<std::string> statuses;
    std::vector<std::string> records;
  };

  Caught catchUp(std::size_t filler, std::size_t count) {
    EXPECT_EQ(ends_.read(filler).size(), filler);
    Caught caught;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string frame = ends_.readLine();
      const bool status = frame.find("activity-observer-status") != std::string::npos;
      (status ? caught.statuses : caught.records).push_back(frame);
    }
    return caught;
  }

  Ends ends_;
  int saved_ = -1;
  std::unique_ptr<InteractionHistory> history_;
};

std::vector<std::string> recordFrames(const std::string& epoch, int first, int last) {
  std::vector<std::string> frames;
  for (int n = first; n <= last; ++n) frames.push_back(recordFrame(epoch, n));
  return frames;
}

TEST_F(InteractionHistoryLossTest, AStalledReaderMakesLaterStatusFramesCountTheRefusedRecords) {
  EXPECT_EQ(history_->configure("e1", observingSettings()),
            (Json{{"epoch", "e1"}, {"observing", true}}));
  EXPECT_EQ(ends_.readLine(), statusFrame("e1", "observing", 0));

  // The reader stops: 16 records wait, the 4 beyond them are refused.
  std::size_t filler = ends_.stall();
  std::vector<bool> expected(HistoryPipe::kMaxPendingRecords, true);
  expected.resize(HistoryPipe::kMaxPendingRecords + 4, false);
  EXPECT_EQ(offer(0, 19), expected);

  // Their republication is due a second after the first status, and carries the loss.
  platform::sim::advanceClocks(1.0);
  Caught caught = catchUp(filler, 17);
  EXPECT_EQ(caught.statuses, std::vector<std::string>{statusFrame("e1", "observing", 4)});
  EXPECT_EQ(caught.records, recordFrames("e1", 0, 15));

  // Drained, the pipe takes records again; the loss stays counted for this configuration. The
  // record is still pending after the test has read it, until the pipe has run its completion.
  const auto written = std::make_shared<std::promise<void>>();
  EXPECT_TRUE(
      InteractionHistoryProbe::offer(*history_, 16, [written](bool) { written->set_value(); }));
  EXPECT_EQ(ends_.readLine(), recordFrame("e1", 16));
  ASSERT_EQ(written->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  filler = ends_.stall();
  expected.resize(HistoryPipe::kMaxPendingRecords + 2, false);
  EXPECT_EQ(offer(17, 34), expected);
  platform::sim::advanceClocks(1.0);
  caught = catchUp(filler, 17);
  EXPECT_EQ(caught.statuses, std::vector<std::string>{statusFrame("e1", "observing", 6)});
  EXPECT_EQ(caught.records, recordFrames("e1", 17, 32));

  // A new epoch counts from nothing.
  EXPECT_EQ(history_->configure("e2", observingSettings()),
            (Json{{"epoch", "e2"}, {"observing", true}}));
  std::string frame = ends_.readLine();
  if (frame == statusFrame("e1", "inactive", 6)) frame = ends_.readLine();
  EXPECT_EQ(frame, statusFrame("e2", "observing", 0));
}

TEST_F(InteractionHistoryLossTest, ALateRunOfAnEndedObservationLeavesTheNextOnesLossReported) {
  EXPECT_EQ(history_->configure("e1", observingSettings())["observing"], true);
  EXPECT_EQ(ends_.readLine(), statusFrame("e1", "observing", 0));
  const std::shared_ptr<HistoryLease> ended = InteractionHistoryProbe::lease(*history_);
  EXPECT_EQ(history_->configure("e2", observingSettings())["observing"], true);
  std::string frame = ends_.readLine();
  if (frame == statusFrame("e1", "inactive", 0)) frame = ends_.readLine();
  EXPECT_EQ(frame, statusFrame("e2", "observing", 0));

  const std::size_t filler = ends_.stall();
  EXPECT_EQ(offer(0, 17).back(), false);
  // e1's republication, already running when e2 began, gets the lock only now.
  InteractionHistoryProbe::republish(*history_, ended);
  platform::sim::advanceClocks(1.0);
  const Caught caught = catchUp(filler, 17);
  EXPECT_EQ(caught.statuses, std::vector<std::string>{statusFrame("e2", "observing", 2)});
  EXPECT_EQ(caught.records, recordFrames("e2", 0, 15));
}

}  // namespace
}  // namespace drevon

#include "tamsel/capture/external_trigger_listener.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/runtime/runtime_test_support.h"
#include "tamsel/capture/listener_pipes_test_support.h"

namespace tamsel {
namespace {

using platform::sim::runtime::testing::eventually;

// A listener on a pipe, delivering on a queue of its own, writing its events into another pipe.
class ExternalTriggerListenerTest : public ::testing::Test {
 protected:
  void TearDown() override { listener_.reset(); }

  void start(bool emitsReady) {
    listener_ = std::make_unique<ExternalTriggerListener>(
        pipes_.emitter(), emitsReady, [this] { record("trigger"); },
        [this](const std::string& requestId) { record("list " + requestId); },
        [this](const std::string& requestId, std::uint32_t windowID) {
          record("capture " + requestId + " " + std::to_string(windowID));
        },
        pipes_.inputFd(), &delivery_);
    listener_->start();
  }

  void write(const std::string& bytes) { pipes_.write(bytes); }

  // Once the reading thread has taken the bytes and then a line written after them, it has
  // handled their lines; a block of the delivery queue after that shows their calls delivered.
  void handled(const std::string& bytes) {
    write(bytes);
    ASSERT_TRUE(eventually([&] { return allTaken(); }));
    write("\n");
    ASSERT_TRUE(eventually([&] { return allTaken(); }));
    delivery_.sync([] {});
  }

  bool allTaken() {
    int waiting = -1;
    return ::ioctl(pipes_.inputFd(), FIONREAD, &waiting) == 0 && waiting == 0;
  }

  // Everything the bytes lead to: the callbacks in order, and the events written, once a
  // listing sent after them was delivered (the reading thread handles lines in order). The
  // marker is a request no case sends, so a case's own calls can never be taken for it.
  std::pair<std::vector<std::string>, std::vector<Json>> outcome(const std::string& bytes) {
    write(bytes + "\nlist-windows end-of-case\n");
    EXPECT_TRUE(eventually([&] {
      std::lock_guard guard(lock_);
      return !calls_.empty() && calls_.back() == "list end-of-case";
    }));
    std::vector<std::string> calls;
    {
      std::lock_guard guard(lock_);
      calls.swap(calls_);
    }
    calls.pop_back();
    return {calls, events()};
  }

  std::vector<Json> events() { return pipes_.events(); }

  void record(const std::string& call) {
    EXPECT_TRUE(delivery_.isCurrent());
    std::lock_guard guard(lock_);
    calls_.push_back(call);
  }

  test_support::ListenerPipes pipes_;
  platform::Queue delivery_{"dev.kiv.test.watch-commands"};
  std::unique_ptr<ExternalTriggerListener> listener_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

Json unknownRequest() {
  return Json{{"type", "error"},
              {"code", "invalid_request"},
              {"message", "Unknown Pictav helper request."}};
}

Json notNumeric(const std::string& id) {
  return Json{{"type", "error"},
              {"code", "invalid_request"},
              {"message", "capture-window requires a numeric window id."},
              {"id", id}};
}

TEST_F(ExternalTriggerListenerTest, RecognisesTheThreeCommandsAndAnswersTheRestAsInvalid) {
  start(false);
  const struct {
    std::string line;
    std::vector<std::string> calls;
    std::vector<Json> events;
  } cases[] = {
      {"trigger", {"trigger"}, {}},
      {"  trigger \r", {"trigger"}, {}},
      {"trigger now", {}, {unknownRequest()}},
      {"TRIGGER", {}, {unknownRequest()}},
      {"Trigger", {}, {unknownRequest()}},
      {"trigger\tnow", {}, {unknownRequest()}},
      {"list-windows r7", {"list r7"}, {}},
      {"list-windows", {}, {unknownRequest()}},
      {"list-windows r7 x", {}, {unknownRequest()}},
      {"list-windows  r/7\u00e9", {"list r/7\u00e9"}, {}},
      {"capture-window r7 4242", {"capture r7 4242"}, {}},
      {"capture-window  r7 4242", {"capture r7 4242"}, {}},
      {"capture-window r7 0", {"capture r7 0"}, {}},
      {"capture-window r7 +12", {"capture r7 12"}, {}},
      {"capture-window r7 -0", {"capture r7 0"}, {}},
      {"capture-window r7 0004242", {"capture r7 4242"}, {}},
      {"capture-window r7 4294967295", {"capture r7 4294967295"}, {}},
      {"capture-window r7 4294967296", {}, {notNumeric("r7")}},
      {"capture-window r7 99999999999999999999", {}, {notNumeric("r7")}},
      {"capture-window r7 -1", {}, {notNumeric("r7")}},
      {"capture-window r7 abc", {}, {notNumeric("r7")}},
      {"capture-window r7 +", {}, {notNumeric("r7")}},
      {"capture-window r7 +-1", {}, {notNumeric("r7")}},
      {"capture-window r7 4242 x", {}, {notNumeric("r7")}},
      {"capture-window r7  4242", {}, {notNumeric("r7")}},
      {"capture-window r7 4242\t", {"capture r7 4242"}, {}},
      {"capture-window r7", {}, {unknownRequest()}},
      {"capture-window", {}, {unknownRequest()}},
      {"", {}, {}},
      {" \t ", {}, {}},
      {"trig\xffger", {}, {}},
  };
  for (const auto& c : cases) {
    const auto [calls, events] = outcome(c.line);
    EXPECT_EQ(calls, c.calls) << c.line;
    EXPECT_EQ(events, c.events) << c.line;
  }
}

TEST_F(ExternalTriggerListenerTest, DeliversInTheOrderOfTheLinesAcrossReads) {
  start(false);
  write("list-windows a\ncapture-window b 7\ntri");
  write("gger\n");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock_);
    return calls_.size() == 3;
  }));
  std::lock_guard guard(lock_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"list a", "capture b 7", "trigger"}));
}

TEST_F(ExternalTriggerListenerTest, WritesReadyOnceWhenAsked) {
  start(true);  // without it, the cases above see no event but their own
  const auto [calls, events] = outcome("");
  EXPECT_EQ(events, (std::vector<Json>{Json{{"type", "ready"}}}));
}

TEST_F(ExternalTriggerListenerTest, WhatIsReadOnceTheListenerIsGoneIsDropped) {
  start(false);
  listener_.reset();
  handled("trigger\ncapture-window r7 x\nbogus\n");
  {
    std::lock_guard guard(lock_);
    EXPECT_TRUE(calls_.empty());
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ExternalTriggerListenerTest, EndOfInputStopsTheReadingWithoutAWordAndDropsTheRest) {
  start(false);
  write("trigger\ntrigger");
  pipes_.closeInput();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(lock_);
    return calls_.size() == 1;
  }));
  // What the reading thread does at the end of input shows nowhere: a short wait only.
  EXPECT_FALSE(eventually(
      [&] {
        std::lock_guard guard(lock_);
        return calls_.size() > 1;
      },
      0.05));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace tamsel

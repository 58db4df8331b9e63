#include "tamsel/overlays/escape_command_listener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/runtime/runtime_test_support.h"
#include "tamsel/capture/listener_pipes_test_support.h"

namespace tamsel {
namespace {

using platform::sim::runtime::testing::eventually;

const Json kUnknown{
    {"type", "error"}, {"code", "invalid_request"}, {"message", "Unknown Escape monitor request."}};

// A listener on a pipe, delivering on a queue of its own, writing its events into another pipe.
class EscapeCommandListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = std::make_unique<EscapeCommandListener>(
        pipes_.emitter(),
        [this](bool armed) {
          EXPECT_TRUE(delivery_.isCurrent());
          std::lock_guard guard(lock_);
          calls_.push_back(armed ? "arm" : "disarm");
        },
        pipes_.inputFd(), &delivery_);
    listener_->start();
  }
  void TearDown() override { listener_.reset(); }

  void write(const std::string& bytes) { pipes_.write(bytes); }

  // The arm changes delivered and the events written for the bytes. An unknown line after them
  // marks the end: its error comes once every earlier line was handled, and the deliveries
  // those lines made are on the queue before it.
  std::pair<std::vector<std::string>, std::vector<Json>> outcome(const std::string& bytes,
                                                                 std::size_t errors) {
    write(bytes + "\nend-of-case\n");
    std::vector<Json> events;
    EXPECT_TRUE(eventually([&] {
      for (Json& event : pipes_.events()) events.push_back(std::move(event));
      return events.size() == errors + 1;
    }));
    if (!events.empty()) events.pop_back();
    delivery_.sync([] {});
    std::lock_guard guard(lock_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return {calls, events};
  }

  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

  test_support::ListenerPipes pipes_;
  platform::Queue delivery_{"dev.kiv.test.escape-commands"};
  std::unique_ptr<EscapeCommandListener> listener_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

TEST_F(EscapeCommandListenerTest, ArmAndDisarmAreWholeLinesAndEverythingElseIsUnknown) {
  const struct {
    std::string bytes;
    std::vector<std::string> calls;
    std::size_t errors;
  } cases[] = {
      {"arm", {"arm"}, 0},
      {"disarm", {"disarm"}, 0},
      {"  arm\r", {"arm"}, 0},
      {"\tdisarm \u00a0", {"disarm"}, 0},
      {"arm\ndisarm\narm", {"arm", "disarm", "arm"}, 0},
      {"arm now", {}, 1},
      {"arm  now", {}, 1},
      {"ARM", {}, 1},
      {"Arm", {}, 1},
      {"disarm now", {}, 1},
      {"armdisarm", {}, 1},
      {"trigger", {}, 1},
      {"", {}, 0},
      {" \t ", {}, 0},
      {"ar\xffm", {}, 0},
      {"bogus\narm", {"arm"}, 1},
  };
  for (const auto& c : cases) {
    const auto [calls, events] = outcome(c.bytes, c.errors);
    EXPECT_EQ(calls, c.calls) << c.bytes;
    EXPECT_EQ(events, std::vector<Json>(c.errors, kUnknown)) << c.bytes;
  }
}

TEST_F(EscapeCommandListenerTest, ALineSplitAcrossReadsIsOneCommand) {
  write("ar");
  write("m\ndis");
  write("arm\n");
  ASSERT_TRUE(eventually([&] { return calls().size() == 2; }));
  EXPECT_EQ(calls(), (std::vector<std::string>{"arm", "disarm"}));
}

TEST_F(EscapeCommandListenerTest, EndOfInputDisarmsOnceAndDropsTheUnfinishedLine) {
  write("arm\narm");
  pipes_.closeInput();
  ASSERT_TRUE(eventually([&] { return calls().size() == 2; }));
  delivery_.sync([] {});
  EXPECT_EQ(calls(), (std::vector<std::string>{"arm", "disarm"}));
  EXPECT_TRUE(pipes_.events().empty());
}

TEST_F(EscapeCommandListenerTest, WhatIsReadOnceTheListenerIsGoneIsDropped) {
  listener_.reset();
  write("arm\nbogus\n");
  pipes_.closeInput();
  EXPECT_FALSE(eventually([&] { return !calls().empty(); }, 0.05));
  EXPECT_TRUE(pipes_.events().empty());
}

}  // namespace
}  // namespace tamsel

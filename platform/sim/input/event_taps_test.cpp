#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/event_tap.h"
#include "platform/permissions.h"
#include "platform/run_loop.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

constexpr EventMask kFlagsChanged = eventMaskBit(EventType::flagsChanged);
constexpr EventMask kKeyDown = EventMask{1} << 10;

struct Seen {
  std::int64_t tap;
  std::uint32_t type;
  std::int64_t keyCode;
  EventFlags flags;
  bool operator==(const Seen&) const = default;
};

Event* remember(EventTapProxy proxy, EventType type, Event* event, void* userInfo) {
  static_cast<std::vector<Seen>*>(userInfo)->push_back(
      {proxy.tap, static_cast<std::uint32_t>(type),
       event->integerValueField(EventField::keyboardEventKeycode), event->flags()});
  return event;
}

// Taps on the test thread's loop; every tap a test made is ended with it, so no later test's
// event reaches a callback whose user data is gone.
class EventTapsTest : public testing::Test {
 protected:
  void SetUp() override { World::shared().load(Json::object()); }
  void TearDown() override {
    for (EventTap tap : made_) invalidateEventTap(tap);
  }

  std::optional<EventTap> create(EventMask mask,
                                 EventTapOptions options = EventTapOptions::listenOnly) {
    auto tap = createEventTap(EventTapLocation::session, EventTapPlacement::headInsert, options,
                              mask, remember, &seen_);
    if (tap) made_.push_back(*tap);
    return tap;
  }

  EventTap installed(EventMask mask) {
    const std::optional<EventTap> tap = create(mask);
    EXPECT_TRUE(tap);
    const std::optional<EventTapSource> source = createEventTapSource(*tap, 0);
    EXPECT_TRUE(source);
    addEventTapSource(RunLoop::current(), *source, RunLoopMode::commonModes);
    return *tap;
  }

  Json execute(const Json& command) {
    const Json answer = World::shared().execute(command);
    RunLoop::current().runFor(0);
    return answer;
  }

  Json human(std::int64_t keyCode, EventFlags flags) {
    return execute(
        {{"op", "human"}, {"type", "flagsChanged"}, {"keyCode", keyCode}, {"flags", flags}});
  }

  std::vector<Seen> seen_;
  std::vector<EventTap> made_;
};

TEST_F(EventTapsTest, HumanEventsReachEveryLiveEnabledTapWhoseMaskHoldsTheirType) {
  const EventTap flags = installed(kFlagsChanged);
  installed(kKeyDown);
  const EventTap ended = installed(kFlagsChanged);
  invalidateEventTap(ended);
  const EventTap off = installed(kFlagsChanged);
  enableEventTap(off, false);
  // Made but not on a loop yet: its events wait in the tap until the source is added.
  const EventTap later = *create(kFlagsChanged);

  EXPECT_EQ(human(58, 0x80120)["ok"], true);
  EXPECT_EQ(seen_, (std::vector<Seen>{{flags.id, 12, 58, 0x80120}}));

  addEventTapSource(RunLoop::current(), *createEventTapSource(later, 0), RunLoopMode::defaultMode);
  RunLoop::current().runFor(0);
  EXPECT_EQ(seen_.back(), (Seen{later.id, 12, 58, 0x80120}));

  enableEventTap(off, true);
  seen_.clear();
  human(61, 0x100);
  EXPECT_EQ(seen_.size(), 3u);  // flags, off (enabled again), later

  // From a hook: queued when the hooked call happens.
  seen_.clear();
  const Json human55{{"op", "human"}, {"type", "flagsChanged"}, {"keyCode", 55}};
  EXPECT_EQ(execute({{"op", "hook"},
                     {"when", {{"call", "listenEventAccessPreflight"}}},
                     {"then", Json::array({human55})}})["ok"],
            true);
  EXPECT_TRUE(listenEventAccessPreflight());
  RunLoop::current().runFor(0);
  EXPECT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_.front().keyCode, 55);
}

TEST_F(EventTapsTest, ADisabledTapIsToldOnceAndSeesNothingUntilEnabled) {
  const EventTap first = installed(kFlagsChanged);
  const EventTap second = installed(kFlagsChanged);
  EXPECT_EQ(
      execute({{"op", "disableEventTaps"}, {"reason", "userInput"}, {"tap", second.id}})["ok"],
      true);
  human(58, 0x80120);
  EXPECT_EQ(seen_, (std::vector<Seen>{{second.id, 0xFFFFFFFF, 0, 0}, {first.id, 12, 58, 0x80120}}));

  // Already disabled: a second notice finds no tap to disable.
  EXPECT_EQ(
      execute({{"op", "disableEventTaps"}, {"reason", "timeout"}, {"tap", second.id}})["error"],
      "disableEventTaps: no enabled tap");
  seen_.clear();
  EXPECT_EQ(execute({{"op", "disableEventTaps"}, {"reason", "timeout"}})["ok"], true);
  EXPECT_EQ(seen_, (std::vector<Seen>{{first.id, 0xFFFFFFFE, 0, 0}}));

  const Json world = World::shared().dump();
  Json shown;
  for (const Json& tap : world["eventTaps"]["taps"]) {
    if (tap["id"] == first.id) shown = tap;
  }
  EXPECT_EQ(shown, Json::parse(R"({"id": )" + std::to_string(first.id) + R"(,
      "location": "session", "pid": null, "placement": "headInsert", "options": "listenOnly", "mask": 4096,
      "enabled": false, "invalidated": false, "runLoopSource": true, "mode": "common",
      "pending": 0})"));
}

TEST_F(EventTapsTest, TheSystemRefusesATapOrItsSourceAsScripted) {
  const struct {
    const char* scenario;
    EventTapOptions options;
    bool tap;
    bool source;
  } cases[] = {
      {R"({})", EventTapOptions::listenOnly, true, true},
      {R"({"permissions": {"inputMonitoring": "denied"}})", EventTapOptions::listenOnly, false,
       false},
      {R"({"permissions": {"inputMonitoring": "denied"}})", EventTapOptions::defaultTap, true,
       true},
      {R"({"permissions": {"accessibility": "denied"}})", EventTapOptions::defaultTap, false,
       false},
      {R"({"eventTaps": {"creationFails": true}})", EventTapOptions::listenOnly, false, false},
      {R"({"eventTaps": {"runLoopSourceFails": true}})", EventTapOptions::listenOnly, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    World::shared().load(Json::parse(c.scenario));
    const std::optional<EventTap> tap = create(kFlagsChanged, c.options);
    EXPECT_EQ(tap.has_value(), c.tap);
    if (tap) {
      EXPECT_EQ(createEventTapSource(*tap, 0).has_value(), c.source);
    }
  }
}

TEST_F(EventTapsTest, TheScenarioFormScriptsFailuresAndShowsTheTapsOutputOnly) {
  World world;
  world.load(Json::parse(R"({"eventTaps": {"runLoopSourceFails": true,
      "taps": [{"id": 9}]}})"));
  EXPECT_EQ(world.dump()["eventTaps"],
            Json::parse(R"({"creationFails": false, "runLoopSourceFails": true, "taps": []})"));
  EXPECT_EQ(world.execute(Json::parse(
                R"({"op": "set", "path": "/eventTaps/creationFails", "value": true})"))["ok"],
            true);
  EXPECT_EQ(world.dump()["eventTaps"]["creationFails"], true);
  for (const char* bad : {R"({"eventTaps": []})", R"({"eventTaps": {"creationFails": 1}})",
                          R"({"eventTaps": {"other": true}})"}) {
    EXPECT_THROW(world.load(Json::parse(bad)), ScenarioError) << bad;
  }
}

}  // namespace
}  // namespace platform::sim

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

// The fourteen types a human makes.
constexpr EventType kHumanTypes[] = {
    EventType::mouseMoved,        EventType::leftMouseDragged, EventType::rightMouseDragged,
    EventType::otherMouseDragged, EventType::leftMouseDown,    EventType::leftMouseUp,
    EventType::rightMouseDown,    EventType::rightMouseUp,     EventType::otherMouseDown,
    EventType::otherMouseUp,      EventType::keyDown,          EventType::keyUp,
    EventType::flagsChanged,      EventType::scrollWheel};

EventMask allHumanTypes() {
  EventMask mask = 0;
  for (EventType t : kHumanTypes) mask |= eventMaskBit(t);
  return mask;
}

struct Seen {
  std::int64_t tap = 0;
  std::uint32_t type = 0;
  EventPoint location;
  EventFlags flags = 0;
  std::uint64_t timestamp = 0;
  std::u16string unicode;
  Event event;  // the callback's, to read any field
};

// What a test's taps do: remember each event and answer as told.
struct Taps {
  std::vector<Seen> seen;
  std::optional<std::int64_t> swallowBy;  // this tap answers nullptr
  std::optional<std::int64_t> flagBy;     // this tap sets flags 7 on what it passes

  static Event* callback(EventTapProxy proxy, EventType type, Event* event, void* userInfo) {
    auto* self = static_cast<Taps*>(userInfo);
    self->seen.push_back({proxy.tap, static_cast<std::uint32_t>(type), event->location(),
                          event->flags(), event->timestamp(), event->unicodeString(), *event});
    if (self->swallowBy == proxy.tap) return nullptr;
    if (self->flagBy == proxy.tap) event->setFlags(7);
    return event;
  }
};

class EventsTest : public testing::Test {
 protected:
  void SetUp() override { World::shared().load(Json::object()); }
  void TearDown() override {
    for (EventTap tap : made_) invalidateEventTap(tap);
  }

  EventTap install(std::optional<EventTap> tap) {
    EXPECT_TRUE(tap);
    made_.push_back(*tap);
    addEventTapSource(RunLoop::current(), *createEventTapSource(*tap, 0), RunLoopMode::commonModes);
    return *tap;
  }
  EventTap sessionTap(EventMask mask, EventTapOptions options = EventTapOptions::listenOnly,
                      EventTapPlacement placement = EventTapPlacement::headInsert) {
    return install(createEventTap(EventTapLocation::session, placement, options, mask,
                                  Taps::callback, &taps_));
  }
  EventTap pidTap(pid_t pid, EventMask mask) {
    return install(createEventTapForPid(pid, EventTapPlacement::tailAppend,
                                        EventTapOptions::listenOnly, mask, Taps::callback, &taps_));
  }

  // Runs the command, then the loop until the taps' callbacks have run: an active tap's answer
  // queues the event for the next one.
  Json execute(const Json& command) {
    const Json answer = World::shared().execute(command);
    drain();
    return answer;
  }
  static void drain() {
    for (int i = 0; i < 8; ++i) RunLoop::current().runFor(0);
  }

  static std::vector<std::uint32_t> counters() {
    std::vector<std::uint32_t> all;
    for (EventType t : kHumanTypes) {
      all.push_back(eventSourceCounterForEventType(EventSourceStateId::hidSystemState, t));
    }
    return all;
  }

  static std::vector<Json> record(const char* call) {
    std::vector<Json> entries;
    const Json log = World::shared().execute(Json{{"op", "log"}});
    for (const Json& e : log["entries"]) {
      if (e["call"] == call) entries.push_back(e);
    }
    return entries;
  }

  Taps taps_;
  std::vector<EventTap> made_;
};

TEST_F(EventsTest, HumanEventsOfEveryKindReachTheTapsWithTheirFieldsAndCountOnce) {
  // Window 88 of 4343 (the key focus) covers the pointer at (700,450), in front of 77 of 4242
  // at (100,50)-(1100,850).
  const struct {
    const char* command;
    std::uint32_t type;
    EventPoint location;  // where the event is, and the pointer after it
    std::int64_t button, clicks, keyCode, pid, window;
    EventFlags flags;
    std::u16string unicode;
  } cases[] = {
      {R"({"type":"mouseMoved","x":150,"y":60})", 5, {150, 60}, 0, 0, 0, 4242, 77, 0, u""},
      {R"({"type":"leftMouseDragged","x":10,"y":20})", 6, {10, 20}, 0, 0, 0, 0, 0, 0, u""},
      {R"({"type":"rightMouseDragged"})", 7, {700, 450}, 1, 0, 0, 4343, 88, 0, u""},
      {R"({"type":"otherMouseDragged","button":4})", 27, {700, 450}, 4, 0, 0, 4343, 88, 0, u""},
      {R"({"type":"leftMouseDown","clickCount":2})", 1, {700, 450}, 0, 2, 0, 4343, 88, 0, u""},
      {R"({"type":"leftMouseUp","flags":256})", 2, {700, 450}, 0, 1, 0, 4343, 88, 256, u""},
      {R"({"type":"rightMouseDown","pid":99,"window":5})", 3, {700, 450}, 1, 1, 0, 99, 5, 0, u""},
      {R"({"type":"rightMouseUp"})", 4, {700, 450}, 1, 1, 0, 4343, 88, 0, u""},
      {R"({"type":"otherMouseDown"})", 25, {700, 450}, 2, 1, 0, 4343, 88, 0, u""},
      {R"({"type":"otherMouseUp"})", 26, {700, 450}, 2, 1, 0, 4343, 88, 0, u""},
      {R"({"type":"keyDown","keyCode":53,"characters":"\u00e9"})",
       10,
       {700, 450},
       0,
       0,
       53,
       4343,
       88,
       0,
       u"\u00e9"},
      {R"({"type":"keyUp","keyCode":53,"flags":131072})",
       11,
       {700, 450},
       0,
       0,
       53,
       4343,
       88,
       131072,
       u""},
      {R"({"type":"flagsChanged","keyCode":58,"flags":524320})",
       12,
       {700, 450},
       0,
       0,
       58,
       4343,
       88,
       524320,
       u""},
      {R"({"type":"scrollWheel","deltaY":-2.5,"deltaX":1})",
       22,
       {700, 450},
       0,
       0,
       0,
       4343,
       88,
       0,
       u""},
  };
  const EventTap tap = sessionTap(allHumanTypes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    World::shared().load(Json::object());
    taps_.seen.clear();
    const std::vector<std::uint32_t> before = counters();
    Json command = Json::parse(c.command);
    command["op"] = "human";
    const std::uint64_t start = uptimeNanoseconds();
    ASSERT_EQ(execute(command)["ok"], true) << execute(command);
    ASSERT_EQ(taps_.seen.size(), 1u);
    const Seen& seen = taps_.seen[0];
    EXPECT_EQ(seen.tap, tap.id);
    EXPECT_EQ(seen.type, c.type);
    EXPECT_EQ(seen.location, c.location);
    EXPECT_EQ(seen.flags, c.flags);
    EXPECT_EQ(seen.unicode, c.unicode);
    EXPECT_GE(seen.timestamp, start);
    EXPECT_LE(seen.timestamp, uptimeNanoseconds());
    const Event& e = seen.event;
    EXPECT_EQ(e.integerValueField(EventField::eventSourceUnixProcessID), 0);
    EXPECT_EQ(e.integerValueField(EventField::eventSourceStateID), 1);
    EXPECT_EQ(e.integerValueField(EventField::eventSourceUserData), 0);
    EXPECT_EQ(e.integerValueField(EventField::mouseEventButtonNumber), c.button);
    EXPECT_EQ(e.integerValueField(EventField::mouseEventClickState), c.clicks);
    EXPECT_EQ(e.integerValueField(EventField::keyboardEventKeycode), c.keyCode);
    EXPECT_EQ(e.integerValueField(EventField::eventTargetUnixProcessID), c.pid);
    for (std::uint32_t field : {51u, 91u, 92u}) {
      EXPECT_EQ(e.integerValueField(EventField{field}), c.window) << field;
    }
    if (c.type == 22) {
      EXPECT_EQ(e.doubleValueField(EventField::scrollWheelEventPointDeltaAxis1), -2.5);
      EXPECT_EQ(e.doubleValueField(EventField::scrollWheelEventPointDeltaAxis2), 1);
      EXPECT_EQ(e.integerValueField(EventField::scrollWheelEventDeltaAxis1), -2);
    }
    // Exactly its own counter moved.
    std::vector<std::uint32_t> expected = before;
    for (std::size_t i = 0; i < std::size(kHumanTypes); ++i) {
      if (static_cast<std::uint32_t>(kHumanTypes[i]) == c.type) ++expected[i];
    }
    EXPECT_EQ(counters(), expected);
    EXPECT_EQ(createEvent()->location(), c.location);
  }
}

TEST_F(EventsTest, HumanPressesAreHeldUntilAHidPostLetsGoAndPostsAreRecordedUncounted) {
  sessionTap(allHumanTypes());
  for (const char* type : {"leftMouseDown", "rightMouseDown", "otherMouseDown"}) {
    execute({{"op", "human"}, {"type", type}});
  }
  execute({{"op", "human"}, {"type", "flagsChanged"}, {"keyCode", 56}, {"flags", 0x20102}});
  EXPECT_EQ(World::shared().dump()["input"]["held"],
            Json::parse(R"({"left":true,"right":true,"other":true,"flags":131330})"));
  // A human click while Shift is held carries the held flags.
  taps_.seen.clear();
  execute({{"op", "human"}, {"type", "leftMouseUp"}, {"x", 5}, {"y", 6}});
  EXPECT_EQ(taps_.seen.at(0).flags, 0x20102u);
  execute({{"op", "human"}, {"type", "leftMouseDown"}});

  const std::vector<std::uint32_t> before = counters();
  taps_.seen.clear();
  const EventPoint at = createEvent()->location();
  for (auto [type, button] : {std::pair{EventType::leftMouseUp, MouseButton::left},
                              std::pair{EventType::rightMouseUp, MouseButton::right},
                              std::pair{EventType::otherMouseUp, MouseButton::center}}) {
    postEvent(EventTapLocation::hid, *createMouseEvent(type, at, button));
  }
  Event flags = *createEvent();
  flags.setType(EventType::flagsChanged);
  flags.setFlags(0);
  postEvent(EventTapLocation::hid, flags);
  EXPECT_EQ(World::shared().dump()["input"]["held"],
            Json::parse(R"({"left":false,"right":false,"other":false,"flags":0})"));
  EXPECT_EQ(counters(), before);

  const std::vector<Json> posts = record("postEvent");
  ASSERT_EQ(posts.size(), 4u);
  const std::uint32_t types[] = {2, 4, 26, 12};
  const std::int64_t buttons[] = {0, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posts[i]["location"], "hid");
    EXPECT_EQ(posts[i]["event"]["type"], types[i]);
    EXPECT_EQ(posts[i]["event"]["location"], (Json{{"x", 5}, {"y", 6}}));
    EXPECT_EQ(posts[i]["event"]["flags"], 0);
    if (i < 3) {
      EXPECT_EQ(posts[i]["event"]["fields"]["3"], buttons[i]);
    }
  }
  // They pass the session's taps as this program's events.
  drain();
  ASSERT_EQ(taps_.seen.size(), 4u);
  EXPECT_EQ(taps_.seen[0].event.integerValueField(EventField::eventSourceUnixProcessID), getpid());
  EXPECT_EQ(taps_.seen[0].event.integerValueField(EventField::eventSourceStateID), 0);
}

TEST_F(EventsTest, AnEventPostedToAPidReachesThatProcesssTapsAloneAfterThePostReturns) {
  const EventTap target = pidTap(4242, allHumanTypes());
  pidTap(4343, allHumanTypes());
  sessionTap(allHumanTypes());
  const std::vector<std::uint32_t> before = counters();

  Event key = *createKeyboardEvent(0, true);
  key.setUnicodeString(u"h\U0001F600");
  key.setFlags(0x100000);
  key.setIntegerValueField(EventField::eventTargetUnixProcessID, 4242);
  key.setIntegerValueField(EventField{51}, 77);
  key.setLocation({130, 70});
  key.setTimestamp(12345);
  auto setter = reinterpret_cast<SetWindowLocationFunction>(
      findSymbol(openLibrary(kSkyLightLibraryPath), "CGEventSetWindowLocation"));
  ASSERT_TRUE(setter);
  setter(&key, {30, 20});
  Event scroll = *createScrollWheelEvent(ScrollEventUnit::pixel, 2, -3, 4, 0);
  postEventToPid(4242, key);
  postEventToPid(4242, scroll);
  EXPECT_TRUE(taps_.seen.empty());  // never inside the poster's call

  drain();
  ASSERT_EQ(taps_.seen.size(), 2u);
  EXPECT_EQ(taps_.seen[0].tap, target.id);
  EXPECT_EQ(taps_.seen[0].unicode, u"h\U0001F600");
  EXPECT_EQ(taps_.seen[1].event.doubleValueField(EventField::scrollWheelEventPointDeltaAxis2), 4);
  EXPECT_EQ(counters(), before);

  const std::vector<Json> posts = record("postEventToPid");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0]["pid"], 4242);
  EXPECT_EQ(posts[0]["event"], Json::parse(R"({"type": 10, "location": {"x": 130, "y": 70},
      "flags": 1048576, "timestamp": 12345,
      "fields": {"9": 0, "40": 4242, "41": )" +
                                           std::to_string(getpid()) + R"(, "51": 77},
      "windowLocation": {"x": 30, "y": 20}, "unicode": "h\ud83d\ude00"})"));
  EXPECT_EQ(posts[1]["event"]["fields"]["96"], -3);
  EXPECT_EQ(posts[1]["event"]["fields"]["97"], 4);
}

TEST_F(EventsTest, SyntheticEventsPassTheSessionTapsWithTheirSourceUncounted) {
  sessionTap(allHumanTypes());
  const std::vector<std::uint32_t> before = counters();
  EXPECT_EQ(execute({{"op", "synthetic"},
                     {"type", "keyDown"},
                     {"keyCode", 53},
                     {"sourcePid", 777},
                     {"userData", 42},
                     {"sourceState", -1}})["ok"],
            true);
  ASSERT_EQ(taps_.seen.size(), 1u);
  const Event& e = taps_.seen[0].event;
  EXPECT_EQ(e.integerValueField(EventField::eventSourceUnixProcessID), 777);
  EXPECT_EQ(e.integerValueField(EventField::eventSourceUserData), 42);
  EXPECT_EQ(e.integerValueField(EventField::eventSourceStateID), -1);
  EXPECT_EQ(counters(), before);
  EXPECT_EQ(World::shared().dump()["input"]["held"]["flags"], 0);
}

TEST_F(EventsTest, ActiveTapsHoldAnEventInTurnAndMaySwallowOrChangeIt) {
  const EventMask keys = eventMaskBit(EventType::keyDown);
  const EventTap tail =
      sessionTap(keys, EventTapOptions::defaultTap, EventTapPlacement::tailAppend);
  const EventTap older = sessionTap(keys, EventTapOptions::defaultTap);
  const EventTap newer = sessionTap(keys, EventTapOptions::defaultTap);
  const Json key{{"op", "human"}, {"type", "keyDown"}, {"keyCode", 1}};

  taps_.flagBy = newer.id;
  execute(key);
  ASSERT_EQ(taps_.seen.size(), 3u);
  EXPECT_EQ(taps_.seen[0].tap, newer.id);
  EXPECT_EQ(taps_.seen[1].tap, older.id);
  EXPECT_EQ(taps_.seen[1].flags, 7u);
  EXPECT_EQ(taps_.seen[2].tap, tail.id);

  taps_.seen.clear();
  taps_.swallowBy = older.id;
  execute(key);
  ASSERT_EQ(taps_.seen.size(), 2u);
  EXPECT_EQ(record("eventSwallowed").back(), (Json{{"seq", record("eventSwallowed").back()["seq"]},
                                                   {"call", "eventSwallowed"},
                                                   {"tap", older.id},
                                                   {"type", 10}}));
}

TEST_F(EventsTest, CountersWrapAtThirtyTwoBitsAndAreResetOrJumpedOverBySet) {
  World::shared().load(Json::parse(R"({"input": {"counters": {"mouseMoved": 4294967295,
      "keyDown": 7}}})"));
  EXPECT_EQ(eventSourceCounterForEventType(EventSourceStateId::hidSystemState, EventType::keyDown),
            7u);
  execute({{"op", "human"}, {"type", "mouseMoved"}, {"x", 1}, {"y", 2}});
  EXPECT_EQ(
      eventSourceCounterForEventType(EventSourceStateId::hidSystemState, EventType::mouseMoved),
      0u);

  // The cursor jumps with no count.
  EXPECT_EQ(execute({{"op", "set"}, {"path", "/pointer"}, {"value", {{"x", 40}, {"y", 50}}}})["ok"],
            true);
  EXPECT_EQ(createEvent()->location(), (EventPoint{40, 50}));
  EXPECT_EQ(
      eventSourceCounterForEventType(EventSourceStateId::hidSystemState, EventType::mouseMoved),
      0u);

  EXPECT_EQ(execute({{"op", "set"}, {"path", "/input/counters"}, {"value", Json::object()}})["ok"],
            true);
  EXPECT_EQ(counters(), std::vector<std::uint32_t>(std::size(kHumanTypes), 0));

  for (const char* bad : {R"({"input": {"counters": {"mouseMoved": 4294967296}}})",
                          R"({"input": {"counters": {"appKitDefined": 1}}})",
                          R"({"input": {"counters": {"keyDown": -1}}})",
                          R"({"input": {"held": {"middle": true}}})", R"({"input": {"x": 1}})"}) {
    EXPECT_THROW(World::shared().load(Json::parse(bad)), ScenarioError) << bad;
  }
}

TEST_F(EventsTest, EventCreationFailsForTheKindAndCallsTheScenarioNames) {
  World::shared().load(Json::parse(R"({"input": {"failingCreation": {"empty": [1],
      "mouse": true, "scrollWheel": [2]}}})"));
  EXPECT_FALSE(createEvent());  // the pointer is unreadable once
  EXPECT_TRUE(createEvent());
  EXPECT_FALSE(createMouseEvent(EventType::leftMouseUp, {0, 0}, MouseButton::left));
  EXPECT_TRUE(createKeyboardEvent(1, false));
  EXPECT_TRUE(createScrollWheelEvent(ScrollEventUnit::line, 1, 1, 0, 0));
  EXPECT_FALSE(createScrollWheelEvent(ScrollEventUnit::line, 1, 1, 0, 0));
  EXPECT_EQ(World::shared().dump()["input"]["failingCreation"],
            Json::parse(R"({"empty": [1], "mouse": true, "scrollWheel": [2]})"));
  const std::vector<Json> made = record("createEvent");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["created"], false);
  for (const char* bad : {R"({"input": {"failingCreation": {"pointer": true}}})",
                          R"({"input": {"failingCreation": {"empty": [0]}}})",
                          R"({"input": {"failingCreation": {"empty": 1}}})"}) {
    EXPECT_THROW(World::shared().load(Json::parse(bad)), ScenarioError) << bad;
  }
}

TEST_F(EventsTest, InputCommandsTakeTheFieldsOfTheirTypeAlone) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {R"({"op":"human","type":"mouseWobbled"})", "human: unknown type \"mouseWobbled\""},
      {R"({"op":"human","type":"keyDown"})", "human: missing \"keyCode\""},
      {R"({"op":"human","type":"mouseMoved","x":1})", "human: \"x\" and \"y\" go together"},
      {R"({"op":"human","type":"mouseMoved","keyCode":1})",
       "human: unknown argument \"keyCode\" for type \"mouseMoved\""},
      {R"({"op":"human","type":"keyDown","keyCode":1,"sourcePid":5})",
       "human: unknown argument \"sourcePid\" for type \"keyDown\""},
      {R"({"op":"human","type":"otherMouseDown","button":1})",
       "human: \"button\" must be an integer from 2 to 31"},
      {R"({"op":"synthetic","type":"keyDown","keyCode":1})", "synthetic: missing \"sourcePid\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(World::shared().execute(Json::parse(c.command))["error"], c.error) << c.command;
  }
}

}  // namespace
}  // namespace platform::sim

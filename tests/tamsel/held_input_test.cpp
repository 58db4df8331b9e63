// The held-input release end to end: the three button-ups at the pointer, then the modifier
// change, posted at the HID level all or nothing, and the one event that says so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tamsel/one_shot_run.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

// What each post put into the stream: type, location, button field and flags.
std::vector<Json> posts(const Finished& finished) {
  std::vector<Json> found;
  for (const Json& entry : finished.calls({"postEvent"})) {
    const Json& event = entry["event"];
    found.push_back(Json{{"location", entry["location"]},
                         {"type", event["type"]},
                         {"at", event["location"]},
                         {"button", event["fields"].value("3", Json())},
                         {"flags", event["flags"]}});
  }
  return found;
}

// The button-ups at (x, y); the modifier change, a fresh event, where the pointer is.
std::vector<Json> releasedAt(double x, double y) {
  const Json at{{"x", x}, {"y", y}};
  const Json pointer{{"x", 300.5}, {"y", 200}};
  return {{{"location", "hid"}, {"type", 2}, {"at", at}, {"button", 0}, {"flags", 0}},
          {{"location", "hid"}, {"type", 4}, {"at", at}, {"button", 1}, {"flags", 0}},
          {{"location", "hid"}, {"type", 26}, {"at", at}, {"button", 2}, {"flags", 0}},
          {{"location", "hid"}, {"type", 12}, {"at", pointer}, {"button", nullptr}, {"flags", 0}}};
}

TEST(HeldInputTest, PostsTheThreeButtonUpsAtThePointerThenTheModifierChange) {
  const struct {
    const char* name;
    Json failingCreation;
    std::vector<Json> posts;
  } cases[] = {
      {"the pointer is readable", Json::object(), releasedAt(300.5, 200)},
      {"the pointer is not", {{"empty", {1}}}, releasedAt(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished finished =
        runToEnd({"--release-held-input"},
                 Json{{"pointer", {{"x", 300.5}, {"y", 200}}},
                      {"input",
                       {{"held", {{"left", true}, {"other", true}, {"flags", 0x20002}}},
                        {"failingCreation", c.failingCreation}}}});
    EXPECT_EQ(finished.exitStatus, 0);
    const std::vector<Json> expected{
        {{"type", "release-held-input"},
         {"released", true},
         {"details", {"left_mouse_up", "right_mouse_up", "other_mouse_up", "modifier_flags"}}}};
    EXPECT_EQ(finished.events, expected);
    EXPECT_EQ(posts(finished), c.posts);
  }
}

TEST(HeldInputTest, AnEventThatCannotBeMadePostsNothing) {
  const struct {
    Json failingCreation;
    const char* reason;
  } cases[] = {
      {{{"mouse", true}}, "mouse_event_create_failed"},
      {{{"mouse", {1}}}, "mouse_event_create_failed"},
      {{{"mouse", {3}}}, "mouse_event_create_failed"},  // the third button-up
      {{{"empty", {2}}}, "flags_event_create_failed"},  // only the modifier change
      {{{"empty", true}}, "flags_event_create_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingCreation.dump());
    const Finished finished = runToEnd({"--release-held-input"},
                                       Json{{"input", {{"failingCreation", c.failingCreation}}}});
    EXPECT_EQ(finished.exitStatus, 0);
    const std::vector<Json> expected{
        {{"type", "release-held-input"}, {"released", false}, {"reason", c.reason}}};
    EXPECT_EQ(finished.events, expected);
    EXPECT_EQ(posts(finished), std::vector<Json>{});
  }
}

}  // namespace
}  // namespace tamsel_e2e

#include "drevon/service/action_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/target.h"
#include "drevon/service/notes_desktop_test_support.h"
#include "drevon/service/observe.h"
#include "drevon/service/service.h"
#include "drevon/service/window_binding.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

// The platform is brought up once for the test binary by the environment of the session table's
// tests.

namespace drevon {
namespace {

using common::Json;

Json frame(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// The Notes window with a field and a button, a scroll area around three buttons (one inside,
// one half scrolled out, one wholly outside), a group around a button, a secure field and a
// chain of groups 30 levels deep. Every element is titled with its scenario id.
Json scenario() {
  auto element = [](const char* id, const char* role, const Json& rect) {
    return Json{{"id", id}, {"role", role}, {"title", id}, {"frame", rect}};
  };
  Json scroll = element("scroll", "AXScrollArea", frame(100, 300, 400, 200));
  scroll["children"] = {element("inside", "AXButton", frame(150, 350, 100, 50)),
                        element("partial", "AXButton", frame(400, 450, 200, 100)),
                        element("hidden", "AXButton", frame(600, 350, 50, 50))};
  Json group = element("group", "AXGroup", frame(150, 550, 300, 200));
  group["children"] = {element("leaf", "AXButton", frame(200, 600, 50, 50))};
  Json chain = element("deepest", "AXButton", frame(700, 600, 10, 10));
  for (int depth = 29; depth >= 1; --depth) {
    chain = Json{{"role", "AXGroup"}, {"title", "level"}, {"children", {chain}}};
  }
  Json window = element("todo", "AXWindow", frame(100, 50, 1000, 800));
  window["windowNumber"] = 77;
  window["children"] = {element("field", "AXTextField", frame(140, 120, 600, 24)),
                        element("save", "AXButton", frame(960, 790, 100, 32)),
                        scroll,
                        group,
                        element("password", "AXSecureTextField", frame(140, 160, 300, 24)),
                        chain};
  return notesDesktop(window);
}

class ActionTargetTest : public ::testing::Test {
 protected:
  ActionTargetTest()
      : file_(std::tmpfile()),
        service_(Service::create(Service::Options{.outputFd = fileno(file_)})) {
    world().load(scenario());
    session_ =
        std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                  *platform::runningApplication(4242), ProcessIdentity(4242));
    snapshot_ = observeNow();
  }
  ~ActionTargetTest() override {
    service_.reset();
    std::fclose(file_);
  }

  static platform::sim::World& world() { return platform::sim::World::shared(); }
  static void run(const Json& command) { ASSERT_EQ(world().execute(command)["ok"], true); }

  // Observes and remembers the element ids by title; returns the snapshot id.
  std::string observeNow() {
    const Json result = observe(*service_, session_, Json::object());
    ids_.clear();
    for (const Json& element : result["elements"]) {
      ids_.emplace(element["label"].get<std::string>(), element["elementId"].get<int>());
    }
    return result["snapshotId"].get<std::string>();
  }

  Json elementTarget(const std::string& title, const std::string& snapshot = "") {
    return Json{{"kind", "element"},
                {"snapshotId", snapshot.empty() ? snapshot_ : snapshot},
                {"elementId", ids_.at(title)}};
  }

  // The point the target resolves to, or the refusal as "code message".
  std::string outcome(const Json& target) {
    try {
      const Window bound = window(*session_);
      const ResolvedTarget resolved = resolve(target, *session_, bound);
      EXPECT_EQ(resolved.element.has_value(), target.value("kind", "") == "element");
      return std::to_string(resolved.point.x) + "," + std::to_string(resolved.point.y);
    } catch (const Failure& failure) {
      return failure.code + " " + failure.message;
    }
  }

  static std::string at(double x, double y) { return std::to_string(x) + "," + std::to_string(y); }

  std::FILE* file_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Session> session_;
  std::string snapshot_;
  std::map<std::string, int> ids_;
};

const std::string kOutside =
    "element-unavailable Element is outside its visible scroll area or bound window";

TEST_F(ActionTargetTest, ElementsResolveToTheCentreOfTheirVisiblePart) {
  struct Case {
    const char* title;
    std::string outcome;
  } cases[] = {
      {"todo", at(600, 450)},   {"field", at(440, 132)},   {"save", at(1010, 806)},
      {"inside", at(200, 375)}, {"partial", at(450, 475)}, {"hidden", kOutside},
      {"leaf", at(225, 625)},   {"deepest", kOutside},  // 30 levels below the window: the chain
                                                        // ends before reaching it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(outcome(elementTarget(c.title)), c.outcome);
  }
  // Each element of the chain was bounded to 0.15 s before it was examined.
  const std::int64_t since = world().execute({{"op", "log"}})["next"];
  outcome(elementTarget("leaf"));
  const Json log = world().execute({{"op", "log"}, {"since", since}});
  std::vector<std::string> bounded;
  for (const Json& entry : log["entries"]) {
    if (entry["call"] == "setMessagingTimeout" && entry["seconds"] == 0.15) {
      bounded.push_back(entry.value("element", ""));
    }
  }
  EXPECT_EQ(bounded, (std::vector<std::string>{"leaf", "group", "todo"}));

  // The window itself ends every chain before its role would be needed.
  run({{"op", "set"}, {"path", "/elements/todo/errors"}, {"value", {{"AXRole", -25204}}}});
  EXPECT_EQ(outcome(elementTarget("todo")), at(600, 450));
}

TEST_F(ActionTargetTest, WhatChangedSinceTheObservationIsFoundOnTheWayUp) {
  struct Case {
    std::string name;
    Json change;  // one set command
    const char* title;
    std::string outcome;
  } cases[] = {
      {"another window",
       {{"path", "/elements/field/attributes"}, {"value", {{"AXWindow", {{"element", "start"}}}}}},
       "field",
       "element-unavailable Element no longer belongs to the bound window"},
      {"no window",
       {{"path", "/elements/field/errors"}, {"value", {{"AXWindow", -25204}}}},
       "field",
       "element-unavailable Element no longer belongs to the bound window"},
      {"no size",
       {{"path", "/elements/field/frame"}, {"value", frame(140, 120, 0, 24)}},
       "field",
       "element-unavailable Element is protected, moved, or outside the bound window"},
      {"moved out of the window",
       {{"path", "/elements/save/frame"}, {"value", frame(1100, 790, 100, 32)}},
       "save",
       kOutside},
      {"a protected group",
       {{"path", "/elements/group/attributes"}, {"value", {{"AXProtectedContent", true}}}},
       "leaf",
       "element-unavailable Element has a protected ancestor"},
      {"the element became secure",
       {{"path", "/elements/leaf/subrole"}, {"value", "AXSecureTextField"}},
       "leaf",
       "element-unavailable Element has a protected ancestor"},
      {"an ancestor without a role",
       {{"path", "/elements/group/errors"}, {"value", {{"AXRole", -25204}}}},
       "leaf",
       "element-unavailable Element ancestor role is unavailable"},
      {"a scroll area without bounds",
       {{"path", "/elements/scroll/errors"}, {"value", {{"AXSize", -25205}}}},
       "inside",
       "element-unavailable Scroll area bounds are unavailable"},
      {"an ancestor without a parent",
       {{"path", "/elements/group/errors"}, {"value", {{"AXParent", -25204}}}},
       "leaf",
       kOutside},
      {"a parent that is not an element",
       {{"path", "/elements/group/attributes"}, {"value", {{"AXParent", "todo"}}}},
       "leaf",
       kOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world().load(scenario());
    snapshot_ = observeNow();
    Json command = c.change;
    command["op"] = "set";
    run(command);
    EXPECT_EQ(outcome(elementTarget(c.title)), c.outcome);
  }
}

TEST_F(ActionTargetTest, TheAncestorChainHasTwoSecondsOfUptime) {
  run({{"op", "hook"},
       {"when", {{"call", "copyAttributeValue"}, {"element", "group"}}},
       {"then", {{{"op", "advance"}, {"seconds", 2}}}}});
  EXPECT_EQ(outcome(elementTarget("leaf")), "timeout Element target validation timed out");
  // Just under the budget the chain goes on.
  run({{"op", "hook"},
       {"when", {{"call", "copyAttributeValue"}, {"element", "group"}}},
       {"then", {{{"op", "advance"}, {"seconds", 1.5}}}}});
  EXPECT_EQ(outcome(elementTarget("leaf")), at(225, 625));
}

TEST_F(ActionTargetTest, ReferencesHoldOnlyForTheCurrentSnapshotOfAnOpenSession) {
  Json absent = elementTarget("field");
  absent["elementId"] = 500;
  EXPECT_EQ(outcome(absent), "element-unavailable Element is absent from this snapshot");
  EXPECT_EQ(outcome(elementTarget("[secure content redacted]")),
            "element-unavailable Element is absent from this snapshot");

  // A failed observation keeps the references; a successful one replaces them.
  const std::string first = snapshot_;
  run({{"op", "hook"},
       {"when", {{"call", "copyAttributeValue"}, {"element", "save"}}},
       {"then", {{{"op", "set"}, {"path", "/windows/77/bounds/x"}, {"value", 101}}}}});
  EXPECT_THROW(observeNow(), Failure);
  run({{"op", "set"}, {"path", "/windows/77/bounds/x"}, {"value", 100}});
  EXPECT_EQ(outcome(elementTarget("field", first)), at(440, 132));
  snapshot_ = observeNow();
  EXPECT_NE(snapshot_, first);
  EXPECT_EQ(outcome(elementTarget("field", first)),
            "stale-snapshot Observe again before using element references");
  EXPECT_EQ(outcome(elementTarget("field")), at(440, 132));

  session_->cancel(false);
  EXPECT_EQ(outcome(elementTarget("field")), "cancelled Session stopped");
}

TEST_F(ActionTargetTest, ASuccessfulObservationShowsTheSessionInTheOverlay) {
  // Without the overlay's live preview, whose capture would go on in the next test's world.
  run(Json{{"op", "set"}, {"path", "/permissions/screenRecording"}, {"value", "denied"}});
  platform::mainQueue().async([] { platform::RunLoop::main().stop(); });
  platform::RunLoop::main().run();
  EXPECT_EQ(service_->presentation.activeSession(), session_);
}

TEST_F(ActionTargetTest, PointsAreWindowLocalAndInsideTheWindow) {
  const std::string badX = "invalid-request Invalid numeric field: x";
  const std::string keys = "invalid-request Missing or unknown fields";
  struct Case {
    Json target;
    std::string outcome;
  } cases[] = {
      {{{"kind", "point"}, {"x", 0}, {"y", 0}}, at(100, 50)},
      {{{"kind", "point"}, {"x", 999.5}, {"y", 799.5}}, at(1099.5, 849.5)},
      {{{"kind", "point"}, {"x", 1000}, {"y", 10}},
       "invalid-request Point lies outside the bound window"},
      {{{"kind", "point"}, {"x", 10}, {"y", 800}},
       "invalid-request Point lies outside the bound window"},
      {{{"kind", "point"}, {"x", -1}, {"y", 0}}, badX},
      {{{"kind", "point"}, {"x", true}, {"y", 0}}, badX},
      {{{"kind", "point"}, {"x", 100001}, {"y", 0}}, badX},
      {{{"kind", "point"}, {"x", "1"}, {"y", 0}}, badX},
      {{{"kind", "point"}, {"x", -1}, {"y", -1}}, badX},
      {{{"kind", "point"}, {"x", 1}, {"y", nullptr}}, "invalid-request Invalid numeric field: y"},
      {{{"kind", "point"}, {"x", 1}, {"y", 1}, {"z", 1}}, keys},
      {{{"kind", "point"}, {"x", 1}}, keys},
      {{{"kind", "element"}, {"snapshotId", "S"}}, keys},
      {{{"kind", "element"}, {"snapshotId", "S"}, {"elementId", 0}, {"x", 1}}, keys},
      {{{"kind", "Point"}, {"x", 1}, {"y", 1}}, "invalid-request Unknown action target"},
      {{{"kind", " "}, {"x", 1}, {"y", 1}}, "invalid-request Invalid string field: kind"},
      {{{"x", 1}, {"y", 1}}, "invalid-request Invalid string field: kind"},
      {Json::array(), "invalid-request Invalid string field: kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.dump());
    EXPECT_EQ(outcome(c.target), c.outcome);
  }
}

}  // namespace
}  // namespace drevon

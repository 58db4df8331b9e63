#include "platform/accessibility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "platform/dynamic_library.h"
#include "platform/process_manager.h"
#include "platform/process_table.h"
#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;

void load(const Json& scenario) { sim::World::shared().load(scenario); }
void run(const Json& command) { ASSERT_EQ(sim::World::shared().execute(command)["ok"], true); }

AXValue read(const AXElement& element, const char* attribute, AXError expected = kAXErrorSuccess) {
  AXValue value;
  EXPECT_EQ(copyAttributeValue(element, attribute, value), expected) << attribute;
  return value;
}

std::vector<AXElement> elements(const AXValue& value) {
  std::vector<AXElement> found;
  for (const AXValue& item : std::get<AXValue::Array>(value.value)) {
    found.push_back(std::get<AXElement>(item.value));
  }
  return found;
}

TEST(AccessibilityTest, TheDefaultNotesTreeAnswersItsAttributes) {
  load(Json::object());
  const AXElement notes = AXElement::application(4242);
  const std::vector<AXElement> windows = elements(read(notes, kAXWindowsAttribute));
  ASSERT_EQ(windows.size(), 1u);
  const AXElement& todo = windows[0];
  EXPECT_EQ(std::get<std::int64_t>(read(todo, kAXWindowNumberAttribute).value), 77);
  EXPECT_EQ(std::get<std::string>(read(todo, kAXTitleAttribute).value), "Todo");
  EXPECT_EQ(std::get<AXPoint>(read(todo, kAXPositionAttribute).value), (AXPoint{100, 50}));
  EXPECT_EQ(std::get<AXSize>(read(todo, kAXSizeAttribute).value), (AXSize{1000, 800}));
  read(todo, "AXNothing", kAXErrorAttributeUnsupported);

  const std::vector<AXElement> children = elements(read(todo, kAXChildrenAttribute));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(std::get<AXElement>(read(children[1], kAXParentAttribute).value), todo);
  EXPECT_EQ(std::get<AXElement>(read(todo, kAXParentAttribute).value), notes);
  std::vector<std::string> actions;
  EXPECT_EQ(copyActionNames(children[1], actions), kAXErrorSuccess);
  EXPECT_EQ(actions, std::vector<std::string>{"AXPress"});

  std::int64_t count = 0;
  EXPECT_EQ(getAttributeValueCount(todo, kAXChildrenAttribute, count), kAXErrorSuccess);
  EXPECT_EQ(count, 2);
  std::vector<AXValue> tail;
  EXPECT_EQ(copyAttributeValues(todo, kAXChildrenAttribute, 1, 5, tail), kAXErrorSuccess);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(std::get<AXElement>(tail[0].value), children[1]);

  // Elements read twice are equal and hash alike; different ones are not equal.
  const std::unordered_set<AXElement> seen{windows[0],
                                           elements(read(notes, kAXWindowsAttribute))[0]};
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(children[0] == children[1]);

  // The field and Save are enabled; the field is the focused element Notes reports, and
  // "AXFocused" follows wherever the application's focus goes.
  for (const AXElement& child : children)
    EXPECT_TRUE(std::get<bool>(read(child, "AXEnabled").value));
  EXPECT_EQ(std::get<AXElement>(read(notes, kAXFocusedUIElementAttribute).value), children[0]);
  const auto focused = [&] {
    return std::vector<bool>{std::get<bool>(read(todo, "AXFocused").value),
                             std::get<bool>(read(children[0], "AXFocused").value),
                             std::get<bool>(read(children[1], "AXFocused").value)};
  };
  EXPECT_EQ(focused(), (std::vector<bool>{false, true, false}));
  run({{"op", "set"},
       {"path", "/elements/notes/attributes/AXFocusedUIElement"},
       {"value", {{"element", "save"}}}});
  EXPECT_EQ(focused(), (std::vector<bool>{false, false, true}));
  run({{"op", "set"}, {"path", "/elements/todo/attributes"}, {"value", {{"AXFocused", true}}}});
  EXPECT_EQ(focused(), (std::vector<bool>{true, false, true}));
  read(notes, "AXFocused", kAXErrorAttributeUnsupported);
}

TEST(AccessibilityTest, ErrorsAttributesAndSetsFollowTheScenario) {
  load(Json{{"apps",
             {{{"pid", 4242},
               {"ui",
                {{"role", "AXApplication"},
                 {"children",
                  {{{"id", "w"},
                    {"role", "AXWindow"},
                    {"title", "T"},
                    {"windowNumber", 77},
                    {"settable", {"AXTitle"}},
                    {"errors", {{"AXTitle", -25204}}},
                    {"attributes", {{"AXWindowNumber", "seventy-seven"}, {"AXMain", true}}}},
                   {{"id", "x"}, {"role", "AXWindow"}, {"settable", {"AXValue"}}}}}}}}}}});
  const std::vector<AXElement> windows =
      elements(read(AXElement::application(4242), kAXWindowsAttribute));
  ASSERT_EQ(windows.size(), 2u);
  read(windows[0], kAXTitleAttribute, kAXErrorCannotComplete);
  EXPECT_EQ(std::get<std::string>(read(windows[0], kAXWindowNumberAttribute).value),
            "seventy-seven");
  EXPECT_TRUE(std::get<bool>(read(windows[0], "AXMain").value));

  EXPECT_EQ(setAttributeValue(windows[1], kAXValueAttribute, AXValue{std::string("v")}),
            kAXErrorSuccess);
  EXPECT_EQ(std::get<std::string>(read(windows[1], kAXValueAttribute).value), "v");
  EXPECT_EQ(setAttributeValue(windows[1], kAXTitleAttribute, AXValue{std::string("v")}),
            kAXErrorAttributeUnsupported);
}

TEST(AccessibilityTest, WindowsSettableFlagsAndTheRecordOfRangedReadsAndWrites) {
  Json buttons = Json::array();
  for (int i = 0; i < 5000; ++i) buttons.push_back({{"role", "AXButton"}});
  load(Json{{"apps",
             {{{"pid", 4242},
               {"ui",
                {{"id", "app"},
                 {"role", "AXApplication"},
                 {"attributes", {{"AXManualAccessibility", false}}},
                 {"settable", {"AXManualAccessibility"}},
                 {"children",
                  {{{"id", "w"},
                    {"role", "AXWindow"},
                    {"errors", {{"AXValue", -25204}}},
                    {"children",
                     {{{"id", "group"}, {"role", "AXGroup"}, {"children", buttons}}}}}}}}}}}}});
  const AXElement app = AXElement::application(4242);
  const AXElement window = elements(read(app, kAXWindowsAttribute))[0];
  const AXElement group = elements(read(window, kAXChildrenAttribute))[0];
  const std::int64_t since = sim::World::shared().execute({{"op", "log"}})["next"];

  // Every element inside a window names it; the window and the application name none.
  EXPECT_EQ(std::get<AXElement>(read(group, kAXWindowAttribute).value), window);
  read(window, kAXWindowAttribute, kAXErrorAttributeUnsupported);
  read(app, kAXWindowAttribute, kAXErrorAttributeUnsupported);

  std::int64_t count = 0;
  EXPECT_EQ(getAttributeValueCount(group, kAXChildrenAttribute, count), kAXErrorSuccess);
  EXPECT_EQ(count, 5000);
  std::vector<AXValue> first;
  EXPECT_EQ(copyAttributeValues(group, kAXChildrenAttribute, 0, 497, first), kAXErrorSuccess);
  ASSERT_EQ(first.size(), 497u);
  // A button without an id read twice is the same element.
  std::vector<AXValue> again;
  EXPECT_EQ(copyAttributeValues(group, kAXChildrenAttribute, 496, 1, again), kAXErrorSuccess);
  EXPECT_EQ(std::get<AXElement>(again.at(0).value), std::get<AXElement>(first[496].value));

  bool settable = true;
  EXPECT_EQ(isAttributeSettable(group, kAXValueAttribute, settable), kAXErrorSuccess);
  EXPECT_FALSE(settable);
  EXPECT_EQ(isAttributeSettable(window, kAXValueAttribute, settable), kAXErrorCannotComplete);
  EXPECT_EQ(isAttributeSettable(app, kAXManualAccessibilityAttribute, settable), kAXErrorSuccess);
  EXPECT_TRUE(settable);
  EXPECT_EQ(setAttributeValue(app, kAXManualAccessibilityAttribute, AXValue{true}),
            kAXErrorSuccess);
  EXPECT_TRUE(std::get<bool>(read(app, kAXManualAccessibilityAttribute).value));

  Json ranged = Json::array();
  Json written;
  Json log = sim::World::shared().execute({{"op", "log"}, {"since", since}});
  for (Json& entry : log["entries"]) {
    if (entry["call"] == "getAttributeValueCount" || entry["call"] == "copyAttributeValues") {
      entry.erase("seq");
      ranged.push_back(entry);
    }
    if (entry["call"] == "setAttributeValue") written = entry;
  }
  EXPECT_EQ(ranged, Json::parse(R"([
    {"call": "getAttributeValueCount", "pid": 4242, "element": "group", "attribute": "AXChildren",
     "count": 5000, "error": 0},
    {"call": "copyAttributeValues", "pid": 4242, "element": "group", "attribute": "AXChildren",
     "index": 0, "maxValues": 497, "count": 497, "error": 0},
    {"call": "copyAttributeValues", "pid": 4242, "element": "group", "attribute": "AXChildren",
     "index": 496, "maxValues": 1, "count": 1, "error": 0}])"));
  EXPECT_EQ(written["element"], "app");
  EXPECT_EQ(written["attribute"], "AXManualAccessibility");
  EXPECT_EQ(written["value"], true);
}

TEST(AccessibilityTest, ClosedWindowsReplacedProcessesAndMissingTrust) {
  load(Json::object());
  const AXElement notes = AXElement::application(4242);
  const AXElement todo = elements(read(notes, kAXWindowsAttribute))[0];
  run({{"op", "closeWindow"}, {"id", 77}});
  read(todo, kAXTitleAttribute, kAXErrorInvalidUIElement);
  EXPECT_TRUE(elements(read(notes, kAXWindowsAttribute)).empty());

  load(Json::object());
  const AXElement field =
      elements(read(elements(read(notes, kAXWindowsAttribute))[0], kAXChildrenAttribute))[0];
  run({{"op", "replaceProcess"}, {"pid", 4242}});
  read(field, kAXValueAttribute, kAXErrorInvalidUIElement);  // the new process is another app
  read(notes, kAXWindowsAttribute);                          // the pid's element reaches it

  run({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "denied"}});
  read(notes, kAXWindowsAttribute, kAXErrorAPIDisabled);
  read(AXElement::application(5151), kAXWindowsAttribute, kAXErrorAPIDisabled);
  run({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "granted"}});
  read(AXElement::application(5151), kAXWindowsAttribute, kAXErrorCannotComplete);
}

TEST(FrontProcessTest, TheFunctionsAnswerTheForegroundUnlessMissingOrFailing) {
  load(Json::object());
  void* services = openLibrary(kHIServicesLibraryPath);
  ASSERT_NE(services, nullptr);
  auto front = reinterpret_cast<GetFrontProcessFunction>(findSymbol(services, "GetFrontProcess"));
  auto pidOf = reinterpret_cast<GetProcessPIDFunction>(findSymbol(services, "GetProcessPID"));
  ASSERT_TRUE(front && pidOf);
  EXPECT_EQ(findSymbol(services, "GetNothing"), nullptr);
  EXPECT_EQ(openLibrary("/no/such/library"), nullptr);

  ProcessSerialNumber psn;
  pid_t pid = 0;
  ASSERT_EQ(front(&psn), 0);
  ASSERT_EQ(pidOf(&psn, &pid), 0);
  EXPECT_EQ(pid, 4343);
  run({{"op", "replaceProcess"}, {"pid", 4343}});
  EXPECT_EQ(pidOf(&psn, &pid), -600);  // that process is gone
  run({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 0}});
  EXPECT_EQ(front(&psn), -600);

  load(Json{{"failingFunctions", {{"GetProcessPID", -50}}}});
  ASSERT_EQ(front(&psn), 0);
  EXPECT_EQ(pidOf(&psn, &pid), -50);

  load(Json{{"missingFunctions", {"GetProcessPID"}}});
  EXPECT_EQ(findSymbol(services, "GetProcessPID"), nullptr);
  EXPECT_NE(findSymbol(services, "GetFrontProcess"), nullptr);
}

TEST(SignalZeroTest, ProbesTheDesktopsProcesses) {
  load(Json{{"processes", {{{"pid", 4242}}, {{"pid", 4343}, {"uid", ::geteuid() + 1}}}}});
  EXPECT_EQ(signalZero(4242), 0);
  EXPECT_EQ(signalZero(::getpid()), 0);
  errno = 0;
  EXPECT_EQ(signalZero(5151), -1);
  EXPECT_EQ(errno, ESRCH);
  if (::geteuid() != 0) {
    EXPECT_EQ(signalZero(4343), -1);
    EXPECT_EQ(errno, EPERM);
  }
}

TEST(KeyFocusTest, TheCoreGraphicsCallsAnswerTheKeyFocusOwner) {
  load(Json::object());
  void* graphics = openLibrary(kCoreGraphicsLibraryPath);
  ASSERT_NE(graphics, nullptr);
  auto read = reinterpret_cast<CPSGetKeyFocusProcessFunction>(
      findSymbol(graphics, "CPSGetKeyFocusProcess"));
  auto release = reinterpret_cast<CPSReleaseKeyFocusWithIDFunction>(
      findSymbol(graphics, "CPSReleaseKeyFocusWithID"));
  auto pidOf = reinterpret_cast<GetProcessPIDFunction>(
      findSymbol(openLibrary(kHIServicesLibraryPath), "GetProcessPID"));
  ASSERT_TRUE(read && release && pidOf);
  ProcessSerialNumber psn;
  pid_t pid = 0;
  ASSERT_EQ(read(&psn), 0);
  ASSERT_EQ(pidOf(&psn, &pid), 0);
  EXPECT_EQ(pid, 4343);
  run({{"op", "set"}, {"path", "/foreground/keyFocusPid"}, {"value", 4242}});
  ASSERT_EQ(read(&psn), 0);
  ASSERT_EQ(pidOf(&psn, &pid), 0);
  EXPECT_EQ(pid, 4242);
  run({{"op", "set"}, {"path", "/foreground/keyFocusPid"}, {"value", 0}});
  EXPECT_EQ(read(&psn), -600);
  EXPECT_EQ(release(7), 0);

  load(Json{{"failingFunctions", {{"CPSReleaseKeyFocusWithID", -50}}}});
  EXPECT_EQ(release(7), -50);
  load(Json{{"missingFunctions", {"CPSGetKeyFocusProcess"}}});
  EXPECT_EQ(findSymbol(graphics, "CPSGetKeyFocusProcess"), nullptr);
}

TEST(PerformActionTest, AnOfferedActionRunsItsReactionOthersAnswerTheirError) {
  load(Json::parse(R"({"apps": [{"pid": 4242, "ui": {"id": "notes", "children": [
    {"id": "w", "role": "AXWindow", "windowNumber": 77, "children": [
      {"id": "field", "role": "AXTextField", "value": "hello"},
      {"id": "save", "role": "AXButton", "actions": ["AXPress", "AXCancel"],
       "errors": {"AXCancel": -25204},
       "reactions": {"AXPress": [{"op": "set", "path": "/elements/field/value", "value": "saved"},
                                 {"op": "set", "path": "/foreground/pid", "value": 4242}]}}]}]}}]})"));
  const AXElement window = elements(read(AXElement::application(4242), kAXWindowsAttribute))[0];
  const std::vector<AXElement> children = elements(read(window, kAXChildrenAttribute));
  const AXElement& field = children[0];
  const AXElement& save = children[1];
  EXPECT_EQ(performAction(save, "AXShowMenu"), kAXErrorActionUnsupported);
  EXPECT_EQ(performAction(save, "AXCancel"), kAXErrorCannotComplete);
  EXPECT_EQ(performAction(field, "AXPress"), kAXErrorActionUnsupported);
  EXPECT_EQ(std::get<std::string>(read(field, kAXValueAttribute).value), "hello");
  EXPECT_EQ(performAction(save, "AXPress"), kAXErrorSuccess);
  EXPECT_EQ(std::get<std::string>(read(field, kAXValueAttribute).value), "saved");
  EXPECT_EQ(sim::World::shared().dump()["foreground"]["pid"], 4242);

  const Json log = sim::World::shared().execute({{"op", "log"}})["entries"];
  Json pressed;
  for (const Json& entry : log) {
    if (entry["call"] == "performAction") pressed = entry;
  }
  EXPECT_EQ(pressed.value("element", ""), "save");
  EXPECT_EQ(pressed.value("action", ""), "AXPress");
  EXPECT_EQ(pressed.value("error", -1), 0);

  run({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "denied"}});
  EXPECT_EQ(performAction(save, "AXPress"), kAXErrorAPIDisabled);
  run({{"op", "closeWindow"}, {"id", 77}});
  run({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "granted"}});
  EXPECT_EQ(performAction(save, "AXPress"), kAXErrorInvalidUIElement);
}

TEST(PerformActionTest, AReactionIsCheckedWithTheScenario) {
  const Json bad = Json::parse(R"({"apps": [{"pid": 4242, "ui": {"children": [
    {"id": "save", "reactions": {"AXPress": [{"op": "dump"}]}}]}}]})");
  try {
    sim::World::shared().load(bad);
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "/apps/0/ui/children/0/reactions/AXPress/0: dump: not allowed in a hook");
  }
}

}  // namespace
}  // namespace platform

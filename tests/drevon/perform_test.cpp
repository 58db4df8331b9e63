// Actions end to end: the validation of "session.perform" in its step order, the accessibility
// routes with their effects on the desktop, the element references each outcome keeps or drops,
// the keyboard protection's events around the acknowledgement, and the human-control verdicts
// driven by human input on the desktop.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/session_actor.h"

namespace drevon_e2e {
namespace {

constexpr std::string_view kAcknowledgement =
    R"({"acknowledgement":"dispatched","effect":"unverified","message":"Dispatch acknowledged; observe the target to verify its effect"})";
constexpr std::string_view kProtectionActive =
    R"({"event":{"state":"active","type":"input-protection"}})";
constexpr std::string_view kProtectionSafe =
    R"({"event":{"state":"safe","type":"input-protection"}})";

// The default desktop with keys of the Save button replaced, and more applications besides.
Json desktop(const Json& save, const Json& moreApps = Json::array()) {
  Json button{{"id", "save"},
              {"role", "AXButton"},
              {"title", "Save"},
              {"frame", {{"x", 960}, {"y", 790}, {"width", 100}, {"height", 32}}},
              {"actions", {"AXPress"}}};
  button.update(save);
  const Json field{{"id", "field"},
                   {"role", "AXTextField"},
                   {"value", "hello"},
                   {"frame", {{"x", 140}, {"y", 120}, {"width", 600}, {"height", 24}}},
                   {"settable", {"AXValue"}}};
  const Json window{{"id", "todo"},
                    {"role", "AXWindow"},
                    {"title", "Todo"},
                    {"windowNumber", 77},
                    {"frame", {{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}}},
                    {"children", {field, button}}};
  Json apps{{{"pid", 4242},
             {"bundleId", "com.example.notes"},
             {"name", "Notes"},
             {"bundlePath", "/Applications/Notes.app"},
             {"ui", {{"id", "notes"}, {"role", "AXApplication"}, {"children", {window}}}}},
            {{"pid", 4343},
             {"bundleId", "com.example.browser"},
             {"name", "Browser"},
             {"bundlePath", "/Applications/Browser.app"}}};
  for (const Json& app : moreApps) apps.push_back(app);
  return Json{{"apps", apps}};
}

class Actor : public SessionActor {
 public:
  using SessionActor::SessionActor;

  // True when the snapshot's references still name their elements: an action on one gets past
  // resolution (here refused later, by its unknown action name).
  bool referencesUsable() {
    const std::string line =
        perform(Json{{"type", "performAction"}, {"target", element("AXButton")}, {"action", "x"}});
    return line != refusal("stale-snapshot", "Observe again before using element references");
  }
};

TEST(PerformTest, RefusesEachMalformedActionAtItsStep) {
  Actor actor;
  const Json save = actor.element("AXButton");
  struct Case {
    Json action;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Json{{"target", save}}, "invalid-request", "Invalid string field: type"},
      {Json{{"type", ""}, {"target", save}}, "invalid-request", "Invalid string field: type"},
      {Json{{"type", "Click"}, {"target", save}}, "invalid-request", "Unknown action type"},
      // The type is judged before any other key.
      {Json{{"type", "tap"}, {"target", save}, {"bogus", 1}}, "invalid-request",
       "Unknown action type"},
      {Json{{"type", "click"}, {"target", save}, {"bogus", 1}}, "invalid-request",
       "Missing or unknown fields"},
      {Json{{"type", "click"}}, "invalid-request", "Missing or unknown fields"},
      {Json{{"type", "drag"}, {"target", save}}, "invalid-request", "Missing or unknown fields"},
      {Json{{"type", "drag"}, {"from", save}, {"target", save}}, "invalid-request",
       "Missing or unknown fields"},
      // Presence only: a null target passes the key check and fails as an object.
      {Json{{"type", "click"}, {"target", nullptr}}, "invalid-request",
       "Invalid object field: target"},
      {Json{{"type", "scroll"}, {"target", {{"kind", "point"}, {"x", 5000}, {"y", 1}}}},
       "invalid-request", "Point lies outside the bound window"},
      {Json{{"type", "click"},
            {"target",
             {{"kind", "element"}, {"snapshotId", "other"}, {"elementId", save["elementId"]}}}},
       "stale-snapshot", "Observe again before using element references"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(actor.perform(c.action), actor.refusal(c.code, c.message)) << c.action.dump();
  }
  // Refusals up to resolution leave the references usable.
  EXPECT_TRUE(actor.referencesUsable());
}

TEST(PerformTest, WithoutAccessibilityTrustNothingIsRead) {
  Actor actor;
  actor.drevon.control(
      Json{{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "denied"}});
  EXPECT_EQ(actor.perform(Json{{"type", "tap"}}),
            actor.refusal("permission-denied", "Accessibility permission is required"));
}

TEST(PerformTest, AClickOnAnElementIsOnePressInsideTheProtection) {
  Actor actor;
  const std::int64_t since = actor.drevon.logSize();
  actor.send(Json{{"type", "click"}, {"target", actor.element("AXButton")}});
  EXPECT_EQ(actor.drevon.readLine().value_or(""), kProtectionActive);
  EXPECT_EQ(actor.drevon.readLine().value_or(""), kProtectionSafe);
  EXPECT_EQ(actor.drevon.readLine().value_or(""),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> presses = calls(actor.drevon, "performAction", since);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].value("element", ""), "save");
  EXPECT_EQ(presses[0].value("action", ""), "AXPress");
  EXPECT_EQ(presses[0].value("error", -1), 0);
  // Every action that reached the protection drops the references.
  EXPECT_FALSE(actor.referencesUsable());
}

TEST(PerformTest, SetValueWritesTheValueTheNextObservationShows) {
  Actor actor;
  for (const char* value : {"", "written"}) {
    actor.observe();
    EXPECT_EQ(
        actor.perform(
            Json{{"type", "setValue"}, {"target", actor.element("AXTextField")}, {"value", value}}),
        resultReply("p", "session.perform", kAcknowledgement));
    actor.observe();
    EXPECT_EQ(actor.valueOf("AXTextField"), value);
  }
}

TEST(PerformTest, APressRunsTheElementsReaction) {
  const Json scenario = desktop(Json{
      {"actions", {"AXPress", "AXShowMenu"}},
      {"reactions",
       {{"AXPress", {{{"op", "set"}, {"path", "/elements/field/value"}, {"value", "saved"}}}}}}});
  Actor actor(scenario);
  EXPECT_EQ(actor.perform(Json{{"type", "performAction"},
                               {"target", actor.element("AXButton")},
                               {"action", "showMenu"}}),
            resultReply("p", "session.perform", kAcknowledgement));
  actor.observe();
  EXPECT_EQ(actor.valueOf("AXTextField"), "hello");
  EXPECT_EQ(actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
            resultReply("p", "session.perform", kAcknowledgement));
  actor.observe();
  EXPECT_EQ(actor.valueOf("AXTextField"), "saved");
}

// Refusals past the sample: the protection ran, so the references are gone.
TEST(PerformTest, RefusesWhatTheRouteCannotDoAndDropsTheReferences) {
  const std::string nativeOff =
      "Process-directed input is disabled until the controlled fixture verifies background "
      "effects";
  struct Case {
    const char* name;
    std::function<Json(const Actor&)> action;
    std::string code;
    std::string message;
  };
  const Json point{{"kind", "point"}, {"x", 10}, {"y", 10}};
  const std::vector<Case> cases = {
      {"an action name in the wrong case",
       [](const Actor& a) {
         return Json{
             {"type", "performAction"}, {"target", a.element("AXButton")}, {"action", "Press"}};
       },
       "unsupported", "AX action is unavailable without foreground takeover"},
      {"an action the element does not offer",
       [](const Actor& a) {
         return Json{
             {"type", "performAction"}, {"target", a.element("AXButton")}, {"action", "pick"}};
       },
       "unsupported", "AX action is unavailable without foreground takeover"},
      {"a click on an element without the press",
       [](const Actor& a) {
         return Json{{"type", "click"}, {"target", a.element("AXTextField")}};
       },
       "unsupported", "AX action is unavailable without foreground takeover"},
      {"a click with a count is native",
       [](const Actor& a) {
         return Json{{"type", "click"}, {"target", a.element("AXButton")}, {"count", 1}};
       },
       "unsupported", nativeOff},
      {"a click on a point is native",
       [point](const Actor&) {
         return Json{{"type", "click"}, {"target", point}};
       },
       "unsupported", nativeOff},
      {"setValue on a point",
       [point](const Actor&) {
         return Json{{"type", "setValue"}, {"target", point}, {"value", "x"}};
       },
       "invalid-request", "setValue requires an element"},
      {"setValue on an element that cannot take a value",
       [](const Actor& a) {
         return Json{{"type", "setValue"}, {"target", a.element("AXButton")}, {"value", "x"}};
       },
       "unsupported", "Element does not support setting its value"},
      {"setValue without a value",
       [](const Actor& a) {
         return Json{{"type", "setValue"}, {"target", a.element("AXTextField")}};
       },
       "invalid-request", "Invalid string field: value"},
      {"performAction on a point",
       [point](const Actor&) {
         return Json{{"type", "performAction"}, {"target", point}, {"action", "press"}};
       },
       "invalid-request", "AX action requires an element"},
      {"a paste while native input is off",
       [](const Actor& a) {
         return Json{{"type", "paste"},
                     {"target", a.element("AXTextField")},
                     {"text", "x"},
                     {"format", "text"}};
       },
       "unsupported", "Background paste is disabled until controlled native input acceptance"},
  };
  Actor actor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actor.observe();
    EXPECT_EQ(actor.perform(c.action(actor)), actor.refusal(c.code, c.message));
    EXPECT_FALSE(actor.referencesUsable());
  }
}

Json setCommand(const char* path, const Json& value) {
  return Json{{"op", "set"}, {"path", path}, {"value", value}};
}

// The Notes field, enabled, as the application's own focused element: where keys and pastes
// may go.
void focusTheField(Actor& actor) {
  actor.drevon.control(
      setCommand("/elements/notes/attributes", {{"AXFocusedUIElement", {{"element", "field"}}}}));
  actor.drevon.control(setCommand("/elements/field/attributes", {{"AXEnabled", true}}));
}

// Each refusal of the paste's preparation in its order; every one drops the references.
TEST(PerformTest, WithNativeInputOnAPasteIsPreparedStepByStep) {
  Actor actor(std::nullopt, {{"DREVON_EXPERIMENTAL_INPUT", "1"},
                             {"DREVON_MARKDOWN_LIBRARY", "/nonexistent/libcmark-gfm.so"}});
  const Json point{{"kind", "point"}, {"x", 10}, {"y", 10}};
  EXPECT_EQ(
      actor.perform(Json{{"type", "paste"}, {"target", point}, {"text", "x"}, {"format", "text"}}),
      actor.refusal("invalid-request", "Paste requires a fresh editable element reference"));
  actor.observe();
  // The keyboard target is proved before the content is read: Notes names no focused element.
  actor.drevon.control(setCommand("/elements/notes/attributes", Json::object()));
  EXPECT_EQ(actor.perform(Json{{"type", "paste"}, {"target", actor.element("AXTextField")}}),
            actor.refusal("unsupported",
                          "Keyboard target is no longer a permitted app-local focused element in "
                          "the bound window"));
  focusTheField(actor);
  actor.observe();
  EXPECT_EQ(actor.perform(Json{{"type", "paste"},
                               {"target", actor.element("AXTextField")},
                               {"text", "*x*"},
                               {"format", "md"}}),
            actor.refusal("unsupported", "The local rich-paste renderer is unavailable"));
  actor.observe();
  const Json field = actor.element("AXTextField");
  // A paste is prepared first: its content is checked before the route.
  EXPECT_EQ(actor.perform(Json{{"type", "paste"}, {"target", field}, {"text", "x"}}),
            actor.refusal("invalid-request", "Invalid or excessive paste content or format"));
  EXPECT_FALSE(actor.referencesUsable());
  // A user's clipboard beyond the backup's bounds: nothing is written.
  actor.drevon.control(
      setCommand("/pasteboard/items", Json(std::vector<Json>(17, Json{{"a", "b"}}))));
  actor.observe();
  EXPECT_EQ(actor.perform(Json{{"type", "paste"},
                               {"target", actor.element("AXTextField")},
                               {"text", "x"},
                               {"format", "text"}}),
            actor.refusal("unsupported",
                          "Clipboard snapshot exceeds the supported item, type or retained-byte "
                          "bounds."));
  EXPECT_FALSE(actor.referencesUsable());
  EXPECT_TRUE(calls(actor.drevon, "prepareForNewContents", 0).empty());
  actor.drevon.control(
      setCommand("/pasteboard/items", Json::parse(R"([{"public.utf8-plain-text":"hello"}])")));
  // Prepared, but the field does not hold its own focus: the transaction is never installed.
  actor.drevon.control(setCommand("/elements/field/attributes/AXFocused", false));
  actor.observe();
  EXPECT_EQ(actor.perform(Json{{"type", "paste"},
                               {"target", actor.element("AXTextField")},
                               {"text", "x"},
                               {"format", "text"}}),
            actor.refusal("unsupported", "Paste target lost app-local focus"));
  EXPECT_TRUE(calls(actor.drevon, "prepareForNewContents", 0).empty());
  EXPECT_EQ(actor.drevon.dump()["pasteboard"]["items"],
            Json::parse(R"([{"public.utf8-plain-text":"hello"}])"));
}

TEST(PerformTest, AnElementThatRejectsTheDispatchIsNotRetried) {
  Actor actor;
  actor.drevon.hook(
      Json{{"call", "performAction"}},
      Json::array({Json{
          {"op", "set"}, {"path", "/elements/save/errors"}, {"value", {{"AXPress", -25204}}}}}));
  const std::int64_t since = actor.drevon.logSize();
  EXPECT_EQ(actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
            actor.refusal("unsupported", "Target rejected AX action dispatch"));
  EXPECT_EQ(calls(actor.drevon, "performAction", since).size(), 1u);

  actor.observe();
  actor.drevon.hook(
      Json{{"call", "setAttributeValue"}},
      Json::array(
          {Json{{"op", "set"}, {"path", "/elements/field/settable"}, {"value", Json::array()}}}));
  EXPECT_EQ(actor.perform(Json{
                {"type", "setValue"}, {"target", actor.element("AXTextField")}, {"value", "x"}}),
            actor.refusal("unsupported", "Target rejected AX value dispatch"));
}

Json withMail() {
  return desktop(Json::object(), {{{"pid", 4444},
                                   {"bundleId", "com.example.mail"},
                                   {"name", "Mail"},
                                   {"bundlePath", "/Applications/Mail.app"}}});
}

// The human takes control while the press goes out: what the desktop does at that moment, and
// how the action ends.
TEST(PerformTest, AHumanTakingControlDuringTheActionStopsTheSession) {
  const Json jump = setCommand("/pointer", {{"x", 20}, {"y", 30}});
  const Json humanMove{{"op", "human"}, {"type", "mouseMoved"}, {"x", 20}, {"y", 30}};
  const Json toMail = setCommand("/foreground", {{"pid", 4444}, {"keyFocusPid", 4444}});
  const Json keyInMail{{"op", "human"}, {"type", "keyDown"}, {"keyCode", 0}, {"pid", 4444}};
  struct Case {
    const char* name;
    Json then;
    std::optional<std::string> message;  // none: acknowledged
  };
  const std::vector<Case> cases = {
      {"the target became the foreground", Json::array({setCommand("/foreground/pid", 4242)}),
       "Target became the human foreground app; computer input stopped"},
      {"a cursor jump without HID movement", Json::array({jump}),
       "Cursor change could not be attributed to verified HID movement; computer input stopped"},
      {"the same jump by a human move", Json::array({humanMove}), std::nullopt},
      {"a foreground change without new input", Json::array({toMail}),
       "Foreground changed without new HID input; computer input stopped"},
      // The guard lets it pass; the victim no longer owning the keyboard stops it.
      {"a foreground change with new input", Json::array({toMail, keyInMail}),
       "Keyboard protection lost verified ownership; computer input stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actor actor(withMail());
    actor.drevon.hook(Json{{"call", "performAction"}}, c.then);
    const std::string line =
        actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}});
    if (!c.message) {
      EXPECT_EQ(line, resultReply("p", "session.perform", kAcknowledgement));
      EXPECT_EQ(actor.events, (std::vector<std::string>{std::string(kProtectionActive),
                                                        std::string(kProtectionSafe)}));
      continue;
    }
    EXPECT_EQ(line, actor.refusal("unsupported", *c.message));
    EXPECT_EQ(actor.events,
              (std::vector<std::string>{
                  std::string(kProtectionActive),
                  "{\"event\":{\"sessionId\":\"" + actor.session + "\",\"type\":\"stopped\"}}",
                  std::string(kProtectionSafe)}));
  }
}

TEST(PerformTest, AHumanInControlBeforeTheActionLeavesTheSessionOpen) {
  Actor actor;
  // The pointer unreadable: no sample at all.
  actor.drevon.control(setCommand("/input/failingCreation", {{"empty", true}}));
  EXPECT_EQ(
      actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
      actor.refusal("unsupported", "Human-control state is unavailable; computer input stopped"));
  EXPECT_TRUE(actor.events.empty());
  EXPECT_TRUE(actor.referencesUsable());
  // Counters that move while every sample is read.
  actor.drevon.control(setCommand("/input/failingCreation", Json::object()));
  actor.drevon.hook(Json{{"call", "createEvent"}, {"nth", 1}},
                    Json::array({Json{{"op", "human"}, {"type", "mouseMoved"}}}));
  for (int nth = 2; nth <= 4; ++nth) {
    actor.drevon.hook(Json{{"call", "createEvent"}, {"nth", nth}},
                      Json::array({Json{{"op", "human"}, {"type", "mouseMoved"}}}));
  }
  EXPECT_EQ(
      actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
      actor.refusal("unsupported",
                    "Could not obtain a stable human-control sample; computer input stopped"));
  EXPECT_TRUE(actor.referencesUsable());
}

TEST(PerformTest, AStopWhileThePressIsOutEndsTheSettle) {
  Actor actor;
  actor.drevon.hook(Json{{"call", "performAction"}}, Json::array(), 5);
  actor.send(Json{{"type", "click"}, {"target", actor.element("AXButton")}});
  ASSERT_TRUE(
      actor.drevon.waitForLog([](const Json& e) { return e.value("call", "") == "hook"; }, 0));
  actor.drevon.writeLine(request("s", "t", Json{{"method", "stop"}, {"sessionId", actor.session}}));
  ASSERT_EQ(actor.reply(),
            resultReply("s", "stop", "{\"stoppedSessionIds\":[\"" + actor.session + "\"]}"));
  actor.drevon.advance(5);
  EXPECT_EQ(actor.reply(), actor.refusal("cancelled", "Session stopped"));
  EXPECT_EQ(actor.events.back(), kProtectionSafe);
}

TEST(PerformTest, ADisabledPointerTapStopsTheSession) {
  Actor actor;
  actor.drevon.hook(Json{{"call", "performAction"}}, Json::array(), 5);
  actor.send(Json{{"type", "click"}, {"target", actor.element("AXButton")}});
  ASSERT_TRUE(
      actor.drevon.waitForLog([](const Json& e) { return e.value("call", "") == "hook"; }, 0));
  // The pointer monitor's tap is the one listening to the session.
  std::int64_t pointerTap = 0;
  const Json world = actor.drevon.dump();
  for (const Json& tap : world["eventTaps"]["taps"]) {
    if (tap["options"] == "listenOnly" && tap["location"] == "session" &&
        tap["invalidated"] == false) {
      pointerTap = tap["id"].get<std::int64_t>();
    }
  }
  ASSERT_NE(pointerTap, 0);
  EXPECT_TRUE(
      actor.drevon
          .control(Json{{"op", "disableEventTaps"}, {"reason", "userInput"}, {"tap", pointerTap}})
          .value("ok", false));
  const std::string stopped =
      "{\"event\":{\"sessionId\":\"" + actor.session + "\",\"type\":\"stopped\"}}";
  EXPECT_EQ(actor.drevon.readLine().value_or(""), kProtectionActive);
  EXPECT_EQ(actor.drevon.readLine().value_or(""), stopped);
  actor.drevon.advance(5);
  EXPECT_EQ(actor.reply(), actor.refusal("cancelled", "Session stopped"));
  EXPECT_EQ(actor.events, std::vector<std::string>{std::string(kProtectionSafe)});
}

// A press after which the target keeps the key focus: the clean-up is unsafe and the
// protection is retained.
void retainAfterAPress(Actor& actor) {
  actor.drevon.hook(Json{{"call", "performAction"}},
                    Json::array({setCommand("/foreground/keyFocusPid", 4242)}));
  EXPECT_EQ(actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
            actor.refusal("unsupported",
                          "Keyboard protection retained after unsafe cleanup; target quarantined"));
}

TEST(PerformTest, AnUnsafeCleanupQuarantinesTheTargetForTheNextOpen) {
  Actor actor;
  retainAfterAPress(actor);
  // Still protected: no "safe".
  EXPECT_EQ(actor.events.front(), kProtectionActive);
  EXPECT_EQ(std::count(actor.events.begin(), actor.events.end(), std::string(kProtectionSafe)), 0);
  // A target found locally inactive would be clean again.
  actor.drevon.control(setCommand("/apps/4242/localFocus/frontmost", true));
  actor.drevon.writeLine(
      request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
  EXPECT_EQ(actor.reply(),
            errorReply("open", "session.open", "unsupported",
                       "Process is quarantined after temporary focus cleanup failed"));
}

TEST(PerformTest, TheEndWaitsUntilARetainedProtectionIsSafe) {
  Actor actor;
  retainAfterAPress(actor);
  // End of input: the program waits; its "safe" below, written only once the key focus is
  // back, shows it had not ended.
  actor.drevon.closeStdin();
  // The key focus back with the victim: the next look finds it safe, and the program may end
  // before the advance that hastens that look is answered.
  actor.drevon.control(setCommand("/foreground/keyFocusPid", 4343));
  actor.drevon.advanceUnlessEnded(0.05);
  EXPECT_EQ(actor.drevon.readLine().value_or(""), kProtectionSafe);
  const std::optional<int> status = actor.drevon.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST(PerformTest, NoProtectionStartsWithoutAProvableVictimOrItsTaps) {
  const std::string unprovable =
      "Background keyboard ownership is unavailable or belongs to the target; hosted focus "
      "aliases are unsupported";
  struct Case {
    const char* name;
    Json scenario;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no key-focus call", Json{{"missingFunctions", {"CPSGetKeyFocusProcess"}}}, unprovable},
      {"no key-focus release", Json{{"missingFunctions", {"CPSReleaseKeyFocusWithID"}}},
       unprovable},
      {"the target holds the key focus",
       Json{{"foreground", {{"pid", 4343}, {"keyFocusPid", 4242}}}}, unprovable},
      {"no taps", Json{{"eventTaps", {{"creationFails", true}}}},
       "Required computer-control protection taps are unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actor actor(c.scenario);
    EXPECT_EQ(actor.perform(Json{{"type", "click"}, {"target", actor.element("AXButton")}}),
              actor.refusal("unsupported", c.message));
    EXPECT_TRUE(actor.events.empty());
    EXPECT_FALSE(actor.referencesUsable());
  }
}

TEST(PerformTest, AWindowThatMovesWhileThePasteIsPreparedEndsIt) {
  Actor actor(std::nullopt, {{"DREVON_EXPERIMENTAL_INPUT", "1"}});
  focusTheField(actor);
  actor.drevon.hook(Json{{"call", "pasteboardItems"}},
                    Json::array({setCommand("/windows/77/bounds/x", 150)}));
  EXPECT_EQ(actor.perform(Json{{"type", "paste"},
                               {"target", actor.element("AXTextField")},
                               {"text", "x"},
                               {"format", "text"}}),
            actor.refusal("target-unavailable", "Window moved or resized during the operation"));
  EXPECT_TRUE(actor.events.empty());
  EXPECT_EQ(actor.drevon.dump()["pasteboard"]["items"],
            Json::parse(R"([{"public.utf8-plain-text":"hello"}])"));
  EXPECT_FALSE(actor.referencesUsable());
}

}  // namespace
}  // namespace drevon_e2e

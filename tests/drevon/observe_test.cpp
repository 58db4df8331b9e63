// Observation end to end: the snapshot of the bound window, its limits in count, depth and time,
// secure content, the element fields, the application's manual accessibility and the failures
// that leave the target untouched.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const Json kNotesTarget{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
const Json kWindowFrame{{"x", 100}, {"y", 50}, {"width", 1000}, {"height", 800}};
// The application's keys of one whose manual accessibility is off and can be turned on.
const Json kManualAccessibilityOff{{"attributes", {{"AXManualAccessibility", false}}},
                                   {"settable", {"AXManualAccessibility"}}};

// The default scenario with the Notes application's tree replaced: the application element
// (with extra keys) holding the window "todo" (77) with the given children.
Json notesWith(const Json& children, const Json& application = Json::object()) {
  Json ui{{"id", "notes"},
          {"role", "AXApplication"},
          {"children",
           {{{"id", "todo"},
             {"role", "AXWindow"},
             {"title", "Todo"},
             {"windowNumber", 77},
             {"frame", kWindowFrame},
             {"children", children}}}}};
  ui.update(application);
  return Json{{"apps",
               {{{"pid", 4242},
                 {"bundleId", "com.example.notes"},
                 {"name", "Notes"},
                 {"bundlePath", "/Applications/Notes.app"},
                 {"ui", ui}},
                {{"pid", 4343},
                 {"bundleId", "com.example.browser"},
                 {"name", "Browser"},
                 {"bundlePath", "/Applications/Browser.app"}}}}};
}

// The value with its object keys in no particular order, for comparisons.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

class Observer {
 public:
  explicit Observer(std::optional<Json> scenario = std::nullopt)
      : drevon(harness::ProgramOptions{.scenario = std::move(scenario)}) {
    drevon.writeLine(
        request("open", "t", Json{{"method", "session.open"}, {"target", kNotesTarget}}));
    const Json reply = Json::parse(drevon.readLine().value_or(""), nullptr, false);
    session = reply.is_object() ? reply["response"]["result"].value("sessionId", "") : "";
    EXPECT_FALSE(session.empty()) << reply.dump();
  }

  // Sends an observation with the extra request keys.
  void send(const Json& extra = Json::object()) {
    Json body{{"method", "session.observe"}, {"sessionId", session}};
    body.update(extra);
    drevon.writeLine(request("o", "t", body));
  }

  // The raw reply line of an observation. A walk of 500 elements under a sanitizer on a busy
  // machine takes seconds of real time; only a hung program waits out this bound.
  std::string line(const Json& extra = Json::object()) {
    send(extra);
    return drevon.readLine(60).value_or("");
  }

  // The result of an observation; a refusal fails the test and gives null.
  Json result(const Json& extra = Json::object()) {
    const std::string reply = line(extra);
    const Json parsed = Json::parse(reply, nullptr, false);
    const Json* result = parsed.is_object() ? &parsed["response"]["result"] : nullptr;
    EXPECT_TRUE(result && result->is_object()) << reply;
    return result && result->is_object() ? *result : Json();
  }

  std::string refusal(const Json& extra = Json::object()) {
    const Json parsed = Json::parse(line(extra), nullptr, false);
    const Json& error = parsed["response"]["error"];
    if (!error.is_object()) return "no refusal: " + parsed.dump();
    return error.value("code", "") + " " + error.value("message", "");
  }

  // Sends an observation that the first call matching when holds for 5 simulated seconds, stops
  // the thread while it is held, checks the stop's event and reply, and releases it.
  void stopWhileHeld(const Json& when) {
    const std::int64_t since = drevon.logSize();
    const std::int64_t hook = drevon.hook(when, Json::array(), 5);
    send();
    ASSERT_TRUE(
        drevon
            .waitForLog(
                [&](const Json& entry) { return entry["call"] == "hook" && entry["hook"] == hook; },
                since)
            .has_value());
    drevon.writeLine(request("s", "t", Json{{"method", "stop"}}));
    EXPECT_EQ(drevon.readLine().value_or(""),
              "{\"event\":{\"sessionId\":\"" + session + "\",\"type\":\"stopped\"}}");
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("s", "stop", "{\"stoppedSessionIds\":[\"" + session + "\"]}"));
    drevon.advance(5);
  }

  std::vector<Json> calls(std::int64_t since, std::string_view name) {
    std::vector<Json> found;
    for (const Json& entry : drevon.logSince(since)) {
      if (entry["call"] == name) found.push_back(entry);
    }
    return found;
  }

  harness::Program drevon;
  std::string session;
};

TEST(ObserveTest, TheDefaultNotesWindowIsListedWithItsElementsAndReferences) {
  Observer observer;
  observer.drevon.control({{"op", "set"},
                           {"path", "/elements/field/attributes"},
                           {"value", {{"AXSelectedTextRange", {{"location", 1}, {"length", 3}}}}}});
  const std::int64_t since = observer.drevon.logSize();
  Json result = observer.result();
  const std::string snapshot = result.value("snapshotId", "");
  EXPECT_TRUE(std::regex_match(snapshot, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
      << snapshot;
  EXPECT_TRUE(std::regex_match(result.value("capturedAt", ""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << result["capturedAt"];
  result.erase("snapshotId");
  result.erase("capturedAt");
  EXPECT_EQ(unordered(result), unordered(Json::parse(R"({
    "sessionId": ")" + observer.session +
                                                     R"(",
    "target": {"bundleId": "com.example.notes", "pid": 4242, "windowId": 77},
    "bounds": {"x": 100, "y": 50, "width": 1000, "height": 800},
    "truncated": false,
    "elements": [
      {"elementId": 0, "role": "AXWindow", "label": "Todo", "actions": [],
       "bounds": {"x": 100, "y": 50, "width": 1000, "height": 800}},
      {"elementId": 1, "parentId": 0, "role": "AXTextField", "label": "", "actions": [],
       "value": "hello", "selectedTextRange": {"location": 1, "length": 3},
       "bounds": {"x": 140, "y": 120, "width": 600, "height": 24}},
      {"elementId": 2, "parentId": 0, "role": "AXButton", "label": "Save", "actions": ["press"],
       "bounds": {"x": 960, "y": 790, "width": 100, "height": 32}, "enabled": true}]})")));

  // Each walked element was bounded to 0.2 s before it was read; leaves cost one count each.
  std::vector<std::string> bounded;
  for (const Json& entry : observer.calls(since, "setMessagingTimeout")) {
    if (entry["seconds"] == 0.2) bounded.push_back(entry.value("element", ""));
  }
  EXPECT_EQ(bounded, (std::vector<std::string>{"todo", "field", "save"}));
  EXPECT_EQ(observer.calls(since, "getAttributeValueCount").size(), 3u);
  const std::vector<Json> ranged = observer.calls(since, "copyAttributeValues");
  ASSERT_EQ(ranged.size(), 1u);
  EXPECT_EQ(ranged[0]["element"], "todo");
  EXPECT_EQ(ranged[0]["maxValues"], 2);

  // Every observation makes a new snapshot.
  EXPECT_NE(observer.result().value("snapshotId", ""), snapshot);
}

// On a real desktop each accessibility call is a round trip to the application, so the walk
// reads each attribute of an element once, in a fixed order: the secure test's reads first (its
// role read serves the element's role too), then the element's fields, then its children.
TEST(ObserveTest, EachElementCostsOneReadOfEachAttributeItNeeds) {
  Observer observer;
  const std::int64_t since = observer.drevon.logSize();
  observer.result();
  // An element's part of the walk starts with its 0.2 s bound (the window's binding reads it
  // before that).
  std::map<std::string, std::vector<std::string>> walk;
  std::size_t calls = 0;
  for (const Json& entry : observer.drevon.logSince(since)) {
    const std::string element = entry.value("element", "");
    const std::string call = entry.value("call", "");
    if (call == "setMessagingTimeout" && entry["seconds"] == 0.2) walk[element];
    if (!walk.contains(element)) continue;
    walk[element].push_back(entry.contains("attribute") ? call + " " + entry.value("attribute", "")
                                                        : call);
    ++calls;
  }
  const std::vector<std::string> field{"setMessagingTimeout",
                                       "copyAttributeValue AXRole",
                                       "copyAttributeValue AXSubrole",
                                       "copyAttributeValue AXProtectedContent",
                                       "copyAttributeValue AXTitle",
                                       "copyAttributeValue AXDescription",
                                       "copyActionNames",
                                       "copyAttributeValue AXValue",
                                       "copyAttributeValue AXSelectedTextRange",
                                       "copyAttributeValue AXPosition",
                                       "copyAttributeValue AXSize",
                                       "copyAttributeValue AXEnabled",
                                       "getAttributeValueCount AXChildren"};
  EXPECT_EQ(walk["field"], field);
  for (const auto& [element, reads] : walk) {
    EXPECT_EQ(std::set<std::string>(reads.begin(), reads.end()).size(), reads.size())
        << element << " read an attribute twice: " << ::testing::PrintToString(reads);
  }
  // The window 12 (with its ranged read of the children), the field 13, the button 11.
  EXPECT_EQ(walk.size(), 3u);
  EXPECT_EQ(calls, 36u);
}

TEST(ObserveTest, SecureContentIsRedactedNeverReadAndNeverDescended) {
  const Json children = Json::parse(R"([
    {"id": "password", "role": "AXSecureTextField", "value": "hunter2", "title": "Password",
     "actions": ["AXPress"], "attributes": {"AXEnabled": true},
     "frame": {"x": 140, "y": 200, "width": 300, "height": 24},
     "children": [{"id": "inner", "role": "AXStaticText", "value": "hunter2"}]},
    {"id": "pin", "role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2"},
    {"id": "vault", "role": "AXGroup", "attributes": {"AXProtectedContent": true},
     "children": [{"role": "AXStaticText", "value": "hunter2"}]},
    {"id": "open", "role": "AXGroup", "attributes": {"AXProtectedContent": false},
     "children": [{"role": "AXStaticText", "value": "visible"}]}])");
  Observer observer(notesWith(children));
  const std::int64_t since = observer.drevon.logSize();
  const std::string line = observer.line();
  EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_EQ(observer.drevon.stderrText().find("hunter2"), std::string::npos);
  const Json elements = Json::parse(line)["response"]["result"]["elements"];
  ASSERT_EQ(elements.size(), 6u) << line;
  EXPECT_EQ(unordered(elements[1]),
            unordered(Json::parse(R"({"elementId": 1, "parentId": 0, "role": "AXSecureTextField",
    "label": "[secure content redacted]", "actions": [], "enabled": true,
    "bounds": {"x": 140, "y": 200, "width": 300, "height": 24}})")));
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(elements[i]["label"], "[secure content redacted]") << i;
    EXPECT_FALSE(elements[i].contains("value")) << i;
  }
  EXPECT_EQ(elements[4]["label"], "");
  EXPECT_EQ(unordered(elements[5]),
            unordered(Json::parse(R"({"elementId": 5, "parentId": 4, "role": "AXStaticText",
    "label": "", "actions": [], "value": "visible"})")));
  // Nothing but what redaction needs was asked of the secure elements.
  for (const Json& entry : observer.drevon.logSince(since)) {
    const std::string element = entry.value("element", "");
    if (element != "password" && element != "pin" && element != "vault") continue;
    EXPECT_NE(entry.value("attribute", ""), "AXValue") << entry.dump();
    EXPECT_NE(entry.value("attribute", ""), "AXChildren") << entry.dump();
    EXPECT_NE(entry["call"], "copyActionNames") << entry.dump();
  }
}

TEST(ObserveTest, TheElementFieldsFollowWhatTheirAttributesRead) {
  const std::string longValue(1048577, 'v');
  const std::string longLabel =
      std::string(511, 'l') + "\xF0\x9F\x98\x80";  // the emoji would end past 512
  Json children = Json::parse(R"([
    {"role": "AXCheckBox", "title": "", "description": "Bold", "value": 1},
    {"description": "Described", "attributes": {"AXRole": 7}},
    {"role": "", "attributes": {"AXTitle": 5, "AXEnabled": false}},
    {"role": "AXTextField", "value": "abc", "attributes": {"AXSelectedTextRange": {"location": 2, "length": 2}}},
    {"role": "AXTextField", "value": "abc", "attributes": {"AXSelectedTextRange": {"location": 3, "length": 0}}},
    {"role": "AXTextField", "value": "abc", "attributes": {"AXSelectedTextRange": "1-2"}},
    {"role": "AXTextField", "value": "abc", "attributes": {"AXSelectedTextRange": {"location": -1, "length": 1}}},
    {"role": "AXSlider", "value": 0.5, "frame": {"x": 0, "y": 0, "width": 0, "height": 10}},
    {"role": "AXButton", "errors": {"AXTitle": -25204, "AXRole": -25202}, "frame": {"x": 200000, "y": 0, "width": 1, "height": 1}},
    {"role": "AXButton", "title": "Go", "actions": ["AXPress", "AXShowMenu"], "errors": {"AXActionNames": -25204}}])");
  children.push_back({{"role", "AXTextArea"},
                      {"value", longValue},
                      {"attributes", {{"AXSelectedTextRange", {{"location", 0}, {"length", 1}}}}}});
  children.push_back({{"role", "AXStaticText"}, {"title", longLabel}});
  Observer observer(notesWith(children));
  const Json elements = observer.result()["elements"];
  ASSERT_EQ(elements.size(), 13u);
  struct Expected {
    std::string name;
    Json fields;  // compared with the element object less elementId and parentId
  };
  const std::vector<Expected> expected{
      {"an empty title wins over a description; a number is no value",
       {{"role", "AXCheckBox"}, {"label", ""}, {"actions", Json::array()}}},
      {"a role that is not text",
       {{"role", "AXUnknown"}, {"label", "Described"}, {"actions", Json::array()}}},
      {"an empty role and a title that is not text",
       {{"role", "AXUnknown"}, {"label", ""}, {"actions", Json::array()}, {"enabled", false}}},
      {"a range that ends past the value",
       {{"role", "AXTextField"}, {"label", ""}, {"actions", Json::array()}, {"value", "abc"}}},
      {"a caret at the end",
       {{"role", "AXTextField"},
        {"label", ""},
        {"actions", Json::array()},
        {"value", "abc"},
        {"selectedTextRange", {{"location", 3}, {"length", 0}}}}},
      {"a range that is not a range",
       {{"role", "AXTextField"}, {"label", ""}, {"actions", Json::array()}, {"value", "abc"}}},
      {"a negative location",
       {{"role", "AXTextField"}, {"label", ""}, {"actions", Json::array()}, {"value", "abc"}}},
      {"a slider without width", {{"role", "AXSlider"}, {"label", ""}, {"actions", Json::array()}}},
      {"nothing readable", {{"role", "AXUnknown"}, {"label", ""}, {"actions", Json::array()}}},
      {"action names that cannot be read",
       {{"role", "AXButton"}, {"label", "Go"}, {"actions", Json::array()}}},
      {"a value too long for a selection",
       {{"role", "AXTextArea"},
        {"label", ""},
        {"actions", Json::array()},
        {"value", std::string(1024, 'v')}}},
      {"a label cut before a character that does not fit",
       {{"role", "AXStaticText"}, {"label", std::string(511, 'l')}, {"actions", Json::array()}}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    Json element = elements[i + 1];
    EXPECT_EQ(element["elementId"], i + 1);
    EXPECT_EQ(element["parentId"], 0);
    element.erase("elementId");
    element.erase("parentId");
    EXPECT_EQ(unordered(element), unordered(expected[i].fields));
  }
}

// A window whose one child is a group holding count buttons.
Json containerOf(int count) {
  Json buttons = Json::array();
  for (int i = 0; i < count; ++i) buttons.push_back({{"role", "AXButton"}});
  return notesWith(Json::array({{{"id", "group"}, {"role", "AXGroup"}, {"children", buttons}}}));
}

TEST(ObserveTest, AtMostMaxElementsAreListedAndAHugeContainerCostsOneRangedRead) {
  {
    Observer observer;
    const Json result = observer.result({{"maxElements", 1}});
    EXPECT_EQ(result["elements"].size(), 1u);
    EXPECT_EQ(result["truncated"], true);
  }
  {
    Observer observer(notesWith(Json::array()));
    const Json result = observer.result({{"maxElements", 1}});
    EXPECT_EQ(result["elements"].size(), 1u);
    EXPECT_EQ(result["truncated"], false);
  }
  Observer observer(containerOf(5000));
  const std::int64_t since = observer.drevon.logSize();
  Json result = observer.result();
  // The walk's 5 s are wall-clock time, which a sanitizer on a busy machine can spend before
  // the 500th element; the room left for the container's children shows the cap either way.
  const Json& elements = result["elements"];
  ASSERT_LE(elements.size(), 500u);
  ASSERT_GE(elements.size(), 3u);
  EXPECT_EQ(result["truncated"], true);
  const std::size_t last = elements.size() - 1;
  EXPECT_EQ(unordered(elements[last]), unordered(Json{{"elementId", last},
                                                      {"parentId", 1},
                                                      {"role", "AXButton"},
                                                      {"label", ""},
                                                      {"actions", Json::array()}}));
  std::vector<Json> reads;
  for (Json entry : observer.calls(since, "copyAttributeValues")) {
    if (entry["element"] != "group") continue;
    entry.erase("seq");
    reads.push_back(entry);
  }
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(unordered(reads[0]),
            unordered(Json::parse(R"({"call": "copyAttributeValues", "pid": 4242,
    "element": "group", "attribute": "AXChildren", "index": 0, "maxValues": 498, "count": 498,
    "error": 0})")));

  // The same container under smaller limits, each reached well inside the time.
  for (int limit : {2, 10, 60}) {
    SCOPED_TRACE(limit);
    const std::int64_t before = observer.drevon.logSize();
    result = observer.result({{"maxElements", limit}});
    EXPECT_EQ(result["elements"].size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(result["truncated"], true);
    const std::vector<Json> ranged = observer.calls(before, "copyAttributeValues");
    ASSERT_EQ(ranged.size(), limit > 2 ? 2u : 1u);  // the window's one child, then the group's
    EXPECT_EQ(ranged.back()["maxValues"], limit > 2 ? limit - 2 : 1);
  }
}

TEST(ObserveTest, ElementsAtDepthThirtyAreListedWithoutTheirChildren) {
  Json element{{"id", "deepest"}, {"role", "AXGroup"}};
  for (int depth = 29; depth >= 1; --depth) {
    element = Json{{"role", "AXGroup"}, {"children", Json::array({element})}};
  }
  Observer observer(notesWith(Json::array({element})));
  const Json result = observer.result();
  ASSERT_EQ(result["elements"].size(), 31u);  // the window and 30 levels
  EXPECT_EQ(result["elements"][30]["parentId"], 29);
  // Even without children below it, the walk was cut there.
  EXPECT_EQ(result["truncated"], true);

  // One level more: its children are never asked for.
  Json deeper{{"role", "AXGroup"}, {"children", Json::array({element})}};
  Observer cut(notesWith(Json::array({deeper})));
  const std::int64_t since = cut.drevon.logSize();
  const Json cutResult = cut.result();
  ASSERT_EQ(cutResult["elements"].size(), 31u);
  EXPECT_EQ(cutResult["truncated"], true);
  // Children were counted at depths 0 to 29 only.
  EXPECT_EQ(cut.calls(since, "getAttributeValueCount").size(), 30u);
}

TEST(ObserveTest, TheWalkEndsAfterFiveSecondsWithASlowElement) {
  // "slow" takes longer than its 0.2 s to name itself. The clock stands at 4.5 s into the walk
  // when "slow" is reached, 4.9 s once its first read arrives, and past 5 s after its title's
  // time-out.
  Observer observer(notesWith(Json::parse(R"([
    {"id": "a", "role": "AXGroup"},
    {"id": "slow", "role": "AXGroup", "title": "Never", "description": "Slow", "delays": {"AXTitle": 10}},
    {"id": "b", "role": "AXGroup"}])")));
  observer.drevon.hook({{"call", "copyAttributeValue"}, {"element", "a"}},
                       Json::array({{{"op", "advance"}, {"seconds", 4.5}}}));
  observer.drevon.hook({{"call", "copyAttributeValue"}, {"element", "slow"}},
                       Json::array({{{"op", "advance"}, {"seconds", 0.4}}}));
  const std::int64_t since = observer.drevon.logSize();
  observer.send();
  const auto timedOut = observer.drevon.waitForLog(
      [](const Json& entry) { return entry.value("timedOut", false); }, since);
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_EQ((*timedOut)["element"], "slow");
  EXPECT_EQ((*timedOut)["attribute"], "AXTitle");
  observer.drevon.advance(0.2);
  const Json reply = Json::parse(observer.drevon.readLine().value_or(""), nullptr, false);
  const Json& result = reply["response"]["result"];
  ASSERT_TRUE(result.is_object()) << reply.dump();
  EXPECT_EQ(result["truncated"], true);
  ASSERT_EQ(result["elements"].size(), 3u);  // the window, "a" and "slow"; "b" is past the end
  EXPECT_EQ(result["elements"][2]["label"], "Slow");
}

TEST(ObserveTest, TheApplicationTurnsOnManualAccessibilityOnceWhenItCan) {
  struct Case {
    std::string name;
    Json application;
    bool written;
  } cases[] = {
      {"off and settable", kManualAccessibilityOff, true},
      {"already on", {{"attributes", {{"AXManualAccessibility", true}}}}, false},
      {"off and fixed", {{"attributes", {{"AXManualAccessibility", false}}}}, false},
      {"not a boolean",
       {{"attributes", {{"AXManualAccessibility", 0}}}, {"settable", {"AXManualAccessibility"}}},
       false},
      {"unknown to the application", Json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Observer observer(notesWith(Json::array(), c.application));
    const std::int64_t since = observer.drevon.logSize();
    observer.result();
    observer.result();
    // The application was bounded to 0.15 s before its first read.
    const std::vector<Json> bounded = observer.calls(since, "setMessagingTimeout");
    ASSERT_FALSE(bounded.empty());
    EXPECT_EQ(bounded[0]["element"], "notes");
    EXPECT_EQ(bounded[0]["seconds"], 0.15);
    const std::vector<Json> writes = observer.calls(since, "setAttributeValue");
    ASSERT_EQ(writes.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(writes[0]["element"], "notes");
      EXPECT_EQ(writes[0]["attribute"], "AXManualAccessibility");
      EXPECT_EQ(writes[0]["value"], true);
      EXPECT_EQ(observer.drevon.dump()["apps"][0]["ui"]["attributes"]["AXManualAccessibility"],
                true);
    }
  }
}

TEST(ObserveTest, RefusedObservationsLeaveTheApplicationUntouched) {
  // Without Screen Recording no live preview reads the window list, so the hook's count below
  // is the observation's own.
  Json scenario = notesWith(Json::array(), kManualAccessibilityOff);
  scenario["permissions"] = {{"screenRecording", "denied"}};
  Observer observer(scenario);
  const std::int64_t since = observer.drevon.logSize();
  for (const Json& bad : {Json(0), Json(501), Json(1.5), Json("5"), Json(true), Json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(observer.refusal({{"maxElements", bad}}),
              "invalid-request Invalid numeric field: maxElements");
  }
  EXPECT_EQ(observer.refusal({{"screenshot", 1}}),
            "invalid-request Invalid boolean field: screenshot");
  EXPECT_TRUE(observer.calls(since, "setAttributeValue").empty());

  // The process replaced between the frame check and the write.
  const std::int64_t before = observer.drevon.logSize();
  observer.drevon.hook({{"call", "copyWindowInfo"}, {"nth", 2}},
                       Json::array({{{"op", "replaceProcess"}, {"pid", 4242}}}));
  EXPECT_EQ(observer.refusal(),
            "target-unavailable Process identity expired before accessibility preparation");
  EXPECT_TRUE(observer.calls(before, "setAttributeValue").empty());
}

TEST(ObserveTest, AStopWhileTheApplicationIsPreparedPreventsTheWrite) {
  Observer observer(notesWith(Json::array(), kManualAccessibilityOff));
  const std::int64_t since = observer.drevon.logSize();
  observer.stopWhileHeld({{"call", "isAttributeSettable"}, {"element", "notes"}});
  EXPECT_EQ(observer.drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "cancelled", "Session stopped"));
  EXPECT_TRUE(observer.calls(since, "setAttributeValue").empty());
  EXPECT_EQ(observer.drevon.dump()["apps"][0]["ui"]["attributes"]["AXManualAccessibility"], false);
}

// The write is made without the session's lock: a stop that comes while the application is slow
// to answer is taken and answered at once.
TEST(ObserveTest, ASlowManualAccessibilityWriteHoldsUpNoStop) {
  Observer observer(notesWith(Json::array(), kManualAccessibilityOff));
  observer.stopWhileHeld({{"call", "setAttributeValue"}, {"element", "notes"}});
  EXPECT_EQ(observer.drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "cancelled", "Session stopped"));
}

TEST(ObserveTest, AProcessReplacedDuringTheManualAccessibilityWriteFailsTheObservation) {
  Observer observer(notesWith(Json::array(), kManualAccessibilityOff));
  observer.drevon.hook({{"call", "setAttributeValue"}, {"element", "notes"}},
                       Json::array({{{"op", "replaceProcess"}, {"pid", 4242}}}));
  EXPECT_EQ(observer.refusal(),
            "target-unavailable Process identity expired before accessibility preparation");
}

TEST(ObserveTest, AWindowThatMovesDuringTheWalkFailsTheObservation) {
  Observer observer;
  observer.drevon.hook(
      {{"call", "copyAttributeValue"}, {"element", "save"}},
      Json::array({{{"op", "set"}, {"path", "/windows/77/bounds/x"}, {"value", 101}}}));
  EXPECT_EQ(observer.refusal(), "target-unavailable Window moved or resized during the operation");
  // The session stays: the next observation sees the window where it is now.
  EXPECT_EQ(observer.result()["bounds"]["x"], 101);
}

TEST(ObserveTest, AStopDuringTheWalkCancelsIt) {
  Observer observer;
  observer.stopWhileHeld({{"call", "copyAttributeValue"}, {"element", "field"}});
  EXPECT_EQ(observer.drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "cancelled", "Session stopped"));
}

}  // namespace
}  // namespace drevon_e2e

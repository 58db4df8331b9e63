// The recorder's activity records on descriptor 3: the window bound, the user's gestures,
// shortcuts and typing in it, the snapshots of its tree, secrets that never leave, windows that
// give nothing, a Tab met mid-walk, a tap the system disabled and an overflowing input queue.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/notes_scenario.h"

namespace drevon_e2e {
namespace {

const std::string kRecorder = "desktop:recorder";
constexpr int kNotes = 4242;
constexpr int kTodo = 77;

Json frame(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Notes in front with its editor window: a focused text area, a secure field, a label and a
// button.
Json editor() {
  const Json children = Json::array({{{"id", "body"},
                                      {"role", "AXTextArea"},
                                      {"title", "Body"},
                                      {"value", "hello"},
                                      {"frame", frame(140, 120, 600, 300)}},
                                     {{"id", "pin"},
                                      {"role", "AXTextField"},
                                      {"subrole", "AXSecureTextField"},
                                      {"title", "Code"},
                                      {"value", "s3cret-pin"},
                                      {"frame", frame(140, 440, 200, 24)}},
                                     {{"id", "note"},
                                      {"role", "AXStaticText"},
                                      {"value", "Draft"},
                                      {"frame", frame(140, 480, 200, 20)}},
                                     {{"id", "save"},
                                      {"role", "AXButton"},
                                      {"subrole", "AXStandardButton"},
                                      {"title", "Save"},
                                      {"actions", {"AXPress"}},
                                      {"frame", frame(960, 790, 100, 32)}}});
  const Json window{
      {"id", "todo"},        {"role", "AXWindow"},    {"subrole", "AXStandardWindow"},
      {"title", "Todo"},     {"windowNumber", kTodo}, {"frame", frame(100, 50, 1000, 800)},
      {"children", children}};
  const Json notes = notesApp(window, "body");
  return Json{
      {"apps", {notes}},
      {"windows",
       {{{"id", kTodo}, {"pid", kNotes}, {"title", "Todo"}, {"bounds", frame(100, 50, 1000, 800)}},
        {{"id", 78}, {"pid", kNotes}, {"title", "Other"}, {"bounds", frame(1200, 50, 200, 200)}}}},
      {"foreground", {{"pid", kNotes}, {"keyFocusPid", kNotes}}}};
}

const std::string kFull =
    "0 AXWindow title=Todo\n0.0 AXTextArea title=Body value=hello\n0.2 AXStaticText "
    "value=Draft\n0.3 AXButton title=Save";

// The recorder observing on held clocks: time moves only while the program is idle, so a capture
// step has all the time its budget gives it however slow the machine, and every wait of the
// program (the tick, the writer's interval, a hook's delay) ends by an advance.
class Recorder {
 public:
  static constexpr double kStep = 0.15;   // the capture interval
  static constexpr double kTick = 0.025;  // the writer's interval
  static constexpr double kHeldRead = 0.1;

  explicit Recorder(const Json& scenario = editor(), const Json& settings = observingSettings(),
                    const std::vector<std::pair<std::string, Json>>& sets = {})
      : drevon_(options(scenario)) {
    drevon_.holdClocks();
    for (const auto& [path, value] : sets) set(path, value);
    drevon_.writeLine(
        request("o", kRecorder,
                Json{{"method", "activity.observe"}, {"epoch", "e1"}, {"settings", settings}}));
    EXPECT_EQ(drevon_.readLine().value_or(""),
              resultReply("o", "activity.observe", "{\"epoch\":\"e1\",\"observing\":true}"));
    const Json status = nextFrame();
    EXPECT_EQ(status["event"]["state"], "observing") << status.dump();
  }

  harness::Program& program() { return drevon_; }

  void set(const std::string& path, const Json& value) {
    const Json answer = drevon_.control({{"op", "set"}, {"path", path}, {"value", value}});
    EXPECT_EQ(answer.value("ok", false), true) << path << ": " << answer.dump();
  }

  // A moment after the program's last step, as a real user's input always comes.
  void human(Json event) {
    drevon_.advance(0.001);
    event["op"] = "human";
    const Json answer = drevon_.control(event);
    EXPECT_EQ(answer.value("ok", false), true) << event.dump() << ": " << answer.dump();
  }

  // True once the program has made no platform call for a moment: no step is under way, and
  // the next waits for an advance.
  bool idle() {
    const std::int64_t calls = drevon_.logSize();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return drevon_.logSize() == calls;
  }

  void settle() {
    for (int i = 0; i < 200 && !idle(); ++i) {
    }
  }

  // The next frame. Time moves in small steps, and only while the program looks idle: a step
  // that merely paused loses little of its budget.
  Json nextFrame() {
    std::optional<std::string> line;
    for (int i = 0; i < 600 && !line; ++i) {
      line = drevon_.readLineFd3(0.01);
      if (!line && idle()) drevon_.advance(kTick);
    }
    seen_ += line.value_or("") + "\n";
    return Json::parse(line.value_or(""), nullptr, false);
  }

  // The next activity record; every frame of another type fails the test.
  Json next() {
    const Json line = nextFrame();
    EXPECT_EQ(line.is_object() ? line["event"].value("type", "") : "", "activity-record")
        << line.dump();
    if (!line.is_object() || !line["event"].contains("record")) return Json::object();
    EXPECT_EQ(line["event"]["epoch"], "e1");
    return line["event"]["record"];
  }

  // The next record, which is of that kind.
  Json next(const std::string& kind) {
    const Json record = next();
    EXPECT_EQ(record.value("kind", ""), kind) << record.dump();
    return record;
  }

  // Starts the next capture step with the commands given made as it first reads the window's
  // title, where the step then waits until the clocks move on by kHeldRead. Answers the
  // size of the desktop's record before the step.
  std::int64_t stepWithAtTitleRead(const Json& then) {
    settle();
    const std::int64_t since = drevon_.logSize();
    drevon_.hook(
        Json{{"call", "copyAttributeValue"}, {"element", "todo"}, {"attribute", "AXTitle"}}, then,
        kHeldRead);
    drevon_.advance(kStep);
    return since;
  }

  // No frame while three capture steps run and the writer sends what they made.
  void quiet() {
    double passed = 0;
    for (int i = 0; i < 600 && passed < 3 * kStep + kTick; ++i) {
      const std::optional<std::string> line = drevon_.readLineFd3(0.01);
      EXPECT_FALSE(line) << *line;
      if (line) {
        seen_ += *line;
        return;
      }
      if (idle()) {
        drevon_.advance(kTick);
        passed += kTick;
      }
    }
  }

  // Everything read from descriptor 3 so far.
  const std::string& seen() const { return seen_; }

 private:
  static harness::ProgramOptions options(const Json& scenario) {
    harness::ProgramOptions options;
    options.descriptor3 = harness::Descriptor3::pipe;
    options.environment["DREVON_ACTIVITY_FD"] = "3";
    options.scenario = scenario;
    return options;
  }

  harness::Program drevon_;
  std::string seen_;
};

Json key(int code, std::uint64_t flags = 0) {
  return Json{{"type", "keyDown"}, {"keyCode", code}, {"flags", flags}};
}

Json mouse(const std::string& type, double x, double y) {
  return Json{{"type", type}, {"x", x}, {"y", y}};
}

// The session starts with the window and its whole snapshot.
void started(Recorder& recorder) {
  const Json start = recorder.next("session-start");
  EXPECT_EQ(start["target"],
            (Json{{"bundleId", "com.example.notes"}, {"pid", kNotes}, {"windowId", kTodo}}));
  EXPECT_EQ(start["appName"], "Notes");
  EXPECT_EQ(start["windowTitle"], "Todo");
  EXPECT_EQ(start["webContent"], false);
  EXPECT_FALSE(start.contains("domain"));
  EXPECT_EQ(start["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(start["capturedAt"].get<std::string>().ends_with("Z")) << start["capturedAt"];
  const Json full = recorder.next("accessibility");
  EXPECT_EQ(full["ax"], (Json{{"mode", "full"}, {"text", kFull}}));
  EXPECT_EQ(full["windowTitle"], "Todo");
  // The capture thread's tap is on before the user acts.
  EXPECT_TRUE(recorder.program().waitForLog(
      [](const Json& entry) { return entry["call"] == "enableEventTap"; }));
}

TEST(ActivityRecordTest, GesturesAndShortcutsInTheBoundWindow) {
  Recorder recorder;
  started(recorder);

  recorder.human(mouse("leftMouseDown", 300, 200));
  recorder.human(mouse("leftMouseUp", 310, 205));
  Json click = recorder.next("click");
  EXPECT_EQ(click["mouse"], (Json{{"button", "left"},
                                  {"clickCount", 1},
                                  {"destination", {{"x", 310.0}, {"y", 205.0}}},
                                  {"origin", {{"x", 300.0}, {"y", 200.0}}}}));
  EXPECT_EQ(click["modifiers"], Json::array());
  EXPECT_EQ(click["target"]["windowId"], kTodo);

  recorder.human(mouse("leftMouseDown", 300, 200));
  recorder.human(mouse("leftMouseDragged", 350, 250));
  Json up = mouse("leftMouseUp", 400, 300);
  up["flags"] = 0x120000;  // command and shift
  recorder.human(up);
  const Json drag = recorder.next("drag");
  EXPECT_EQ(drag["mouse"], (Json{{"button", "left"},
                                 {"clickCount", 1},
                                 {"destination", {{"x", 400.0}, {"y", 300.0}}},
                                 {"origin", {{"x", 300.0}, {"y", 200.0}}}}));
  EXPECT_EQ(drag["modifiers"], (Json{"command", "shift"}));

  recorder.human(mouse("rightMouseDown", 500, 400));
  recorder.human(mouse("rightMouseUp", 500, 400));
  EXPECT_EQ(recorder.next("context-menu")["mouse"]["button"], "right");

  // A press in another window and a release in this one make no gesture.
  Json elsewhere = mouse("leftMouseDown", 1250, 100);
  recorder.human(elsewhere);
  recorder.human(mouse("leftMouseUp", 300, 200));
  // Command-Return is a shortcut, a plain letter none; the Escape after them shows what came.
  recorder.human(key(36, 0x100000));
  recorder.human(key(0));
  recorder.human(key(53));
  const Json shortcut = recorder.next("shortcut");
  EXPECT_EQ(shortcut["keyEquivalent"], "Return");
  EXPECT_EQ(shortcut["modifiers"], Json{"command"});
  const Json escape = recorder.next("shortcut");
  EXPECT_EQ(escape["keyEquivalent"], "Escape");
  EXPECT_EQ(escape["modifiers"], Json::array());

  Json scroll{{"type", "scrollWheel"}, {"x", 300}, {"y", 200}, {"deltaY", -3}, {"deltaX", 1.5}};
  recorder.human(scroll);
  EXPECT_EQ(recorder.next("scroll")["mouse"], (Json{{"deltaX", 1.5}, {"deltaY", -3.0}}));
  recorder.quiet();
}

TEST(ActivityRecordTest, TypingGivesTextInputAndAValueChangeAloneAccessibility) {
  Recorder recorder;
  started(recorder);

  Json typed = key(0);
  typed["characters"] = "!";
  recorder.human(typed);
  EXPECT_EQ(recorder.next("text-input")["text"], "hello!");
  EXPECT_EQ(recorder.next("selection-changed")["selection"],
            (Json{{"length", 0}, {"location", 6}}));
  const Json diff = recorder.next("accessibility");
  EXPECT_EQ(diff["ax"], (Json{{"mode", "diff"},
                              {"text",
                               "- 0.0 AXTextArea title=Body value=hello\n"
                               "+ 0.0 AXTextArea title=Body value=hello!"}}));

  // The same change made without a key press.
  recorder.set("/elements/body/value", "hello?");
  EXPECT_EQ(recorder.next("accessibility")["text"], "hello?");
  EXPECT_EQ(recorder.next("accessibility")["ax"]["mode"], "diff");

  // Secrets in the value are redacted in the value and in the snapshot alike.
  recorder.set("/elements/body/value",
               "Password: hunter2 Card 4111 1111 1111 1111 Bearer abcdefghijklmnop");
  const Json secret = recorder.next("accessibility");
  const Json snapshot = recorder.next("accessibility");
  for (const Json& record : {secret["text"], snapshot["ax"]["text"]}) {
    const std::string text = record.get<std::string>();
    EXPECT_NE(text.find("[redacted]"), std::string::npos) << text;
    for (const char* leaked : {"hunter2", "4111", "abcdefghijklmnop"}) {
      EXPECT_EQ(text.find(leaked), std::string::npos) << leaked << " in " << text;
    }
  }

  // The secure field's value never leaves, nor its change.
  recorder.set("/elements/pin/value", "s3cret-other");
  recorder.quiet();
  EXPECT_EQ(recorder.seen().find("s3cret"), std::string::npos) << recorder.seen();
}

TEST(ActivityRecordTest, WindowsThatMayNotBeObservedGiveNoRecords) {
  struct Case {
    const char* name;
    Json scenario;
    std::vector<std::pair<std::string, Json>> sets;
    Json settings = observingSettings();
  };
  Json excludedBundle = observingSettings();
  excludedBundle["excludedBundleIds"] = Json{"com.example.notes"};
  Json excludedDomain = observingSettings();
  excludedDomain["excludedDomains"] = Json{"example.com"};
  const std::vector<std::pair<std::string, Json>> browsing{
      {"/elements/start/attributes", Json{{"AXPrivateBrowsing", false}}},
      {"/elements/start/children",
       Json::array({Json{{"id", "page"},
                         {"role", "AXWebArea"},
                         {"attributes", {{"AXURL", {{"url", "https://news.example.com/a"}}}}}}})},
      {"/elements/browser/attributes", Json{{"AXFocusedUIElement", {{"element", "page"}}}}}};
  Json labelled = editor();
  labelled["apps"][0]["ui"]["children"][0]["children"][0]["title"] = "Password";
  const std::vector<Case> cases{
      {"a field labelled Password", labelled, {}},
      {"a password manager", editor(), {{"/apps/4242/bundleId", "com.bitwarden.desktop"}}},
      {"an excluded bundle", editor(), {}, excludedBundle},
      {"a private window", editor(), {{"/elements/todo/title", "Todo - Private Browsing"}}},
      {"an excluded domain", Json::object(), browsing, excludedDomain},
      {"a locked screen", editor(), {{"/system/screenLocked", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder(c.scenario, c.settings, c.sets);
    recorder.human(mouse("leftMouseDown", 300, 200));
    recorder.human(mouse("leftMouseUp", 300, 200));
    recorder.quiet();
  }
  // The same browser page without the exclusion is recorded with its domain.
  Recorder browser(Json::object(), observingSettings(), browsing);
  const Json start = browser.next("session-start");
  EXPECT_EQ(start["domain"], "news.example.com");
  EXPECT_EQ(start["webContent"], true);
}

TEST(ActivityRecordTest, ATabLandingMidWalkIsTheTabShortcut) {
  Recorder recorder;
  started(recorder);
  harness::Program& drevon = recorder.program();
  // The user presses Tab and the focus moves to the button while a step reads the window; the
  // step goes on once the tap and the observer have delivered.
  const std::int64_t since = recorder.stepWithAtTitleRead(
      Json::array({Json{{"op", "human"},
                        {"type", "keyDown"},
                        {"keyCode", 48},
                        {"pid", kNotes},
                        {"window", kTodo}},
                   Json{{"op", "set"},
                        {"path", "/elements/notes/attributes/AXFocusedUIElement"},
                        {"value", {{"element", "save"}}}}}));
  EXPECT_TRUE(drevon.waitForLog(
      [](const Json& entry) {
        return entry["call"] == "eventTapCallback" && entry["keyCode"] == 48;
      },
      since));
  EXPECT_TRUE(drevon.waitForLog(
      [](const Json& entry) {
        return entry["call"] == "observerCallback" &&
               entry["notification"] == "AXFocusedUIElementChanged";
      },
      since));
  drevon.advance(Recorder::kHeldRead);
  const Json tab = recorder.next("shortcut");
  EXPECT_EQ(tab["keyEquivalent"], "Tab");
  EXPECT_EQ(tab["modifiers"], Json::array());
  EXPECT_EQ(tab["appName"], "");
  EXPECT_EQ(tab["windowTitle"], "");
  EXPECT_EQ(tab["webContent"], false);
  EXPECT_EQ(tab["target"]["windowId"], kTodo);
}

TEST(ActivityRecordTest, ATapDisabledWhileAnotherAppIsInFrontFailsCapture) {
  Recorder recorder;
  started(recorder);
  harness::Program& drevon = recorder.program();
  // Another app comes to the front and the system disables the tap in one step, while a capture
  // step waits in its read of the window: the tap reports before any step sees the other app.
  const std::int64_t since = recorder.stepWithAtTitleRead(
      Json::array({Json{{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4343}},
                   Json{{"op", "disableEventTaps"}, {"reason", "timeout"}}}));
  EXPECT_TRUE(drevon.waitForLog(
      [](const Json& entry) { return entry["call"] == "invalidateEventTap"; }, since));
  Json status = recorder.nextFrame();
  // The failure stops observation first: its "inactive" may go out before "unavailable"
  // replaces it.
  if (status["event"].value("state", "") == "inactive") status = recorder.nextFrame();
  EXPECT_EQ(status["event"], (Json{{"droppedRecords", 0},
                                   {"epoch", "e1"},
                                   {"reason", "capture-failed"},
                                   {"state", "unavailable"},
                                   {"type", "activity-observer-status"}}));
}

TEST(ActivityRecordTest, AnOverflowingInputQueueLosesItsInputsAndTheBaseline) {
  Recorder recorder;
  started(recorder);
  // 33 Escapes reach the tap between two steps: the queue is emptied, nothing of them is
  // recorded, and the next snapshot is whole again.
  Json escapes = Json::array();
  for (int i = 0; i < 33; ++i) {
    escapes.push_back(Json{{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}});
  }
  recorder.program().hook(Json{{"call", "copyAttributeValue"},
                               {"element", "notes"},
                               {"attribute", "AXFocusedUIElement"}},
                          escapes, 0.1);
  const Json full = recorder.next("accessibility");
  EXPECT_EQ(full["ax"], (Json{{"mode", "full"}, {"text", kFull}}));
  recorder.quiet();
}

}  // namespace
}  // namespace drevon_e2e

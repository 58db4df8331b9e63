// Watch mode end to end: the real program on the simulated desktop, driven by its standard-input
// commands, with time limits and the flash held through the simulated clock and hooks.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "common/png.h"
#include "tests/harness/parallel_runs.h"
#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

constexpr const char* kHost = "com.kiv.host";

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool isLowerCaseUUID(const Json& id) {
  return id.is_string() &&
         std::regex_match(
             id.get<std::string>(),
             std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

// The program's next event line; a stand-in of that shape when none comes or it cannot be read.
Json nextEvent(harness::Program& program, double timeout) {
  const std::optional<std::string> line = program.readLine(timeout);
  if (!line) return Json{{"type", "<none>"}};
  return common::parseJsonDocument(*line).value_or(Json{{"type", "<unparsable>"}});
}

// Watch mode with --external-trigger (so the listener writes "ready"), its "ready" read.
class Watch {
 public:
  explicit Watch(const Json& scenario = Json::object(), const std::string& subdirectory = "out",
                 std::map<int, rlim_t> limits = {})
      : directory_(temp_.path() + "/" + subdirectory),
        program_(harness::ProgramOptions{
            .binary = "tamsel",
            .arguments = {"--watch", "--output-dir", directory_, "--excluded-bundle-id", kHost,
                          "--external-trigger"},
            .scenario = scenario,
            .limits = std::move(limits)}) {
    EXPECT_EQ(next(), (Json{{"type", "ready"}}));
  }

  harness::Program& program() { return program_; }
  const std::string& directory() const { return directory_; }
  const std::string& temp() const { return temp_.path(); }

  void send(std::string_view line) { program_.writeLine(line); }

  // The next event, whole.
  Json next(double timeout = 10) { return nextEvent(program_, timeout); }

  std::vector<Json> calls(const std::string& name) {
    std::vector<Json> found;
    for (const Json& entry : program_.logSince(0)) {
      if (entry["call"] == name) found.push_back(entry);
    }
    return found;
  }

  bool anyPanelVisible() {
    const Json world = program_.dump();
    for (const Json& panel : world["panels"]) {
      if (panel["visible"] == true) return true;
    }
    return false;
  }

  // Holds the next flash at its fade-in until the clock is advanced by 10 s.
  void holdNextFlash() {
    program_.hook({{"call", "NSAnimationContext.completed"}}, Json::array(), 10);
  }
  void waitForHeldFlash(std::int64_t since = 0) {
    ASSERT_TRUE(program_.waitForLog(
        [](const Json& e) {
          return e["call"] == "hook" && e["trigger"] == "NSAnimationContext.completed";
        },
        since));
  }

  // A list answered now comes after whatever the commands and gestures handled before it wrote:
  // it passes the main queue and then the capture queue, the two every event is written from.
  void expectListedNext(const std::string& requestId = "marker") {
    send("list-windows " + requestId);
    Json listed = next();  // a list, or its failure where there is none
    EXPECT_EQ(listed["requestId"], requestId) << listed;
  }

 private:
  harness::TemporaryDirectory temp_;
  std::string directory_;
  harness::Program program_;
};

Json without(Json event, const char* key) {
  event.erase(key);
  return event;
}

TEST(WatchTest, ListsTheCapturableWindowsWithIconsAndNulls) {
  const Json scenario = Json::parse(R"({
    "apps": [
      {"pid": 4242, "bundleId": "com.example.notes", "name": "Notes",
       "bundlePath": "/Applications/Notes.app"},
      {"pid": 5000, "bundleId": null, "name": null, "bundlePath": null},
      {"pid": 6000, "bundleId": "com.kiv.host", "name": "Kiv", "bundlePath": "/Applications/Kiv.app"}],
    "windows": [
      {"id": 60, "pid": 6000, "title": "Kiv"},
      {"id": 77, "pid": 4242, "title": "Todo"},
      {"id": 78, "pid": 4242, "title": null},
      {"id": 79, "pid": 4242, "title": "Palette", "layer": 3},
      {"id": 91, "pid": 5000, "title": "Scratch"},
      {"id": 92, "pid": 7777, "title": "Orphan"}],
    "foreground": {"pid": 4242, "keyFocusPid": 4242}})");
  Watch watch(scenario);
  watch.send("list-windows picker-1");
  const Json listed = watch.next();
  ASSERT_EQ(listed["type"], "windows") << listed;
  EXPECT_EQ(listed["requestId"], "picker-1");
  ASSERT_EQ(listed["windows"].size(), 4u) << listed;
  const Json& icon = listed["windows"][0]["appIconDataUrl"];
  ASSERT_TRUE(icon.is_string());
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(icon.get<std::string>().rfind(prefix, 0), 0u);
  const std::optional<std::string> png =
      common::base64Decode(icon.get<std::string>().substr(prefix.size()));
  ASSERT_TRUE(png);
  const auto image =
      common::decodePng(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 128u);  // 64 points at scale 2

  Json expected = Json::parse(R"([
    {"windowId": 77, "appName": "Notes", "bundleIdentifier": "com.example.notes",
     "windowTitle": "Todo"},
    {"windowId": 78, "appName": "Notes", "bundleIdentifier": "com.example.notes",
     "windowTitle": null},
    {"windowId": 91, "appName": null, "bundleIdentifier": null, "windowTitle": "Scratch"},
    {"windowId": 92, "appName": null, "bundleIdentifier": null, "windowTitle": "Orphan"}])");
  expected[0]["appIconDataUrl"] = icon;
  expected[1]["appIconDataUrl"] = icon;
  EXPECT_EQ(listed["windows"], expected);
  EXPECT_EQ(watch.calls("iconForFile").size(), 1u);  // once per application

  // Nothing to list, then no list at all.
  ASSERT_TRUE(watch.program().control(
      {{"op", "set"}, {"path", "/windows"}, {"value", Json::array()}})["ok"]);
  watch.send("list-windows picker-2");
  EXPECT_EQ(watch.next(),
            (Json{{"type", "windows"}, {"requestId", "picker-2"}, {"windows", Json::array()}}));
  ASSERT_TRUE(watch.program().control(
      {{"op", "set"}, {"path", "/windowListAvailable"}, {"value", false}})["ok"]);
  watch.send("list-windows picker-3");
  EXPECT_EQ(without(watch.next(), "capturedAt"),
            (Json{{"type", "error"},
                  {"code", "window_list_unavailable"},
                  {"message", "macOS did not provide a window list."},
                  {"requestId", "picker-3"}}));
}

TEST(WatchTest, ATriggerCapturesTheFrontmostWindowIntoAPrivateFileAfterTheFlash) {
  // The directory's missing parent is made under the mode's file-creation mask.
  Watch watch(Json::object(), "new/out");
  EXPECT_EQ(modeOf(watch.temp() + "/new"), 0700u);
  EXPECT_EQ(modeOf(watch.directory()), 0700u);
  const std::vector<Json> policies = watch.calls("setActivationPolicy");
  ASSERT_EQ(policies.size(), 1u);
  EXPECT_EQ(policies[0]["policy"], "accessory");

  watch.holdNextFlash();
  watch.send("trigger");
  const Json triggered = watch.next();
  ASSERT_EQ(triggered["type"], "triggered") << triggered;
  EXPECT_TRUE(isLowerCaseUUID(triggered["id"])) << triggered;
  const std::string id = triggered["id"];
  watch.waitForHeldFlash();
  // The file is written before the flash, and "captured" waits for the flash to end.
  const std::string path = watch.directory() + "/pictav-" + id + ".png";
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(watch.anyPanelVisible());
  // Nothing before the fade-in ends: the list waits behind it on the main queue, and the
  // fade-out, held too, comes after the list.
  const std::int64_t fadeIn = watch.program().logSize();
  watch.holdNextFlash();
  watch.send("list-windows during-flash");
  watch.program().advance(10);
  Json listed = watch.next();
  EXPECT_EQ(listed["type"], "windows") << listed;
  EXPECT_EQ(listed["requestId"], "during-flash") << listed;
  watch.waitForHeldFlash(fadeIn);
  watch.program().advance(10);

  const Json captured = watch.next();
  ASSERT_EQ(captured["type"], "captured") << captured;
  EXPECT_FALSE(watch.anyPanelVisible());
  EXPECT_EQ(captured["id"], id);
  EXPECT_EQ(captured["path"], path);
  EXPECT_EQ(captured["name"], "pictav-" + id + ".png");
  EXPECT_EQ(captured["sourceAppName"], "Browser");
  EXPECT_EQ(captured["sourceBundleIdentifier"], "com.example.browser");
  EXPECT_EQ(captured["sourceWindowTitle"], "Start Page");
  EXPECT_EQ(captured.value("sourceAppIconDataUrl", "").rfind("data:image/png;base64,", 0), 0u);
  EXPECT_LE(triggered["capturedAt"].get<std::string>(), captured["capturedAt"].get<std::string>());

  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
  const auto image = common::decodePng(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2200u);  // window 88, 1100 x 760 points at scale 2
  EXPECT_EQ(image->height, 1520u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(watch.directory()),
                          std::filesystem::directory_iterator()),
            1);
  const std::vector<Json> panels = watch.calls("NSPanel.init");
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]["frame"], (Json{{"x", 200}, {"y", 60}, {"width", 1100}, {"height", 760}}));
}

TEST(WatchTest, ACaptureUnderWayRefusesOthersButTheListIsStillAnswered) {
  Watch watch;
  // The capture's permission check holds the coordinator's queue until the clock moves, so the
  // requests below are decided after it, while the capture it starts is under way, and before
  // the frame's outcome can reach the queue.
  watch.program().hook({{"call", "screenCaptureAccessPreflight"}}, Json::array(), 5);
  watch.send("capture-window r1 77");
  EXPECT_EQ(without(watch.next(), "capturedAt"), (Json{{"type", "triggered"}, {"id", "r1"}}));
  ASSERT_TRUE(watch.program().waitForLog([](const Json& e) { return e["call"] == "hook"; }));
  watch.send("trigger");
  watch.send("capture-window r2 88");
  watch.send("list-windows L");
  // The listener answers a line it cannot read on its own thread, after handing on those above:
  // it wrote nothing for them, and the replies below show the queues did not either.
  watch.send("not-a-command");
  EXPECT_EQ(without(watch.next(), "capturedAt"),
            (Json{{"type", "error"},
                  {"code", "invalid_request"},
                  {"message", "Unknown Pictav helper request."}}));
  watch.program().advance(5);

  const Json busy{{"type", "error"},
                  {"code", "capture_in_progress"},
                  {"message", "A previous Pictav capture is still in progress."}};
  Json refused = watch.next();
  EXPECT_TRUE(isLowerCaseUUID(refused["id"])) << refused;
  EXPECT_EQ(without(without(refused, "capturedAt"), "id"), busy);
  refused = without(watch.next(), "capturedAt");
  Json busyR2 = busy;
  busyR2["id"] = "r2";
  EXPECT_EQ(refused, busyR2);
  const Json listed = watch.next();
  EXPECT_EQ(listed["type"], "windows") << listed;
  EXPECT_EQ(listed["windows"].size(), 2u);

  const Json captured = watch.next();
  EXPECT_EQ(captured["type"], "captured") << captured;
  EXPECT_EQ(captured["id"], "r1");
  EXPECT_EQ(captured["sourceWindowTitle"], "Todo");
  EXPECT_EQ(watch.calls("SCStream.startCapture").size(), 1u);  // the refused ones opened none

  // Idle again: the next request is served.
  watch.send("capture-window r3 88");
  EXPECT_EQ(watch.next()["type"], "triggered");
  EXPECT_EQ(watch.next()["type"], "captured");
}

struct FailureRow {
  const char* name;
  Json scenario;
  const char* command;
  const char* code;
  const char* message;
  bool beforeTheFrame = true;  // the error carries the time of "triggered"
  double advance = 0;          // seconds of simulated time once the stream started
  // Two time-outs of the same length race: the capture's own and the stream's first frame's.
  const char* racingMessage = nullptr;
};

TEST(WatchTest, EachFailedCaptureIsTriggeredThenOneErrorUnderItsId) {
  const Json hostInFront = Json::parse(R"({
    "apps": [{"pid": 6000, "bundleId": "com.kiv.host", "name": "Kiv"}],
    "windows": [{"id": 60, "pid": 6000, "title": "Kiv"}],
    "foreground": {"pid": 6000, "keyFocusPid": 6000}})");
  const Json hiddenNotes = Json::parse(R"({
    "windows": [{"id": 77, "pid": 4242, "title": "Todo", "onScreen": false},
                {"id": 78, "pid": 4242, "title": "Clear", "alpha": 0}],
    "foreground": {"pid": 4242, "keyFocusPid": 4242}})");
  const FailureRow rows[] = {
      {"nothing in front", Json::parse(R"({"foreground": {"pid": 0, "keyFocusPid": 0}})"),
       "trigger", "no_frontmost_application", "There is no frontmost application to capture."},
      {"the host in front", hostInFront, "trigger", "excluded_frontmost_application",
       "Kiv cannot capture its own window."},
      {"the host's window", hostInFront, "capture-window r 60", "excluded_frontmost_application",
       "Kiv cannot capture its own window."},
      {"no window to take", hiddenNotes, "trigger", "no_eligible_window",
       "The frontmost application has no visible, shareable layer-0 window."},
      {"a window that is gone",
       {},
       "capture-window r 999",
       "window_unavailable",
       "The requested window disappeared before it could be captured."},
      {"an invisible window", hiddenNotes, "capture-window r 78", "window_not_eligible",
       "The requested window is no longer visible or shareable."},
      {"no window list", Json::parse(R"({"windowListAvailable": false})"), "capture-window r 77",
       "window_list_unavailable", "macOS did not provide a window list."},
      {"no window list for a gesture",
       Json::parse(R"({"windowListAvailable": false, "foreground": {"pid": 4242}})"), "trigger",
       "window_list_unavailable", "macOS did not provide a window list."},
      {"no screen recording", Json::parse(R"({"permissions": {"screenRecording": "denied"}})"),
       "trigger", "screen-recording-required",
       "Screen Recording permission is required to capture a window."},
      {"the stream does not start",
       Json::parse(R"({"screenCapture": {"startError": "No start."}})"), "capture-window r 77",
       "capture_start_failed", "No start.", false},
      {"no frame in time", Json::parse(R"({"screenCapture": {"frames": ["idle", "blank"]}})"),
       "trigger", "capture_timed_out", "Timed out while capturing the window.", false, 6,
       "The selected window did not deliver a frame."},
      {"a frame that cannot be drawn",
       Json::parse(R"({"screenCapture": {"frames": ["unconvertible"]}})"), "trigger",
       "frame_conversion_failed", "Could not convert the captured frame.", false},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    Watch watch(row.scenario.is_null() ? Json::object() : row.scenario);
    watch.send(row.command);
    const Json triggered = watch.next();
    ASSERT_EQ(triggered["type"], "triggered") << triggered;
    if (row.advance > 0) {
      ASSERT_TRUE(watch.program().waitForLog(
          [](const Json& e) { return e["call"] == "SCStream.startCapture"; }));
      watch.program().advance(row.advance);
    }
    const Json error = watch.next();
    const std::string message = error.value("message", "");
    EXPECT_EQ(
        without(error, "capturedAt"),
        (Json{{"type", "error"},
              {"code", row.code},
              {"message",
               row.racingMessage && message == row.racingMessage ? row.racingMessage : row.message},
              {"id", triggered["id"]}}));
    if (row.beforeTheFrame) {
      EXPECT_EQ(error["capturedAt"], triggered["capturedAt"]);
      EXPECT_TRUE(watch.calls("SCShareableContent.get").empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(watch.directory()));
    watch.program().advance(7);
    // A second outcome decided on the capture queue comes before the list. One that a timer of
    // the stream or of the capture would cause reaches that queue only after its own queue ran,
    // which nothing here can wait for: the short wait stays for those.
    watch.expectListedNext();
    if (!row.beforeTheFrame || row.advance > 0) {
      EXPECT_TRUE(watch.program().expectNoLine(0.1));
    }
  }
}

TEST(WatchTest, AFileThatCannotBeWrittenFailsTheCaptureAndTheNextOneWorks) {
  Watch watch;
  std::filesystem::remove(watch.directory());
  watch.send("capture-window lost 77");
  const Json triggered = watch.next();
  EXPECT_EQ(triggered["type"], "triggered");
  const Json error = watch.next();
  EXPECT_EQ(without(error, "capturedAt"),
            (Json{{"type", "error"},
                  {"code", "output_write_failed"},
                  {"message", "Could not write the captured PNG: No such file or directory"},
                  {"id", "lost"}}));
  EXPECT_TRUE(watch.calls("NSPanel.init").empty());  // no flash for a capture not written

  std::filesystem::create_directory(watch.directory());
  watch.send("capture-window kept 77");
  EXPECT_EQ(watch.next()["type"], "triggered");
  const Json captured = watch.next();
  EXPECT_EQ(captured["type"], "captured") << captured;
  EXPECT_EQ(captured["path"], watch.directory() + "/pictav-kept.png");
}

// Under a file-size limit a capture too large for it fails as on a full disk: its error, no
// temporary file left, the earlier capture of that id kept, and the mode runs on.
TEST(WatchTest, ACaptureBeyondTheFileSizeLimitFailsAndTheModeRunsOn) {
  // At scale 2, noise that does not compress makes a PNG of more than 1 MiB; one colour, a few
  // hundred bytes.
  const Json scenario = Json::parse(R"({"windows": [
    {"id": 77, "pid": 4242, "title": "Noise", "fill": "noise",
     "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}},
    {"id": 78, "pid": 4242, "title": "Plain", "fill": "#336699",
     "bounds": {"x": 0, "y": 0, "width": 400, "height": 300}}]})");
  Watch watch(scenario, "out", {{RLIMIT_FSIZE, 1 << 20}});
  auto capture = [&](const std::string& id, int window) {
    watch.send("capture-window " + id + " " + std::to_string(window));
    EXPECT_EQ(watch.next()["type"], "triggered");
    return without(watch.next(), "capturedAt");
  };
  const std::string kept = watch.directory() + "/pictav-same.png";
  auto contents = [&kept] {
    std::ifstream in(kept, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  EXPECT_EQ(capture("same", 78)["type"], "captured");
  const std::string before = contents();
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(capture("same", 77),
            (Json{{"type", "error"},
                  {"code", "output_write_failed"},
                  {"message", "Could not write the captured PNG: File too large"},
                  {"id", "same"}}));
  EXPECT_EQ(capture("after", 78)["type"], "captured");
  EXPECT_EQ(watch.program().waitExit(0), std::nullopt);
  EXPECT_EQ(contents(), before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(watch.directory())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pictav-after.png", "pictav-same.png"}));
}

// A capture without memory for its pixels, its conversion or its encoding fails with its error,
// which says so, and the mode runs on: the list is answered and the next capture is saved.
TEST(WatchTest, ACaptureWithoutMemoryFailsAndTheModeRunsOn) {
  struct Case {
    const char* where;
    const char* code;
    const char* message;
  };
  const std::vector<Case> cases{
      {"capture", "capture_stopped", "The capture ran out of memory for the window's pixels"},
      {"conversion", "frame_conversion_failed",
       "Could not convert the captured frame: out of memory."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Watch watch(Json{{"screenCapture", {{"outOfMemory", c.where}}}});
    watch.send("capture-window starved 77");
    EXPECT_EQ(watch.next()["type"], "triggered");
    EXPECT_EQ(
        without(watch.next(), "capturedAt"),
        (Json{{"type", "error"}, {"code", c.code}, {"message", c.message}, {"id", "starved"}}));
    watch.expectListedNext();
    watch.program().control(
        {{"op", "set"}, {"path", "/screenCapture/outOfMemory"}, {"value", nullptr}});
    watch.send("capture-window fed 77");
    EXPECT_EQ(watch.next()["type"], "triggered");
    EXPECT_EQ(watch.next()["type"], "captured");
    EXPECT_EQ(watch.program().stderrText().find("uncaught"), std::string::npos);
  }
}

// The same under a real address-space limit, whatever else the process holds: the pixels of a
// window of 4096 points square at scale 2 (8192 pixels a side, 256 MiB) are one block larger than
// the whole limit, while a window of the usual size is captured before and after.
TEST(WatchTest, ACaptureBeyondTheAddressSpaceLimitFailsAndTheModeRunsOn) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  const Json scenario = Json::parse(R"({"windows": [
    {"id": 77, "pid": 4242, "title": "Huge", "fill": "#336699",
     "bounds": {"x": 0, "y": 0, "width": 4096, "height": 4096}},
    {"id": 78, "pid": 4242, "title": "Usual", "fill": "#336699",
     "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}]})");
  Watch watch(scenario, "out", {{RLIMIT_AS, rlim_t{250} << 20}});
  auto capture = [&](const std::string& id, int window) {
    watch.send("capture-window " + id + " " + std::to_string(window));
    EXPECT_EQ(watch.next()["type"], "triggered");
    return watch.next(30);
  };
  const Json before = capture("before", 78);
  EXPECT_EQ(before["type"], "captured") << before;
  EXPECT_EQ(without(capture("huge", 77), "capturedAt"),
            (Json{{"type", "error"},
                  {"code", "capture_stopped"},
                  {"message", "The capture ran out of memory for the window's pixels"},
                  {"id", "huge"}}));
  watch.expectListedNext();
  const Json after = capture("after", 78);
  EXPECT_EQ(after["type"], "captured") << after;
  EXPECT_EQ(watch.program().waitExit(0), std::nullopt);
  EXPECT_EQ(watch.program().stderrText().find("uncaught"), std::string::npos)
      << watch.program().stderrText();
}

// What watch mode answered under an address-space limit when asked to capture the usual window
// (1000 by 800 points): its first line, "ready" or why it could not start; then the capture's two.
struct LimitedCapture {
  std::string trace;
  Json first;
  Json triggered;
  Json answer;
  std::optional<int> status;  // how it ended; nothing while it runs on
  std::string standardError;
};

// The flash, whose fade takes a fifth of a second of real time, is left out with reduced motion.
LimitedCapture captureUnderLimit(rlim_t limitMiB, const std::string& outputDirectory,
                                 bool flash = true) {
  Json scenario = Json::parse(R"({"windows": [
    {"id": 78, "pid": 4242, "title": "Usual", "fill": "#336699",
     "bounds": {"x": 0, "y": 0, "width": 1000, "height": 800}}]})");
  if (!flash) scenario["system"] = {{"reduceMotion", true}};
  LimitedCapture run{.trace = std::to_string(limitMiB) + " MiB"};
  harness::Program program(
      harness::ProgramOptions{.binary = "tamsel",
                              .arguments = {"--watch", "--output-dir", outputDirectory,
                                            "--excluded-bundle-id", kHost, "--external-trigger"},
                              .scenario = scenario,
                              .control = false,
                              .limits = {{RLIMIT_AS, limitMiB << 20}}});
  auto next = [&] { return nextEvent(program, 30); };
  run.first = next();
  if (run.first.value("code", "") == "helper_failed") {
    run.status = program.waitExit(30);
  } else {
    program.writeLine("capture-window a 78");
    run.triggered = next();
    run.answer = next();
    run.status = program.waitExit(0);
  }
  run.standardError = program.stderrText();
  return run;
}

// Under every limit from about the least it starts with to past what a capture needs, a MiB
// apart, so that memory runs out at every step of the way (the window list, the app's icon, the
// pixels, their conversion, the PNG): watch mode answers the capture with "captured" or its own
// failure and runs on, or does not start and says so.
TEST(WatchTest, UnderEveryAddressSpaceLimitACaptureIsAnsweredAndTheModeRunsOn) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  const std::set<std::string> failures{"capture_stopped", "frame_conversion_failed",
                                       "png_encoding_failed", "capture_processing_failed",
                                       "capture_setup_failed"};
  std::vector<rlim_t> limits;
  for (rlim_t mib = 64; mib <= 128; ++mib) limits.push_back(mib);
  harness::TemporaryDirectory output;
  harness::runInParallel(limits.size(), 8, [&](std::size_t i) {
    const LimitedCapture run =
        captureUnderLimit(limits[i], output.path() + "/" + std::to_string(i));
    if (run.first.value("code", "") == "helper_failed") {
      EXPECT_EQ(run.status, std::optional<int>(1 << 8)) << run.trace;
      return;
    }
    EXPECT_EQ(run.first, (Json{{"type", "ready"}})) << run.trace << "\n" << run.standardError;
    EXPECT_EQ(run.triggered.value("type", ""), "triggered") << run.trace;
    if (run.answer.value("type", "") != "captured") {
      EXPECT_TRUE(run.answer.value("type", "") == "error" &&
                  failures.contains(run.answer.value("code", "")))
          << run.trace << ": " << run.answer << "\n"
          << run.standardError;
    }
    EXPECT_EQ(run.status, std::nullopt) << run.trace << "\n" << run.standardError;
  });
}

// What a limit allows, a larger one allows too: from a margin above the least the capture needs
// (about 96 MiB; a busy machine has seen the PNG run out up to 106) to well past where a second
// malloc arena, whose 64 MiB of address space some runs reserved and others not, used to take the
// capture's memory away (up to about 160 MiB), every run captures. Eight runs at each limit, as
// when the threads allocate differs from run to run; without the flash, so that they take seconds.
TEST(WatchTest, FromWhereACaptureFitsEveryLargerLimitCapturesToo) {
  if (harness::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer needs what the limit holds";
  std::vector<rlim_t> limits;
  for (rlim_t mib = 116; mib <= 170; ++mib) limits.insert(limits.end(), 8, mib);
  harness::TemporaryDirectory output;
  harness::runInParallel(limits.size(), 8, [&](std::size_t i) {
    const LimitedCapture run =
        captureUnderLimit(limits[i], output.path() + "/" + std::to_string(i), false);
    EXPECT_EQ(run.answer.value("type", ""), "captured")
        << run.trace << ": " << run.first << " " << run.answer << "\n"
        << run.standardError;
  });
}

TEST(WatchTest, StandardInputCommandsAreFramedAndMalformedOnesAnsweredAtOnce) {
  Watch watch;
  watch.send("capture-window r9 abc");
  EXPECT_EQ(without(watch.next(), "capturedAt"),
            (Json{{"type", "error"},
                  {"code", "invalid_request"},
                  {"message", "capture-window requires a numeric window id."},
                  {"id", "r9"}}));
  const Json unknown{{"type", "error"},
                     {"code", "invalid_request"},
                     {"message", "Unknown Pictav helper request."}};
  for (const char* line : {"Trigger", "list-windows", "capture-window r9", "hello there"}) {
    watch.send(line);
    EXPECT_EQ(without(watch.next(), "capturedAt"), unknown) << line;
  }
  // Blank lines and a line that is not UTF-8 say nothing; a command split over two writes and
  // ended by a carriage return is one command.
  // The listener answers a line on its own thread before it reads the next, so the list is the
  // next line only when they said nothing.
  watch.program().writeBytes("\n \t \n\xff\xfe\nlist-win");
  watch.program().writeBytes("dows  split \r\n");
  const Json listed = watch.next();
  EXPECT_EQ(listed["type"], "windows") << listed;
  EXPECT_EQ(listed["requestId"], "split");

  // End of input stops the reading only: a capture under way still ends, and the program runs on.
  watch.holdNextFlash();
  watch.program().writeBytes("capture-window last 77\ntrigger");
  EXPECT_EQ(watch.next()["type"], "triggered");
  watch.waitForHeldFlash();
  watch.program().closeStdin();
  watch.program().advance(10);
  const Json captured = watch.next();
  EXPECT_EQ(captured["type"], "captured") << captured;
  EXPECT_EQ(captured["id"], "last");
  // The end of input is seen on the listener's thread, which nothing shows: short waits only.
  EXPECT_TRUE(watch.program().expectNoLine());
  EXPECT_EQ(watch.program().waitExit(0.2), std::nullopt);
}

TEST(WatchTest, AnOutputDirectoryThatCannotBeMadeEndsTheModeWithStatus64) {
  harness::TemporaryDirectory temp;
  const std::string file = temp.path() + "/file";
  std::ofstream(file) << "x";
  harness::Program program(
      harness::ProgramOptions{.binary = "tamsel",
                              .arguments = {"--watch", "--output-dir", file + "/out",
                                            "--excluded-bundle-id", kHost, "--external-trigger"},
                              .control = false});
  const std::optional<std::string> line = program.readLine();
  ASSERT_TRUE(line);
  const Json error = common::parseJsonDocument(*line).value_or(Json());
  EXPECT_EQ(error["code"], "output_directory_unavailable") << *line;
  EXPECT_EQ(error["message"].get<std::string>().rfind(
                "Could not prepare the private capture directory: ", 0),
            0u);
  EXPECT_FALSE(error.contains("id"));
  EXPECT_TRUE(program.outputEnds());  // no "ready"
  const std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 64);
}

// Started with standard output closed, "ready" fails its write as any event would, which ends
// the mode with status 1; it lands in no file of the desktop's, and the record file holds record
// entries alone.
TEST(WatchTest, WithStandardOutputClosedReadyFailsItsWriteAndEndsTheModeWithStatus1) {
  harness::TemporaryDirectory temp;
  harness::Program program(
      harness::ProgramOptions{.binary = "tamsel",
                              .arguments = {"--watch", "--output-dir", temp.path() + "/out",
                                            "--excluded-bundle-id", kHost, "--external-trigger"},
                              .control = false,
                              .record = true,
                              .closedStream = 1});
  const std::optional<int> status = program.waitExit(30);
  ASSERT_TRUE(status && WIFEXITED(*status)) << "still running";
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const Json record = program.recordAtExit();
  EXPECT_FALSE(record.empty());
  for (const Json& entry : record) {
    EXPECT_TRUE(entry.is_object() && entry.contains("seq") && entry.contains("call")) << entry;
  }
  EXPECT_EQ(record.dump().find("ready"), std::string::npos);
}

TEST(WatchTest, WithoutExternalTriggerTheListenerStillTakesCommandsButWritesNoReady) {
  harness::TemporaryDirectory temp;
  harness::Program program(
      harness::ProgramOptions{.binary = "tamsel",
                              .arguments = {"--watch", "--output-dir", temp.path() + "/out",
                                            "--excluded-bundle-id", kHost}});
  program.writeLine("list-windows r1");
  std::vector<Json> events;
  while (events.empty() || events.back()["type"] != "windows") {
    const std::optional<std::string> line = program.readLine();
    ASSERT_TRUE(line);
    events.push_back(common::parseJsonDocument(*line).value_or(Json()));
  }
  // Any "ready" here is the chord monitor's, written once its tap is in.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["type"], "ready");
  EXPECT_LE(events.size(), 2u);
  EXPECT_EQ(events.back()["requestId"], "r1");
}

TEST(WatchTest, BothOptionKeysCaptureTheFrontmostWindowOnceUntilTheChordIsBroken) {
  harness::TemporaryDirectory temp;
  harness::Program program(
      harness::ProgramOptions{.binary = "tamsel",
                              .arguments = {"--watch", "--output-dir", temp.path() + "/out",
                                            "--excluded-bundle-id", kHost}});
  auto next = [&] {
    return common::parseJsonDocument(program.readLine().value_or("null")).value_or(Json());
  };
  EXPECT_EQ(next(), (Json{{"type", "ready"}}));  // the chord's tap is in
  auto flags = [&](int keyCode, int flags) {
    EXPECT_EQ(program.control({{"op", "human"},
                               {"type", "flagsChanged"},
                               {"keyCode", keyCode},
                               {"flags", flags}})["ok"],
              true);
  };
  constexpr int kAlternate = 0x80000, kLeft = 0x20, kRight = 0x40;
  flags(58, kAlternate | kLeft);
  flags(61, kAlternate | kLeft | kRight);
  const Json triggered = next();
  ASSERT_EQ(triggered["type"], "triggered") << triggered;
  EXPECT_TRUE(isLowerCaseUUID(triggered["id"]));
  const Json captured = next();
  EXPECT_EQ(captured["type"], "captured") << captured;
  EXPECT_EQ(captured["id"], triggered["id"]);
  EXPECT_EQ(captured["sourceBundleIdentifier"], "com.example.browser");

  // Held on: another Option event with both keys still down does not repeat. Its callback has
  // returned once the record shows the Shift event's delivery, and a capture it started would be
  // on the capture queue before the list.
  std::int64_t since = program.logSize();
  flags(58, kAlternate | kLeft | kRight);
  flags(56, kAlternate | kLeft | kRight);
  ASSERT_TRUE(program.waitForLog(
      [](const Json& e) { return e["call"] == "eventTapCallback" && e["keyCode"] == 56; }, since));
  program.writeLine("list-windows held");
  Json listed = next();
  EXPECT_EQ(listed["type"], "windows") << listed;
  EXPECT_EQ(listed["requestId"], "held") << listed;
  // Broken and pressed again: the next capture.
  flags(61, kAlternate | kLeft);
  flags(61, kAlternate | kLeft | kRight);
  EXPECT_EQ(next()["type"], "triggered");
  EXPECT_EQ(next()["type"], "captured");
}

}  // namespace
}  // namespace tamsel_e2e

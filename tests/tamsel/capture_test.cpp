// The capture components end to end: the PNG files a window capture writes, the shrink loop,
// the flash, and the window frame stream's frames and failures, on the simulated desktop.
//
// A frame or a second failure of a stream would come from the stream's own queue, after a timer
// of that queue that an advance woke; the probe cannot reach that queue and the stream records
// nothing there, so "nothing more" after an advance is a short wait of real time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/png.h"
#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"

namespace {

using common::Json;

constexpr std::int64_t kLimit = 10485760;

Json bounds(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json scenario(const Json& window, Json extra = Json::object()) {
  Json s{{"windows", Json::array({window})}};
  for (auto& [key, value] : extra.items()) s[key] = value;
  return s;
}

Json notesWindow(const std::string& fill, const Json& b = bounds(100, 50, 400, 300)) {
  return Json{{"id", 77}, {"pid", 4242}, {"title", "Todo"}, {"bounds", b}, {"fill", fill}};
}

harness::ProgramOptions probe(const Json& s) {
  harness::ProgramOptions options;
  options.binary = "tamsel_capture_probe";
  options.scenario = s;
  return options;
}

Json event(harness::Program& program, double timeout = 10) {
  const std::optional<std::string> line = program.readLine(timeout);
  if (!line) return Json{{"type", "<none>"}};
  return common::parseJsonDocument(*line).value_or(Json{{"type", "<unparsable>"}});
}

std::string command(const Json& c) { return *common::writeJson(c, common::JsonStyle{}); }

std::vector<Json> calls(harness::Program& program, const std::string& name) {
  std::vector<Json> found;
  for (const Json& entry : program.logSince(0)) {
    if (entry["call"] == name) found.push_back(entry);
  }
  return found;
}

bool anyPanelVisible(harness::Program& program) {
  const Json world = program.dump();
  for (const Json& panel : world["panels"]) {
    if (panel["visible"] == true) return true;
  }
  return false;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(CaptureFileTest, WritesThePrivateFileOfTheWindowAtTheDisplaysScaleAndFlashesOverIt) {
  harness::TemporaryDirectory temp;
  const std::string dir = temp.path() + "/captures";
  std::filesystem::create_directory(dir);
  chmod(dir.c_str(), 0755);
  harness::Program program(probe(scenario(notesWindow("#336699"))));
  program.writeLine(command({{"op", "prepare"}, {"dir", dir}}));
  EXPECT_EQ(event(program)["type"], "prepared");
  EXPECT_EQ(modeOf(dir), 0700u);

  program.writeLine(command({{"op", "capture"}, {"id", "one"}, {"windowId", 77}, {"dir", dir}}));
  const Json captured = event(program);
  ASSERT_EQ(captured["type"], "captured") << captured;
  EXPECT_EQ(captured["id"], "one");
  EXPECT_EQ(captured["path"], dir + "/pictav-one.png");
  EXPECT_EQ(captured["name"], "pictav-one.png");
  EXPECT_EQ(captured["sourceAppName"], "Notes");
  EXPECT_EQ(captured["sourceWindowTitle"], "Todo");

  const std::string path = dir + "/pictav-one.png";
  EXPECT_EQ(modeOf(path), 0600u);
  const std::vector<std::uint8_t> png = readFile(path);
  EXPECT_LT(static_cast<std::int64_t>(png.size()), kLimit);
  const auto image = common::decodePng(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 800u);  // 400 points at scale 2
  EXPECT_EQ(image->height, 600u);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_EQ(image->pixels[i], 0x33);
    ASSERT_EQ(image->pixels[i + 1], 0x66);
    ASSERT_EQ(image->pixels[i + 2], 0x99);
    ASSERT_EQ(image->pixels[i + 3], 0xff);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left

  const std::vector<Json> starts = calls(program, "SCStream.startCapture");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["configuration"],
            Json::parse(R"({"width":800,"height":600,"minimumFrameInterval":[1,60],
                "pixelFormat":1111970369,"queueDepth":1,"scalesToFit":true,"showsCursor":false,
                "colorSpaceName":"kCGColorSpaceSRGB","capturesAudio":false})"));
  EXPECT_EQ(calls(program, "SCStream.stopCapture").size(), 1u);

  // The flash: over the window in bottom-left coordinates, in, out, gone before "captured".
  const std::vector<Json> panels = calls(program, "NSPanel.init");
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]["frame"], bounds(100, 550, 400, 300));
  EXPECT_EQ(panels[0]["styleMask"], 128);
  const std::vector<Json> animations = calls(program, "NSAnimationContext.runAnimationGroup");
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0]["to"], 0.34);
  EXPECT_EQ(animations[0]["duration"], 0.035);
  EXPECT_EQ(animations[0]["timing"], "easeOut");
  EXPECT_EQ(animations[1]["to"], 0);
  EXPECT_EQ(animations[1]["duration"], 0.17);
  EXPECT_EQ(animations[1]["timing"], "easeIn");
  EXPECT_EQ(calls(program, "NSPanel.orderOut").size(), 1u);
  EXPECT_FALSE(anyPanelVisible(program));  // ordered out before the completion
}

TEST(CaptureFileTest, TheFlashPanelIsAClickThroughScreenSaverPanelHiddenFromCaptures) {
  harness::Program program(probe(scenario(notesWindow("#ffffff"))));
  // The fade-in's end waits for the clock, so the panel is seen while it shows.
  program.hook({{"call", "NSAnimationContext.completed"}}, Json::array(), 10);
  program.writeLine(command({{"op", "flash"}, {"bounds", bounds(100, 50, 400, 300)}}));
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "hook"; }));
  const Json panels = program.dump()["panels"];
  ASSERT_EQ(panels.size(), 1u);
  const Json& panel = panels[0];
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["level"], 1000);
  EXPECT_EQ(panel["collectionBehavior"], 337);
  EXPECT_EQ(panel["ignoresMouseEvents"], true);
  EXPECT_EQ(panel["sharingType"], 0);
  EXPECT_EQ(panel["opaque"], false);
  EXPECT_EQ(panel["hasShadow"], false);
  EXPECT_EQ(panel["hidesOnDeactivate"], false);
  EXPECT_EQ(panel["contentView"]["layer"]["cornerRadius"], 10);
  EXPECT_EQ(panel["contentView"]["layer"]["masksToBounds"], true);
  EXPECT_EQ(panel["contentView"]["frame"], bounds(0, 0, 400, 300));
  // The completion follows the flash: a "prepare", answered on the main queue behind the
  // fade-in's end, is answered before it, and the fade-out is held in its turn.
  harness::TemporaryDirectory temp;
  const std::int64_t fadeIn = program.logSize();
  program.hook({{"call", "NSAnimationContext.completed"}}, Json::array(), 10);
  program.writeLine(command({{"op", "prepare"}, {"dir", temp.path()}}));
  program.advance(10);
  EXPECT_EQ(event(program)["type"], "prepared");
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "hook"; }, fadeIn));
  program.advance(10);
  EXPECT_EQ(event(program)["type"], "flashed");
  EXPECT_FALSE(anyPanelVisible(program));  // ordered out before the completion
}

TEST(CaptureFileTest, SkipsTheFlashUnderReducedMotionAndForAWindowOnNoDisplay) {
  harness::Program program(
      probe(scenario(notesWindow("#000000"), {{"system", {{"reduceMotion", true}}}})));
  program.writeLine(command({{"op", "flash"}, {"bounds", bounds(100, 50, 400, 300)}}));
  EXPECT_EQ(event(program)["type"], "flashed");
  EXPECT_TRUE(calls(program, "NSPanel.init").empty());
  EXPECT_EQ(calls(program, "accessibilityDisplayShouldReduceMotion").size(), 1u);

  harness::Program offscreen(probe(scenario(notesWindow("#000000"))));
  offscreen.writeLine(command({{"op", "flash"}, {"bounds", bounds(5000, 5000, 400, 300)}}));
  EXPECT_EQ(event(offscreen)["type"], "flashed");
  EXPECT_TRUE(calls(offscreen, "NSPanel.init").empty());
}

TEST(CaptureFileTest, FlashesAWindowOnTwoDisplaysThroughTheDisplayHoldingMoreOfIt) {
  const Json displays = Json::parse(R"([
      {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}, "scale": 2},
      {"id": 2, "bounds": {"x": 1440, "y": 0, "width": 1920, "height": 1080}, "scale": 1}])");
  harness::Program program(probe(scenario(notesWindow("#000000"), {{"displays", displays}})));
  const struct {
    Json window;
    Json panel;
  } cases[] = {
      {bounds(1240, 100, 400, 300), bounds(1240, 500, 400, 300)},  // equal parts: the first
      {bounds(1340, 100, 400, 300), bounds(1340, 500, 400, 300)},  // mostly on the second
  };
  for (const auto& c : cases) {
    const std::int64_t since = program.logSize();
    program.writeLine(command({{"op", "flash"}, {"bounds", c.window}}));
    ASSERT_TRUE(
        program.waitForLog([](const Json& e) { return e["call"] == "NSPanel.init"; }, since));
    program.advance(1);
    program.advance(1);
    EXPECT_EQ(event(program)["type"], "flashed");
    EXPECT_EQ(calls(program, "NSPanel.init").back()["frame"], c.panel) << c.window;
  }
}

TEST(CaptureFileTest, ShrinksANoiseWindowBelowTheAttachmentLimit) {
  harness::TemporaryDirectory temp;
  // 1440 x 900 points at scale 2: 2880 x 1800 pixels of noise, a PNG of about 20 MiB.
  harness::Program program(probe(scenario(notesWindow("noise", bounds(0, 0, 1440, 900)))));
  program.writeLine(
      command({{"op", "capture"}, {"id", "n"}, {"windowId", 77}, {"dir", temp.path()}}));
  const Json captured = event(program, 60);
  ASSERT_EQ(captured["type"], "captured") << captured;
  const std::vector<std::uint8_t> png = readFile(temp.path() + "/pictav-n.png");
  EXPECT_LT(static_cast<std::int64_t>(png.size()), kLimit);
  EXPECT_GT(static_cast<std::int64_t>(png.size()), kLimit / 2);  // one pass, not several
  const auto image = common::decodePng(png);
  ASSERT_TRUE(image);
  EXPECT_LT(image->width, 2880u);
  EXPECT_GT(image->width, 1440u);
  EXPECT_NEAR(static_cast<double>(image->width) / image->height, 1.6, 0.01);
}

TEST(CaptureFileTest, RefusesIdsThatAreNoFileNameAndReportsWritesThatFail) {
  harness::TemporaryDirectory temp;
  harness::Program program(probe(scenario(notesWindow("#123456"))));
  for (const std::string& id : {std::string("a/b"), std::string("a\0b", 3)}) {
    program.writeLine(
        command({{"op", "capture"}, {"id", id}, {"windowId", 77}, {"dir", temp.path()}}));
    const Json e = event(program);
    EXPECT_EQ(e["type"], "error");
    EXPECT_EQ(e["code"], "output_write_failed");
    EXPECT_EQ(e["id"], id);
    EXPECT_EQ(e["message"].get<std::string>().rfind("Could not write the captured PNG: ", 0), 0u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/pictav-a"));

  const std::string gone = temp.path() + "/gone";
  program.writeLine(command({{"op", "prepare"}, {"dir", gone}}));
  EXPECT_EQ(event(program)["type"], "prepared");
  std::filesystem::remove(gone);
  program.writeLine(command({{"op", "capture"}, {"id", "x"}, {"windowId", 77}, {"dir", gone}}));
  EXPECT_EQ(event(program)["code"], "output_write_failed");
  EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(CaptureFileTest, ReportsExactlyOneOutcomeOfAFrameThatNeverComesOrCannotBeConverted) {
  harness::TemporaryDirectory temp;
  harness::Program idle(probe(
      scenario(notesWindow("#123456"), {{"screenCapture", {{"frames", {"idle", "blank"}}}}})));
  idle.writeLine(command({{"op", "capture"}, {"id", "t"}, {"windowId", 77}, {"dir", temp.path()}}));
  ASSERT_TRUE(idle.waitForLog([](const Json& e) { return e["call"] == "SCStream.startCapture"; }));
  idle.advance(6);
  const Json timedOut = event(idle);
  EXPECT_EQ(timedOut["code"], "capture_timed_out") << timedOut;
  idle.advance(7);
  EXPECT_TRUE(idle.expectNoLine());

  harness::Program broken(probe(
      scenario(notesWindow("#123456"),
               {{"screenCapture", {{"frames", {"noAttachments", "unconvertible", "complete"}}}}})));
  broken.writeLine(
      command({{"op", "capture"}, {"id", "u"}, {"windowId", 77}, {"dir", temp.path()}}));
  const Json failed = event(broken);
  EXPECT_EQ(failed["code"], "frame_conversion_failed");
  EXPECT_EQ(failed["message"], "Could not convert the captured frame.");
  broken.advance(7);
  EXPECT_TRUE(broken.expectNoLine());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

Json streamCommand(Json extra = Json::object()) {
  Json c{{"op", "stream"}, {"windowId", 77}};
  for (auto& [key, value] : extra.items()) c[key] = value;
  return c;
}

TEST(WindowFrameStreamTest, MonitoredStreamFollowsTheWindowsSize) {
  harness::Program program(probe(scenario(notesWindow("#ffffff"))));
  program.writeLine(command(streamCommand(
      {{"maximumDimension", 960}, {"framesPerSecond", 15}, {"monitorsWindow", true}})));
  Json frame = event(program);
  EXPECT_EQ(frame, Json::parse(R"({"type":"frame","width":800,"height":600})"));
  const Json start = calls(program, "SCStream.startCapture").at(0)["configuration"];
  EXPECT_EQ(start["queueDepth"], 2);
  EXPECT_EQ(start["minimumFrameInterval"], Json::parse("[1,15]"));

  program.advance(1);  // same size: nothing changes
  EXPECT_TRUE(program.expectNoLine());
  EXPECT_TRUE(calls(program, "SCStream.updateConfiguration").empty());

  ASSERT_TRUE(program.control({{"op", "set"},
                               {"path", "/windows/77/bounds"},
                               {"value", bounds(100, 50, 1000, 300)}})["ok"]);
  program.advance(1);
  frame = event(program);
  EXPECT_EQ(frame, Json::parse(R"({"type":"frame","width":960,"height":288})"));
  const std::vector<Json> updates = calls(program, "SCStream.updateConfiguration");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["configuration"]["width"], 960);
  EXPECT_EQ(updates[0]["configuration"]["height"], 288);

  program.writeLine(command({{"op", "stopStream"}}));
  EXPECT_EQ(event(program)["type"], "streamStopped");
  program.advance(7);
  EXPECT_TRUE(program.expectNoLine());
}

TEST(WindowFrameStreamTest, UnmonitoredStreamNeverReadsTheWindowList) {
  harness::Program program(probe(scenario(notesWindow("#ffffff"))));
  program.writeLine(command(streamCommand()));
  EXPECT_EQ(event(program)["type"], "frame");
  ASSERT_TRUE(program.control({{"op", "closeWindow"}, {"id", 77}})["ok"]);
  program.advance(3);
  program.advance(4);
  EXPECT_TRUE(program.expectNoLine());
  EXPECT_TRUE(calls(program, "copyWindowInfo").empty());
}

TEST(WindowFrameStreamTest, AStopBeforeTheLookupAnswersCreatesNoPlatformStream) {
  harness::Program program(probe(scenario(notesWindow("#ffffff"))));
  program.hook({{"call", "SCShareableContent.get"}}, Json::array(), 5);  // answers late
  program.writeLine(command(streamCommand({{"monitorsWindow", true}})));
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "hook"; }));
  program.writeLine(command({{"op", "stopStream"}}));
  EXPECT_EQ(event(program)["type"], "streamStopped");
  program.advance(5);
  ASSERT_TRUE(
      program.waitForLog([](const Json& e) { return e["call"] == "SCShareableContent.get"; }));
  program.advance(7);
  EXPECT_TRUE(program.expectNoLine());
  EXPECT_TRUE(calls(program, "SCStream.addStreamOutput").empty());
  EXPECT_TRUE(calls(program, "SCStream.startCapture").empty());
}

struct FailureCase {
  const char* name;
  Json scenarioExtra;
  Json streamExtra;
  Json window;
  // After the stream started: a control command, then an advance of the clock.
  Json then;
  double advance;
  const char* code;
  const char* message;
};

TEST(WindowFrameStreamTest, EachFailureStopsTheStreamAndIsReportedOnce) {
  const Json monitored{{"monitorsWindow", true}};
  const Json resize{
      {"op", "set"}, {"path", "/windows/77/bounds"}, {"value", bounds(0, 0, 500, 500)}};
  const FailureCase cases[] = {
      {"permission",
       {{"permissions", {{"screenRecording", "denied"}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       0,
       "screen_recording_required",
       "Screen Recording is required for the preview. Enable it in Kiv\u2019s permission setup."},
      {"no such window",
       {},
       {{"windowId", 999}},
       notesWindow("#fff"),
       nullptr,
       0,
       "target_unavailable",
       "The selected window is no longer available."},
      {"other owner",
       {},
       {{"ownerPid", 4343}},
       notesWindow("#fff"),
       nullptr,
       0,
       "target_unavailable",
       "The selected window is no longer available."},
      {"lookup error",
       {{"screenCapture", {{"contentError", "The lookup failed."}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       0,
       "target_unavailable",
       "The lookup failed."},
      {"too low",
       {},
       {},
       notesWindow("#fff", bounds(0, 0, 100, 1.5)),
       nullptr,
       0,
       "invalid_window_dimensions",
       "The selected window has no capturable area."},
      {"output",
       {{"screenCapture", {{"addOutputError", "No output."}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       0,
       "capture_setup_failed",
       "No output."},
      {"start",
       {{"screenCapture", {{"startError", "No start."}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       0,
       "capture_start_failed",
       "No start."},
      {"no frame",
       {{"screenCapture", {{"frames", {"idle", "suspended", "invalid"}}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       6,
       "capture_timed_out",
       "The selected window did not deliver a frame."},
      {"system stop",
       {{"screenCapture", {{"frames", {Json{{"stop", "Stopped by the system."}}}}}}},
       {},
       notesWindow("#fff"),
       nullptr,
       0,
       "capture_stopped",
       "Stopped by the system."},
      {"closed",
       {},
       monitored,
       notesWindow("#fff"),
       Json{{"op", "closeWindow"}, {"id", 77}},
       1,
       "target_unavailable",
       "The selected window was closed. Waiting for the next target."},
      {"reconfiguration",
       {{"screenCapture", {{"updateError", "No update."}}}},
       monitored,
       notesWindow("#fff"),
       resize,
       1,
       "capture_configuration_failed",
       "No update."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Program program(probe(scenario(c.window, c.scenarioExtra)));
    program.writeLine(command(streamCommand(c.streamExtra)));
    if (!c.then.is_null() || c.advance > 0) {
      ASSERT_TRUE(program.waitForLog([](const Json& e) {
        return e["call"] == "SCShareableContent.get" || e["call"] == "SCStream.startCapture";
      }));
    }
    if (!c.then.is_null()) {
      EXPECT_EQ(event(program)["type"], "frame");
      ASSERT_TRUE(program.control(c.then)["ok"]);
    }
    if (c.advance > 0) program.advance(c.advance);
    const Json failure = event(program);
    EXPECT_EQ(failure["type"], "error");
    EXPECT_EQ(failure["code"], c.code);
    EXPECT_EQ(failure["message"], c.message);
    program.advance(7);
    EXPECT_TRUE(program.expectNoLine());
    if (std::string(c.code) == "screen_recording_required") {
      EXPECT_TRUE(calls(program, "SCShareableContent.get").empty());
    }
  }
}

}  // namespace

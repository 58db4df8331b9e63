// The bound window's screenshot end to end: "session.observe" with "screenshot" true answers the
// window alone as an inline PNG at its final size, or one of the capture's failures.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/png.h"
#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const Json kNotes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};

// drevon on the default desktop, but for streams that deliver no frame: the overlay's live
// preview re-proves the binding on each frame it takes, which a loaded machine may let come
// after a case has changed the window, and the session would be stopped before the
// screenshot's own proof. The screenshot does not come from a stream.
harness::Program drevonWithoutPreviewFrames() {
  return harness::Program(
      harness::ProgramOptions{.scenario = Json{{"screenCapture", {{"frames", Json::array()}}}}});
}

std::string open(harness::Program& drevon) {
  drevon.writeLine(request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
  const Json reply = Json::parse(drevon.readLine().value_or("null"));
  EXPECT_TRUE(reply.contains("response") && reply["response"].contains("result")) << reply;
  // The overlay's live preview asks for the same content: let it settle first so that what
  // follows is the screenshot's alone.
  EXPECT_TRUE(
      drevon.waitForLog([](const Json& e) { return e["call"] == "SCStream.startCapture"; }));
  return reply["response"]["result"].value("sessionId", "");
}

void observeScreenshot(harness::Program& drevon, const std::string& session) {
  drevon.writeLine(request(
      "o", "t", Json{{"method", "session.observe"}, {"sessionId", session}, {"screenshot", true}}));
}

Json set(const std::string& path, const Json& value) {
  return Json{{"op", "set"}, {"path", path}, {"value", value}};
}

std::vector<Json> calls(harness::Program& drevon, std::int64_t since, const std::string& name) {
  std::vector<Json> found;
  for (const Json& entry : drevon.logSince(since)) {
    if (entry["call"] == name) found.push_back(entry);
  }
  return found;
}

// The PNG's signature and header chunk: size, 8 bits, RGBA.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t n : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(n >> shift & 0xff);
  }
  return header + std::string("\x08\x06\0\0\0", 5);
}

// The decoded image of a screenshot payload, after its fixed fields were checked.
std::optional<common::RgbaImage> imageOf(const Json& screenshot) {
  EXPECT_EQ(screenshot["mimeType"], "image/png");
  EXPECT_EQ(screenshot["payload"]["kind"], "data");
  EXPECT_EQ(screenshot.size(), 4u);
  const auto bytes = common::base64Decode(screenshot["payload"].value("base64", ""));
  if (!bytes) return std::nullopt;
  EXPECT_EQ(bytes->substr(0, 29), pngHeader(screenshot["width"].get<std::uint32_t>(),
                                            screenshot["height"].get<std::uint32_t>()));
  const auto png = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto image = common::decodePng(png);
  if (image) {
    EXPECT_EQ(screenshot["width"], image->width);
    EXPECT_EQ(screenshot["height"], image->height);
  }
  return image;
}

TEST(ScreenshotTest, TheBoundWindowAloneComesBackAsAnInlinePngOfItsPixels) {
  harness::Program drevon = drevonWithoutPreviewFrames();
  const std::string session = open(drevon);
  const std::int64_t since = drevon.logSize();
  observeScreenshot(drevon, session);
  const std::string line = drevon.readLine().value_or("");
  ASSERT_TRUE(line.starts_with(R"({"id":"o","response":{"method":"session.observe","result":{)"))
      << line.substr(0, 200);
  const Json screenshot = Json::parse(line)["response"]["result"]["screenshot"];
  const auto image = imageOf(screenshot);
  ASSERT_TRUE(image);
  // 1000 x 800 points at the largest scale; the browser window in front of it is not in it.
  EXPECT_EQ(image->width, 2000u);
  EXPECT_EQ(image->height, 1600u);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_EQ(image->pixels[i], 0xf4) << i;
    ASSERT_EQ(image->pixels[i + 1], 0xf1) << i;
    ASSERT_EQ(image->pixels[i + 2], 0xe8) << i;
    ASSERT_EQ(image->pixels[i + 3], 0xff) << i;
  }

  const std::vector<Json> content = calls(drevon, since, "SCShareableContent.get");
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0]["excludingDesktopWindows"], true);
  EXPECT_EQ(content[0]["onScreenWindowsOnly"], false);
  const std::vector<Json> shots = calls(drevon, since, "SCScreenshotManager.captureImage");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0]["window"], 77);
  EXPECT_EQ(shots[0]["configuration"]["width"], 2000);
  EXPECT_EQ(shots[0]["configuration"]["height"], 1600);
  EXPECT_EQ(shots[0]["configuration"]["showsCursor"], false);
  EXPECT_TRUE(calls(drevon, since, "SCStream.startCapture").empty());  // one frame, no stream
}

struct Size {
  double width;
  double height;
  bool onScreen;
  std::uint32_t pixelsWide;
  std::uint32_t pixelsHigh;
};

TEST(ScreenshotTest, TheLongSideStaysWithin2048PixelsAtAtMostTwoPixelsAPoint) {
  const std::vector<Size> sizes{{1600, 1000, true, 2048, 1280},
                                {4096, 100, true, 2048, 50},
                                {300, 200, true, 600, 400},
                                {5000, 1, true, 2048, 1},
                                {640, 480, false, 1280, 960}};  // off screen, still found
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    harness::Program drevon = drevonWithoutPreviewFrames();
    const std::string session = open(drevon);
    drevon.control(set("/windows/77/bounds",
                       {{"x", 0}, {"y", 0}, {"width", size.width}, {"height", size.height}}));
    drevon.control(set("/windows/77/onScreen", size.onScreen));
    drevon.control(set("/windows/77/fill", "#204060"));
    observeScreenshot(drevon, session);
    const Json reply = Json::parse(drevon.readLine().value_or("null"));
    const auto image = imageOf(reply["response"]["result"]["screenshot"]);
    ASSERT_TRUE(image) << reply.dump().substr(0, 300);
    EXPECT_EQ(image->width, size.pixelsWide);
    EXPECT_EQ(image->height, size.pixelsHigh);
    EXPECT_EQ((std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 4)),
              (std::vector<std::uint8_t>{0x20, 0x40, 0x60, 0xff}));
  }
}

struct Refusal {
  std::string name;
  std::function<void(harness::Program&)> arrange;
  std::string code;
  std::string message;
  std::vector<std::string> absentCalls;  // platform calls the failure must not have made
};

TEST(ScreenshotTest, EachCaptureFailureAnswersTheWholeObserveWithItsError) {
  const std::string unavailable = "target-unavailable";
  const std::string failed = "Window capture failed; no fallback was attempted";
  const std::vector<Refusal> refusals{
      {"no Screen Recording",
       [](harness::Program& d) { d.control(set("/permissions/screenRecording", "denied")); },
       "permission-denied",
       "Screen Recording permission is required",
       {"SCShareableContent.get"}},
      {"a PNG over the inline limit",
       [](harness::Program& d) {
         // 1200 x 1000 pixels that do not compress: about 4 MB of PNG.
         d.control(set("/windows/77/bounds/width", 600));
         d.control(set("/windows/77/bounds/height", 500));
         d.control(set("/windows/77/fill", "noise"));
       },
       "unsupported", "Window capture exceeds the inline image limit"},
      {"shareable content fails",
       [](harness::Program& d) { d.control(set("/screenCapture/contentError", "No content.")); },
       unavailable,
       failed,
       {"SCScreenshotManager.captureImage"}},
      {"the screenshot fails",
       [](harness::Program& d) { d.control(set("/screenCapture/screenshotError", "No image.")); },
       unavailable, failed},
      {"no memory for the screenshot's pixels",
       [](harness::Program& d) { d.control(set("/screenCapture/outOfMemory", "capture")); },
       "internal", "Window capture failed: out of memory"},
      {"the window has no owner among the shareable windows",
       [](harness::Program& d) {
         // The content sees the window under another pid; the binding still holds afterwards.
         d.hook(Json{{"call", "SCShareableContent.get"}},
                Json::array({set("/windows/77/pid", 4343),
                             {{"op", "hook"},
                              {"when", {{"call", "copyWindowInfo"}}},
                              {"then", Json::array({set("/windows/77/pid", 4242)})}}}));
       },
       unavailable,
       "Requested window is unavailable for capture",
       {"SCScreenshotManager.captureImage"}},
      {"the window moves during the capture",
       [](harness::Program& d) {
         d.hook(Json{{"call", "SCScreenshotManager.captureImage"}},
                Json::array({set("/windows/77/bounds/x", 101)}));
       },
       unavailable, "Window moved or resized during the operation"},
      {"the window closes during the capture: the re-proof's own failure",
       [](harness::Program& d) {
         d.hook(Json{{"call", "SCScreenshotManager.captureImage"}},
                Json::array({{{"op", "closeWindow"}, {"id", 77}}}));
       },
       unavailable, "Bound exact CGWindow metadata unavailable"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    harness::Program drevon = drevonWithoutPreviewFrames();
    const std::string session = open(drevon);
    const std::int64_t since = drevon.logSize();
    refusal.arrange(drevon);
    observeScreenshot(drevon, session);
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("o", "session.observe", refusal.code, refusal.message));
    for (const std::string& call : refusal.absentCalls) {
      EXPECT_TRUE(calls(drevon, since, call).empty()) << call;
    }
  }
}

TEST(ScreenshotTest, APreviewFrameWithoutMemoryEndsThePreviewAndNothingElse) {
  // The overlay's preview cannot draw its first frame: it stops its stream, and the session,
  // its screenshot and the program go on.
  harness::Program drevon(harness::ProgramOptions{
      .scenario = Json{{"screenCapture", {{"outOfMemory", "conversion"}}}}});
  const std::string session = open(drevon);
  EXPECT_TRUE(drevon.waitForLog([](const Json& e) { return e["call"] == "SCStream.stopCapture"; }));
  observeScreenshot(drevon, session);
  const std::string line = drevon.readLine().value_or("");
  EXPECT_TRUE(line.starts_with(R"({"id":"o","response":{"method":"session.observe","result":{)"))
      << line.substr(0, 200);
  EXPECT_EQ(drevon.stderrText().find("uncaught"), std::string::npos) << drevon.stderrText();
}

TEST(ScreenshotTest, ACaptureThatNeverAnswersTimesOutAfterFiveSeconds) {
  harness::Program drevon = drevonWithoutPreviewFrames();
  const std::string session = open(drevon);
  drevon.control(set("/screenCapture/contentAnswers", false));
  const std::int64_t since = drevon.logSize();
  observeScreenshot(drevon, session);
  ASSERT_TRUE(drevon.waitForLog([](const Json& e) { return e["call"] == "SCShareableContent.get"; },
                                since));
  // The capture holds the operation queue, so no later reply can mark "not yet": these short
  // waits are the only check that the time-out is not early.
  EXPECT_TRUE(drevon.expectNoLine(0.2));
  drevon.advance(4);
  EXPECT_TRUE(drevon.expectNoLine(0.2));
  drevon.advance(1);  // the fifth second: the time-out is due now, not later
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("o", "session.observe", "timeout", "Window capture timed out"));
}

TEST(ScreenshotTest, AStopDuringTheCaptureAnswersSessionStoppedAtOnce) {
  harness::Program drevon = drevonWithoutPreviewFrames();
  const std::string session = open(drevon);
  const std::int64_t since = drevon.logSize();
  const std::int64_t hook =
      drevon.hook(Json{{"call", "SCShareableContent.get"}}, Json::array(), 60);
  observeScreenshot(drevon, session);
  ASSERT_TRUE(drevon.waitForLog(
      [&](const Json& e) { return e["call"] == "hook" && e.value("hook", 0) == hook; }, since));
  drevon.writeLine(request("s", "t", Json{{"method", "stop"}, {"sessionId", session}}));
  // The stop's own lines and the observe's answer, without the clock moving.
  std::set<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.insert(drevon.readLine().value_or(""));
  EXPECT_EQ(lines, (std::set<std::string>{
                       "{\"event\":{\"sessionId\":\"" + session + "\",\"type\":\"stopped\"}}",
                       resultReply("s", "stop", "{\"stoppedSessionIds\":[\"" + session + "\"]}"),
                       errorReply("o", "session.observe", "cancelled", "Session stopped")}));
  // The late content finds its caller gone: no image is taken for it.
  drevon.advance(60);
  ASSERT_TRUE(drevon.waitForLog([](const Json& e) { return e["call"] == "SCShareableContent.get"; },
                                since));
  awaitAccepted(drevon);
  EXPECT_TRUE(calls(drevon, since, "SCScreenshotManager.captureImage").empty());
}

}  // namespace
}  // namespace drevon_e2e

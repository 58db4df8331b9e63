// Computer-frames mode end to end: the test is the host, listening on a Unix socket for the
// program's JPEG records, while the simulated desktop streams the window at its frame rate.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/jpeg.h"
#include "common/json.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tests/harness/last_line_grace.h"
#include "tests/harness/program.h"

namespace {

using common::Json;
using Clock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 15;

// The host's side of the frame socket: listens at a path in a private directory, accepts the
// program's one connection and reads its records, each read bounded by a real time-out.
class Host {
 public:
  explicit Host(std::string path = "") {
    char name[] = "/tmp/tcf-XXXXXX";
    directory_ = ::mkdtemp(name);
    path_ = path.empty() ? directory_ + "/frames.sock" : directory_ + "/" + path;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
  }
  ~Host() {
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
    std::filesystem::remove_all(directory_);
  }
  const std::string& path() const { return path_; }

  bool accept(double timeoutSeconds = 10) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeoutSeconds * 1000)) != 1) return false;
    connection_ = ::accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  void closeConnection() {
    ::close(connection_);
    connection_ = -1;
  }

  // Exactly n bytes, or nothing when they do not all arrive in time or the stream ends.
  std::optional<std::vector<std::uint8_t>> readBytes(std::size_t n, double timeoutSeconds) {
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (got < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready{connection_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
        return std::nullopt;
      }
      const ssize_t r = ::read(connection_, bytes.data() + got, n - got);
      if (r <= 0) return std::nullopt;
      got += static_cast<std::size_t>(r);
    }
    return bytes;
  }

  // The JPEG bytes of the next record.
  std::optional<std::vector<std::uint8_t>> readRecord(double timeoutSeconds = 10) {
    const auto length = readBytes(4, timeoutSeconds);
    if (!length) return std::nullopt;
    const std::uint32_t n = (*length)[0] | (*length)[1] << 8 | (*length)[2] << 16 |
                            static_cast<std::uint32_t>((*length)[3]) << 24;
    return readBytes(n, timeoutSeconds);
  }

  // True when a byte arrives within the time.
  bool ready(double seconds) {
    pollfd ready{connection_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(seconds * 1000)) == 1;
  }
  // True when not one byte arrives within the (short) time.
  bool quiet(double seconds = 0.3) { return !ready(seconds); }

 private:
  std::string directory_;
  std::string path_;
  int listener_ = -1;
  int connection_ = -1;
};

Json bounds(double width, double height) {
  return Json{{"x", 0}, {"y", 0}, {"width", width}, {"height", height}};
}

Json scenario(const std::string& fill, Json extra = Json::object()) {
  Json s{{"windows", Json::array({Json{{"id", 77},
                                       {"pid", 4242},
                                       {"title", "Todo"},
                                       {"bounds", bounds(1440, 900)},
                                       {"fill", fill}}})},
         {"screenCapture", {{"steadyFrames", true}}}};
  for (auto& [key, value] : extra.items()) s[key] = value;
  return s;
}

harness::ProgramOptions frames(const std::string& socketPath, const Json& s,
                               std::vector<std::string> extra = {}, bool control = true) {
  harness::ProgramOptions options;
  options.binary = "tamsel";
  options.arguments = {"--computer-frames", "--window-id", "77", "--out", socketPath};
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  options.scenario = s;
  options.control = control;  // a program that ends at once never serves its control socket
  return options;
}

Json event(harness::Program& program) {
  const std::optional<std::string> line = program.readLine();
  if (!line) return Json{{"type", "<none>"}};
  return common::parseJsonDocument(*line).value_or(Json{{"type", "<unparsable>"}});
}

// The one "error" event and the status 1 that end every failure; nothing follows the event.
void expectEndsWith(harness::Program& program, const Json& error, const std::string& code,
                    const std::string& message) {
  ASSERT_EQ(error["type"], "error") << error;
  EXPECT_EQ(error["code"], code) << error;
  EXPECT_EQ(error["message"], message) << error;
  EXPECT_TRUE(error.contains("capturedAt"));
  EXPECT_FALSE(error.contains("id"));
  EXPECT_FALSE(error.contains("requestId"));
  const std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_TRUE(program.outputEnds());
}

void expectEndsWith(harness::Program& program, const std::string& code,
                    const std::string& message) {
  expectEndsWith(program, event(program), code, message);
}

std::int64_t framesDelivered(harness::Program& program) {
  std::int64_t n = 0;
  for (const Json& entry : program.logSince(0)) {
    if (entry["call"] == "hook" && entry["trigger"] == "SCStream.frame") ++n;
  }
  return n;
}

// Every frame after the start shows in the record as a hook entry.
void countFrames(harness::Program& program) {
  ASSERT_EQ(program.control(
                {{"op", "hook"}, {"when", {{"call", "SCStream.frame"}}}, {"repeat", true}})["ok"],
            true);
}

// Frames follow the clock from the stream's start on.
void waitForStart(harness::Program& program) {
  ASSERT_TRUE(
      program.waitForLog([](const Json& e) { return e["call"] == "SCStream.startCapture"; }));
}

// The program has written "ready", connected and started its stream; frames are counted.
void streaming(harness::Program& program, Host& host) {
  countFrames(program);
  EXPECT_EQ(event(program)["type"], "ready");
  ASSERT_TRUE(host.accept());
  waitForStart(program);
}

// Advances the clock by one frame interval and waits until the desktop has made that frame.
void nextFrame(harness::Program& program) {
  const std::int64_t since = program.logSize();
  program.advance(kFrame);
  ASSERT_TRUE(program.waitForLog(
      [](const Json& e) { return e["call"] == "hook" && e["trigger"] == "SCStream.frame"; },
      since));
}

// The next record: the one on its way, else one of a frame the clock is advanced for, a frame at
// a time. The tap drops a frame that comes while it still encodes or writes the last record, and
// it may still be writing one the host has read whole, so one frame is not enough.
std::optional<std::vector<std::uint8_t>> nextRecord(harness::Program& program, Host& host) {
  for (int frame = 0; frame < 100; ++frame) {
    if (host.ready(0.1)) return host.readRecord();
    nextFrame(program);
    if (testing::Test::HasFatalFailure()) break;
  }
  return std::nullopt;
}

void expectImage(const std::vector<std::uint8_t>& jpeg, std::uint32_t width, std::uint32_t height,
                 int red, int green, int blue) {
  const auto image = common::decodeJpeg(jpeg);
  ASSERT_TRUE(image) << "not a JPEG";
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_LE(std::abs(image->pixels[i] - red), 3);
    ASSERT_LE(std::abs(image->pixels[i + 1] - green), 3);
    ASSERT_LE(std::abs(image->pixels[i + 2] - blue), 3);
  }
}

TEST(ComputerFramesTest, StreamsJpegRecordsOfTheWindowAtFifteenFramesAndFollowsAResize) {
  Host host;
  harness::Program program(frames(host.path(), scenario("#336699")));
  countFrames(program);
  EXPECT_EQ(event(program), Json::parse(R"({"type":"ready"})"));
  ASSERT_TRUE(host.accept());

  // 1440 x 900 points within 960 pixels: 960 x 600, at the start and on every frame after.
  auto record = host.readRecord();
  ASSERT_TRUE(record);
  expectImage(*record, 960, 600, 0x33, 0x66, 0x99);
  record = nextRecord(program, host);
  ASSERT_TRUE(record);
  expectImage(*record, 960, 600, 0x33, 0x66, 0x99);

  std::vector<Json> starts;
  for (const Json& e : program.logSince(0)) {
    if (e["call"] == "SCStream.startCapture") starts.push_back(e);
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["window"], 77);
  EXPECT_EQ(starts[0]["configuration"]["width"], 960);
  EXPECT_EQ(starts[0]["configuration"]["height"], 600);
  EXPECT_EQ(starts[0]["configuration"]["minimumFrameInterval"], Json::parse("[1,15]"));
  EXPECT_EQ(starts[0]["configuration"]["queueDepth"], 2);

  // The monitor sees the new size within a second; the frames then come at the new size.
  // A tick the frames above made due may be the one that sees it.
  const std::int64_t beforeResize = program.logSize();
  ASSERT_EQ(program.control(
                {{"op", "set"}, {"path", "/windows/77/bounds"}, {"value", bounds(400, 300)}})["ok"],
            true);
  program.control({{"op", "set"}, {"path", "/windows/77/fill"}, {"value", "#ff8000"}});
  program.advance(1);
  ASSERT_TRUE(program.waitForLog(
      [](const Json& e) { return e["call"] == "SCStream.updateConfiguration"; }, beforeResize));
  // Reconfigured at that tick: only the frame the tap encodes or writes then and the two the
  // stream's queue holds may still show the old size, so the fourth record shows the new one.
  bool resized = false;
  for (int i = 0; i < 4 && !resized; ++i) {
    record = nextRecord(program, host);
    ASSERT_TRUE(record);
    const auto image = common::decodeJpeg(*record);
    ASSERT_TRUE(image);
    resized = image->width == 800;
  }
  ASSERT_TRUE(resized) << program.logSince(0).dump();
  // A frame made just before the new size took effect may still follow; then only the new size.
  ASSERT_TRUE(nextRecord(program, host));
  record = nextRecord(program, host);
  ASSERT_TRUE(record);
  expectImage(*record, 800, 600, 0xff, 0x80, 0x00);  // 400 x 300 points at 2 pixels a point
  // The tap's queue writes both the records and the errors: an error it wrote before this record
  // is there to read.
  EXPECT_TRUE(program.nothingWaiting());
}

TEST(ComputerFramesTest, FramesArrivingWhileOneIsWrittenAreDroppedAndTheNextOneIsTaken) {
  Host host;
  // Noise does not compress: a record or two fill the socket while the host does not read.
  harness::Program program(frames(host.path(), scenario("noise")));
  streaming(program, host);
  for (int i = 0; i < 12; ++i) nextFrame(program);
  EXPECT_GE(framesDelivered(program), 12);

  // The window turns green and the host reads again: what was under way arrives whole, and
  // nothing was queued behind it, so a green frame's record comes next.
  ASSERT_EQ(
      program.control({{"op", "set"}, {"path", "/windows/77/fill"}, {"value", "#00ff00"}})["ok"],
      true);
  std::size_t noise = 0;
  std::optional<std::vector<std::uint8_t>> record;
  for (; noise <= 13; ++noise) {
    record = nextRecord(program, host);
    ASSERT_TRUE(record);
    const auto image = common::decodeJpeg(*record);
    ASSERT_TRUE(image);
    // The noise is the same in every frame: none of it is green at both places.
    const auto green = [&](std::size_t pixel) {
      const std::uint8_t* p = image->pixels.data() + pixel * 4;
      return p[0] <= 3 && p[1] >= 252 && p[2] <= 3;
    };
    if (green(0) && green(image->pixels.size() / 8)) break;
  }
  EXPECT_GE(noise, 1u);
  EXPECT_LE(noise, 3u);  // of 13 frames
  expectImage(*record, 960, 600, 0x00, 0xff, 0x00);
  EXPECT_TRUE(program.nothingWaiting());  // written before that record, as above
}

TEST(ComputerFramesTest, AHostThatNeverReadsCannotHoldUpAFailure) {
  Host host;
  harness::Program program(frames(host.path(), scenario("noise")));
  streaming(program, host);
  // Three records of noise outgrow the socket: a write is waiting for room the host never makes.
  for (int i = 0; i < 3; ++i) nextFrame(program);
  ASSERT_TRUE(program.control({{"op", "closeWindow"}, {"id", 77}})["ok"]);
  program.advance(1);
  expectEndsWith(program, "target_unavailable",
                 "The selected window was closed. Waiting for the next target.");
}

// On held clocks, the window closes once the program streams, while the host no longer reads
// standard output: the failure's "error" line is due at the stream monitor's next look.
harness::ProgramOptions heldFrames(const Host& host) {
  harness::ProgramOptions options = frames(host.path(), scenario("#ffffff"));
  options.heldClocks = true;
  return options;
}

void closeTheWindowUnread(harness::Program& program, Host& host) {
  streaming(program, host);
  program.stallStdout();
  ASSERT_TRUE(program.control({{"op", "closeWindow"}, {"id", 77}})["ok"]);
}

// A host that has stopped reading standard output holds the failure's "error" line up in its
// write: the program still ends with status 1, without the line, once the line's grace has passed
// on the clock; a host that reads again within the grace gets the line whole, and nothing after.
TEST(ComputerFramesTest, AFailureTheHostDoesNotReadEndsAfterTheLastLinesGrace) {
  for (const bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "the host reads again" : "the host never reads");
    Host host;
    harness::Program program(heldFrames(host));
    closeTheWindowUnread(program, host);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(program.advanceUntilStdoutWriteBlocks(0.25)) << "no error on its way";
    if (reads) {
      const std::optional<std::string> line = program.skipFillLines();
      ASSERT_TRUE(line);
      expectEndsWith(program, common::parseJsonDocument(*line).value_or(Json()),
                     "target_unavailable",
                     "The selected window was closed. Waiting for the next target.");
      continue;
    }
    // Read only once the program is gone: a read before would let the write through.
    program.advanceUnlessEnded(tamsel::NDJSONEmitter::kLastLineGraceSeconds);
    const std::optional<int> status = program.waitExit();
    ASSERT_TRUE(status) << "still running after the grace";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    EXPECT_EQ(program.skipFillLines(), std::nullopt);
  }
}

// A host that stopped reading holds the failure's "error" line up in its write and reads again
// around the end of the line's grace: the whole line or none, status 1 either way, and never the
// line once the program has decided to end without it.
TEST(ComputerFramesTest, AFailureTheHostReadsAsItsGraceRunsOutComesWholeOrNotAtAll) {
  constexpr double kStep = 0.05;       // the clock's steps until the line is on its way
  constexpr double kGraceSeconds = 2;  // the host's own figure, not the program's constant
  for (const harness::LastLineMoment& moment : harness::lastLineMoments()) {
    Host host;
    harness::Program program(heldFrames(host));
    closeTheWindowUnread(program, host);
    if (HasFatalFailure()) return;
    // The stream's monitor looks a second after the start, at the last of these steps; the
    // grace begins with the line's write, within that step.
    program.advance(1 - kStep);
    ASSERT_TRUE(program.advanceUntilStdoutWriteBlocks(kStep)) << "no error on its way";
    const std::optional<std::string> line = harness::expectTheLastLineWholeWithItsStatusOrNotAtAll(
        program, moment, kGraceSeconds, kStep, 1);
    if (line) {
      const Json error = common::parseJsonDocument(*line).value_or(Json());
      EXPECT_EQ(error["type"], "error") << *line;
      EXPECT_EQ(error["code"], "target_unavailable") << *line;
    }
  }
}

TEST(ComputerFramesTest, TheHostClosingTheSocketEndsTheProgramWithAnErrorNotASignal) {
  Host host;
  harness::Program program(frames(host.path(), scenario("#ffffff")));
  streaming(program, host);
  ASSERT_TRUE(host.readRecord());
  host.closeConnection();
  // The record the host has read can still count as in flight when the next frame comes, which
  // is then dropped as for a slow host: frames follow until one meets the closed socket.
  std::optional<std::string> line;
  for (int i = 0; i < 20 && !line && program.advanceUnlessEnded(kFrame); ++i) {
    line = program.readLine(0.5);
  }
  if (!line) line = program.readLine();
  ASSERT_TRUE(line);
  expectEndsWith(program, common::parseJsonDocument(*line).value_or(Json()), "socket_write_failed",
                 "The host frame socket stopped accepting frames.");
}

struct FailureCase {
  const char* name;
  Json scenarioExtra;
  std::vector<std::string> arguments;
  Json then;  // a control command once the stream runs, before a second of the clock
  const char* code;
  const char* message;
};

TEST(ComputerFramesTest, EachFailureOfTheStreamIsTheOneErrorAfterReady) {
  const FailureCase cases[] = {
      {"window closed",
       {},
       {},
       {{"op", "closeWindow"}, {"id", 77}},
       "target_unavailable",
       "The selected window was closed. Waiting for the next target."},
      {"owner changed",
       {},
       {"--pid", "4242"},
       {{"op", "set"}, {"path", "/windows/77/pid"}, {"value", 4343}},
       "target_unavailable",
       "The selected window was closed. Waiting for the next target."},
      {"other owner",
       {},
       {"--pid", "4343"},
       nullptr,
       "target_unavailable",
       "The selected window is no longer available."},
      {"no permission",
       {{"permissions", {{"screenRecording", "denied"}}}},
       {},
       nullptr,
       "screen_recording_required",
       "Screen Recording is required for the preview. Enable it in Kiv\u2019s permission setup."},
      {"stopped by the system",
       {{"screenCapture", {{"steadyFrames", true}, {"frames", {"complete", {{"stop", "Gone."}}}}}}},
       {},
       nullptr,
       "capture_stopped",
       "Gone."},
      {"a frame that cannot be drawn",
       {{"screenCapture", {{"frames", {"unconvertible"}}}}},
       {},
       nullptr,
       "frame_encode_failed",
       "Could not encode a captured frame as JPEG."},
      {"no memory for a frame's conversion",
       {{"screenCapture", {{"outOfMemory", "conversion"}}}},
       {},
       nullptr,
       "frame_encode_failed",
       "Could not encode a captured frame as JPEG: out of memory."},
      {"no memory for a frame's pixels",
       {{"screenCapture", {{"outOfMemory", "capture"}}}},
       {},
       nullptr,
       "capture_stopped",
       "The capture ran out of memory for the window's pixels"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // A stream that fails by itself may end the program before a control client could connect.
    harness::Program program(
        frames(host.path(), scenario("#ffffff", c.scenarioExtra), c.arguments, !c.then.is_null()));
    EXPECT_EQ(event(program)["type"], "ready");
    ASSERT_TRUE(host.accept());
    if (!c.then.is_null()) {
      ASSERT_TRUE(host.readRecord());
      ASSERT_EQ(program.control(c.then)["ok"], true);
      program.advance(1);
    }
    expectEndsWith(program, c.code, c.message);
  }
}

TEST(ComputerFramesTest, FailingToReachTheHostIsTheOneErrorWithoutReady) {
  Host host;
  const std::string missing = host.path() + ".missing";
  harness::Program program(frames(missing, scenario("#ffffff"), {}, false));
  expectEndsWith(program, "socket_connect_failed",
                 "Could not reach the host frame socket: No such file or directory");
}

TEST(ComputerFramesTest, ASocketPathOf103BytesIsUsedAndOneOf104IsRefused) {
  // "/tmp/tcf-XXXXXX/" is 16 bytes.
  Host longest(std::string(103 - 16, 's'));
  ASSERT_EQ(longest.path().size(), 103u);
  harness::Program program(frames(longest.path(), scenario("#ffffff")));
  EXPECT_EQ(event(program)["type"], "ready");
  ASSERT_TRUE(longest.accept());
  EXPECT_TRUE(longest.readRecord());

  harness::Program refused(frames(longest.path() + "x", scenario("#ffffff"), {}, false));
  const Json error = event(refused);
  EXPECT_EQ(error["code"], "invalid_arguments") << error;
  EXPECT_EQ(error["message"], "--computer-frames requires --out with a unix socket path.");
  const std::optional<int> status = refused.waitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 64);
}

}  // namespace

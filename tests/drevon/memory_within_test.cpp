// drevon whose memory runs out inside one function of its own (ProgramOptions::failAllocations
// "within:", its reserve spent as well), where neither an address-space limit nor a count of
// allocations reaches: the bodies of the threads that run input's taps, and the steps of ending
// what an action or a session started, each answer for running out there and the service goes on.

#include <sys/wait.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/history_policies.h"
#include "tests/drevon/limited_run.h"
#include "tests/drevon/notes_scenario.h"

namespace drevon_e2e {
namespace {

// A function of drevon's by its symbol, with the name a reader knows it by.
struct Function {
  const char* name;
  const char* symbol;
};

const Function kPointerMonitorBody{
    "drevon::PointerMovementMonitor::runTap(std::optional<platform::EventTap>&)",
    "_ZN6drevon22PointerMovementMonitor6runTapERSt8optionalIN8platform8EventTapEE"};
const Function kFocusProtectionBody{
    "drevon::FocusProtection::runTaps(std::optional<platform::EventTap>&, "
    "std::optional<platform::EventTap>&)",
    "_ZN6drevon15FocusProtection7runTapsERSt8optionalIN8platform8EventTapEES5_"};
const Function kActivationScopeBody{
    "drevon::ActivationScope::runTaps(std::vector<platform::EventTap>&)",
    "_ZN6drevon15ActivationScope7runTapsERSt6vectorIN8platform8EventTapESaIS3_EE"};
const Function kCaptureBody{"drevon::HistoryAttachment::observe(drevon::HistoryAttachment::Held&)",
                            "_ZN6drevon17HistoryAttachment7observeERNS0_4HeldE"};
const Function kPointerMonitorStop{"drevon::PointerMovementMonitor::stop()",
                                   "_ZN6drevon22PointerMovementMonitor4stopEv"};
const Function kRetirementCheck{"drevon::FocusProtection::readSafeToRetire()",
                                "_ZN6drevon15FocusProtection16readSafeToRetireEv"};
// Where a panel's take-down is made; its own function only calls it last.
const Function kPanelTakeDown{
    "platform::(anonymous namespace)::takeDown<platform::Panel::orderOut()::{lambda(...)}>(...)",
    "_ZN8platform12_GLOBAL__N_18takeDownIZNS_5Panel8orderOutEvEUlRNS_3sim10WorldStateEE_EEvmPKcT_"};
const Function kPreviewStop{"drevon::WindowPreviewStream::stop()",
                            "_ZN6drevon19WindowPreviewStream4stopEv"};

// Every allocation made within the function fails, or with times the first that many.
harness::ProgramOptions runningOutWithin(const Function& function,
                                         std::optional<int> times = std::nullopt) {
  std::string rule = "within:";
  if (times) rule += std::to_string(*times) + ":";
  return harness::ProgramOptions{.failAllocations = rule + function.symbol,
                                 .countAllocations = true};
}

// One session typing, pasting and dragging with background input on (each action's taps, their
// threads and the protections they end), memory running out within the function.
LimitedRun actingWithin(const Function& function, std::optional<int> times = std::nullopt) {
  harness::ProgramOptions options = runningOutWithin(function, times);
  options.environment["DREVON_EXPERIMENTAL_INPUT"] = "1";
  return observeWithScreenshots(std::move(options), function.name, 1, acting(typePasteAndDrag()));
}

// The rule reached the function: so many calls failed there.
std::uint64_t failedCalls(const LimitedRun& run) {
  return run.allocations ? run.allocations->failed : 0;
}

class MemoryWithinTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  }
};

// What escapes the body of a tap's thread is that thread's failure, which the action that waited
// for its taps answers with; it never ends the process.
TEST_F(MemoryWithinTest, WhereATapThreadRunsOutTheActionFailsForItAndTheServiceGoesOn) {
  for (const Function& body : {kPointerMonitorBody, kFocusProtectionBody, kActivationScopeBody}) {
    const LimitedRun run = actingWithin(body);
    expectAnsweredAndEnded(run);
    EXPECT_GT(failedCalls(run), 0u) << body.name;
    int outOfMemory = 0;
    for (const auto& [id, reply] : run.replies) {
      if (reply.value("error", Json()) ==
          Json{{"code", "internal"}, {"message", "Native operation failed: out of memory"}}) {
        ++outOfMemory;
      }
    }
    EXPECT_GT(outOfMemory, 0) << body.name;
  }
}

// The same for the thread that captures the user's activity for the history: capture fails as
// for a tap that cannot be made, and observation says so.
TEST_F(MemoryWithinTest, WhereTheCaptureThreadRunsOutCaptureFailsAndTheServiceGoesOn) {
  harness::ProgramOptions options = runningOutWithin(kCaptureBody);
  options.descriptor3 = harness::Descriptor3::pipe;
  options.environment["DREVON_ACTIVITY_FD"] = "3";
  options.scenario = notesWithField("Subject");
  harness::Program drevon(std::move(options));
  drevon.writeLine(request(
      "o", "desktop:recorder",
      Json{{"method", "activity.observe"}, {"epoch", "e1"}, {"settings", observingSettings()}}));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("o", "activity.observe", "{\"epoch\":\"e1\",\"observing\":true}"));
  // Observation may have begun before capture failed, and ended before it says so.
  Json status;
  for (int frame = 0; frame < 3; ++frame) {
    status = Json::parse(drevon.readLineFd3().value_or("null"), nullptr, false);
    if (!status.is_object() || status["event"].value("state", "") == "unavailable") break;
  }
  EXPECT_EQ(status, (Json{{"event",
                           {{"droppedRecords", 0},
                            {"epoch", "e1"},
                            {"reason", "capture-failed"},
                            {"state", "unavailable"},
                            {"type", "activity-observer-status"}}}}));
  drevon.closeStdin();
  const std::optional<int> ended = drevon.waitExit(30);
  EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << ended.value_or(-1) << "\n"
                                                                      << drevon.stderrText();
  const std::optional<harness::AllocationCount> count = drevon.allocationCount();
  EXPECT_GT(count ? count->failed : 0, 0u);
}

// Stopping the pointer's monitor is teardown: a tap it cannot invalidate for want of memory is
// left to its thread, which invalidates it as it ends, and the action's answer stands.
TEST_F(MemoryWithinTest, WhereThePointerMonitorsStopRunsOutTheActionsStillSucceed) {
  const LimitedRun run = actingWithin(kPointerMonitorStop);
  expectAnsweredAndEnded(run);
  EXPECT_GT(failedCalls(run), 0u);
  for (const auto& [id, reply] : run.replies) {
    EXPECT_FALSE(reply.contains("error")) << id << ": " << reply;
  }
}

// A protection whose retirement cannot be checked is not known to be safe to retire: it is kept,
// as for a foreground that is not yet the user's, its session ends, and once the check can be
// made the protection retires and the service ends.
TEST_F(MemoryWithinTest, WhereTheRetirementCheckRunsOutTheProtectionIsKeptUntilItCanBeMade) {
  const LimitedRun run = actingWithin(kRetirementCheck, 1);
  ASSERT_TRUE(run.status);
  EXPECT_TRUE(WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << *run.status << "\n"
                                                                       << run.standardError;
  EXPECT_EQ(failedCalls(run), 1u);
  EXPECT_EQ(run.replies.at("act-a0"),
            (Json{{"error",
                   {{"code", "unsupported"},
                    {"message",
                     "Keyboard protection retained after unsafe cleanup; target "
                     "quarantined"}}},
                  {"method", "session.perform"}}));
  EXPECT_EQ(run.replies.at("act-a1")["error"]["code"], "unauthorized-session");
}

// A session's overlay and live preview end with it, however little memory is left.
class OverlayWithinTest : public MemoryWithinTest {
 protected:
  // Opens a session, waits for its panel and preview, and closes it.
  void openAndClose(harness::Program& drevon) {
    drevon.writeLine(request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
    const Json opened = Json::parse(drevon.readLine().value_or("null"), nullptr, false);
    ASSERT_TRUE(opened.is_object() && opened["response"].contains("result")) << opened;
    const std::optional<Json> started =
        drevon.waitForLog([](const Json& e) { return e["call"] == "SCStream.startCapture"; });
    ASSERT_TRUE(started);
    stream_ = (*started)["stream"];
    ASSERT_TRUE(drevon.waitForLog(
        [](const Json& e) { return e["call"] == "NSPanel.orderFrontRegardless"; }));
    closing_ = drevon.logSize();
    drevon.writeLine(request("close", "t",
                             Json{{"method", "session.close"},
                                  {"sessionId", opened["response"]["result"]["sessionId"]}}));
    const Json closed = Json::parse(drevon.readLine().value_or("null"), nullptr, false);
    EXPECT_TRUE(closed.is_object() && closed["response"].contains("result")) << closed;
  }

  // Returns once drevon's main queue has run what was queued on it before, the overlay's hiding
  // that the close queued there among it: asking for the accessibility permission is answered
  // only after its prompt, asked on that queue, was.
  static void afterTheMainQueue(harness::Program& drevon) {
    drevon.writeLine(request(
        "barrier", "t", Json{{"method", "permissions.request"}, {"permission", "accessibility"}}));
    const Json answer = Json::parse(nextReply(drevon), nullptr, false);
    ASSERT_TRUE(answer.is_object() && answer["response"].contains("result")) << answer;
  }

  // Whether the stream opened was stopped after the close was sent.
  bool streamStopped(harness::Program& drevon, double timeoutSeconds = 10) {
    return drevon
        .waitForLog(
            [&](const Json& e) {
              return e["call"] == "SCStream.stopCapture" && e["stream"] == stream_;
            },
            closing_, timeoutSeconds)
        .has_value();
  }

  // The program ends cleanly when its input closes, having failed calls within the function.
  static std::uint64_t endedAndFailed(harness::Program& drevon) {
    drevon.closeStdin();
    const std::optional<int> status = drevon.waitExit(30);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << status.value_or(-1) << "\n"
        << drevon.stderrText();
    const std::optional<harness::AllocationCount> count = drevon.allocationCount();
    return count ? count->failed : 0;
  }

  Json stream_;
  std::int64_t closing_ = 0;
};

// Taking the panel down without memory for its record entry still takes it down, unrecorded.
TEST_F(OverlayWithinTest, WhereTakingThePanelDownRunsOutItIsHiddenAllTheSame) {
  harness::Program drevon(runningOutWithin(kPanelTakeDown));
  openAndClose(drevon);
  afterTheMainQueue(drevon);
  const Json panels = drevon.dump()["panels"];
  EXPECT_TRUE(panels.size() == 1 && panels[0]["visible"] == false) << panels;
  for (const Json& e : drevon.logSince(closing_)) EXPECT_NE(e["call"], "NSPanel.orderOut") << e;
  EXPECT_GT(endedAndFailed(drevon), 0u);
}

// A preview that cannot hand its stream's stop to another thread stops it where it is; with no
// memory for that either, the preview only takes no frame from it any more.
TEST_F(OverlayWithinTest, WhereStoppingThePreviewRunsOutItsStreamIsStoppedInPlace) {
  {
    harness::Program drevon(runningOutWithin(kPreviewStop, 1));
    openAndClose(drevon);
    EXPECT_TRUE(streamStopped(drevon));
    EXPECT_EQ(endedAndFailed(drevon), 1u);
  }
  harness::Program drevon(runningOutWithin(kPreviewStop));
  openAndClose(drevon);
  EXPECT_GT(endedAndFailed(drevon), 1u);
}

}  // namespace
}  // namespace drevon_e2e

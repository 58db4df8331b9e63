#include "drevon/input/local_input_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drevon/input/background_input_test_fixture.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/local_focus.h"

namespace drevon::inputtest {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The diagnostic lines written, each parsed; every one is one compact object with sorted keys.
std::vector<Json> diagnostics(const std::string& text) {
  std::vector<Json> lines;
  std::size_t from = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       from = end + 1, end = text.find('\n', from)) {
    const std::string line = text.substr(from, end - from);
    if (line.empty() || line.front() != '{') continue;
    const Json parsed = Json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : parsed.items()) keys.push_back(item.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << line;
    EXPECT_EQ(line.find(": "), std::string::npos) << line;
    lines.push_back(parsed);
  }
  return lines;
}

std::vector<Json> phase(const std::vector<Json>& lines, const std::string& name) {
  std::vector<Json> found;
  for (const Json& line : lines) {
    if (line.value("phase", "") == name) found.push_back(line);
  }
  return found;
}

std::int64_t field(const Json& event, int number) {
  return event["fields"].value(std::to_string(number), std::int64_t{0});
}

class LocalInputScopeTest : public BackgroundInputTest {};

TEST_F(LocalInputScopeTest, ThePlainPathSeedsSettlesAndProvesTheCleanup) {
  protect();
  CaptureStderr();
  LocalInputScope scope(state, session, window(), human);
  scope.begin();
  EXPECT_TRUE(scope.seeded());
  EXPECT_TRUE(state.focusQuarantine.contains(4242));  // until the clean-up is proved
  mouse(platform::EventType::leftMouseDown, Point{150, 60}, *session, window(),
        platform::MouseButton::left, 1);
  mouse(platform::EventType::leftMouseUp, Point{150, 60}, *session, window(),
        platform::MouseButton::left, 1);
  scope.check(false);
  EXPECT_TRUE(scope.finish());
  EXPECT_TRUE(scope.finish());
  const std::vector<Json> lines = diagnostics(GetCapturedStderr());

  const std::vector<Json> events = posted(4242);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["type"], 13);
  EXPECT_EQ(field(events[0], 83), 1);  // the own seed
  for (int i : {1, 2}) {
    EXPECT_EQ(events[i]["type"], i);
    EXPECT_EQ(field(events[i], 40), 4242);
    for (int window : {51, 91, 92}) EXPECT_EQ(field(events[i], window), 77);
    EXPECT_EQ(events[i]["windowLocation"], (Json{{"x", 50}, {"y", 10}}));
    EXPECT_GT(events[i]["timestamp"].get<std::uint64_t>(), 0u);
  }
  EXPECT_EQ(events[3]["type"], 13);
  EXPECT_EQ(field(events[3], 83), 2);  // the deactivation

  const Json world = dump();
  EXPECT_EQ(world["foreground"], (Json{{"pid", 4343}, {"keyFocusPid", 4343}}));
  EXPECT_EQ(world["windowServer"]["disabledUpdates"], 0);
  EXPECT_EQ(entries("SLSDisableUpdate").size(), 1u);
  EXPECT_EQ(entries("SLSReenableUpdate").size(), 1u);
  EXPECT_EQ(world["apps"][0]["localFocus"]["frontmost"], false);

  ASSERT_EQ(phase(lines, "scope-started").size(), 1u);
  EXPECT_EQ(phase(lines, "scope-started")[0]["savedVictimWindow"], 88);
  EXPECT_TRUE(phase(lines, "scope-started")[0]["timeNs"].is_number_unsigned());
  const std::vector<Json> restored = phase(lines, "scope-restored");
  ASSERT_FALSE(restored.empty());
  EXPECT_EQ(restored[0]["loopEnded"], true);
  EXPECT_EQ(restored[0]["foregroundClean"], true);
  EXPECT_EQ(restored[0]["foregroundRequests"], 0);

  EXPECT_FALSE(state.focusQuarantine.contains(4242));
  EXPECT_FALSE(session->isCancelled());
  EXPECT_EQ(ActivationScope::registeredCount(), 0u);
  EXPECT_EQ(state.events, std::vector<std::string>{"active"});
}

TEST_F(LocalInputScopeTest, ATargetAlreadyLocallyFrontmostGetsNoSeed) {
  set("/apps/4242/localFocus/frontmost", true);
  protect();
  LocalInputScope scope(state, session, window(), human);
  scope.begin();
  EXPECT_FALSE(scope.seeded());
  EXPECT_TRUE(scope.finish());
  EXPECT_TRUE(posted(4242).empty());
  EXPECT_TRUE(entries("SLSDisableUpdate").empty());
}

TEST_F(LocalInputScopeTest, AStickyTargetIsQuarantinedAndRetainedUntilItGoesInactive) {
  set("/apps/4242/localFocus/reaction", "sticky");
  protect();
  LocalInputScope scope(state, session, window(), human);
  scope.begin();
  EXPECT_FALSE(scope.finish());
  EXPECT_EQ(scope.cleanupMessage(),
            "Temporary app-local focus cleanup failed; process quarantined");
  EXPECT_TRUE(session->isCancelled());
  EXPECT_TRUE(state.focusQuarantine.contains(4242));
  EXPECT_EQ(posted(4242).size(), 3u);  // the seed and two deactivation tries
  FocusProtection::remove(*session);
  EXPECT_FALSE(protection->finish());
  EXPECT_TRUE(FocusProtection::anyRetained());

  const auto fresh =
      std::make_shared<Session>("t", Target("com.example.notes", 4242, 77),
                                *platform::runningApplication(4242), ProcessIdentity(4242));
  EXPECT_EQ(failureOf([&] { requireCleanLocalFocus(state, *fresh); }),
            "unsupported Process is quarantined after temporary focus cleanup failed");
  set("/apps/4242/localFocus/frontmost", false);  // the target went inactive at last
  FocusProtection::reap();
  EXPECT_FALSE(FocusProtection::anyRetained());
  EXPECT_EQ(failureOf([&] { requireCleanLocalFocus(state, *fresh); }), "passed");
  EXPECT_FALSE(state.focusQuarantine.contains(4242));
  protection.reset();
}

TEST_F(LocalInputScopeTest, AnUnprovableCleanupSaysWhyAndStopsTheSession) {
  struct Case {
    const char* name;
    Json change;
    std::string message;
    bool quarantined;
  } cases[] = {
      {"the target became the human's foreground",
       {{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4242}},
       "Target became the human foreground app; local deactivation was skipped",
       false},
      {"the target was replaced",
       {{"op", "replaceProcess"}, {"pid", 4242}},
       "Process identity is unavailable or changed during focus cleanup",
       false},
      {"the live foreground is unreadable",
       {{"op", "set"}, {"path", "/failingFunctions"}, {"value", {{"GetFrontProcess", -600}}}},
       "Live foreground is unavailable during focus cleanup; protection retained",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(Json::object());
    protect();
    LocalInputScope scope(state, session, window(), human);
    scope.begin();
    ASSERT_TRUE(World::shared().execute(c.change).value("ok", false));
    EXPECT_FALSE(scope.finish());
    EXPECT_EQ(scope.cleanupMessage(), c.message);
    EXPECT_TRUE(session->isCancelled());
    EXPECT_EQ(state.focusQuarantine.contains(4242), c.quarantined);
    // No deactivation went out: the seed alone was posted.
    EXPECT_EQ(posted(4242).size(), 1u);
    state.focusQuarantine.clear();
  }
}

TEST_F(LocalInputScopeTest, TheActivationClickIsResampledWhileTheForegroundReadingsDisagree) {
  set("/apps/4242/ui/children/0/attributes", {{"AXActivationPoint", {{"x", 500}, {"y", 400}}}});
  protect();
  LocalInputScope scope(state, session, window(), human);
  // The seed goes out; the click's first two foreground readings then disagree once.
  ASSERT_TRUE(World::shared()
                  .execute(Json::parse(R"({"op": "hook", "when": {"call": "postEventToPid"},
                    "then": [{"op": "hook", "when": {"call": "CPSGetKeyFocusProcess", "nth": 2},
                              "then": [{"op": "set", "path": "/foreground/pid", "value": 4242}]}]})"))
                  .value("ok", false));
  CaptureStderr();
  const std::string began = failureOf([&] { scope.begin(); });
  const std::vector<Json> lines = diagnostics(GetCapturedStderr());
  EXPECT_EQ(began, "passed");
  const std::vector<Json> resampled = phase(lines, "activation-mouse-resampled");
  ASSERT_EQ(resampled.size(), 1u);
  EXPECT_GE(resampled[0]["count"].get<int>(), 1);
  const std::vector<Json> events = posted(4242);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1]["type"], 1);
  EXPECT_EQ(events[1]["windowLocation"], (Json{{"x", 400}, {"y", 350}}));
  EXPECT_EQ(events[2]["type"], 2);
  // The target stood in front for the click; the victim was asked back.
  EXPECT_EQ(dump()["foreground"]["pid"], 4343);
  EXPECT_FALSE(phase(lines, "foreground-restore-requested").empty());
  EXPECT_TRUE(scope.finish());
}

TEST_F(LocalInputScopeTest, ASeedThatRaisesTheTargetsWindowsGetsTheVictimsWindowRaisedBack) {
  set("/apps/4242/localFocus/raisesWindows", true);
  set("/elements/start/actions", {"AXRaise"});
  protect();
  LocalInputScope scope(state, session, window(), human);
  CaptureStderr();
  scope.begin();
  const std::vector<Json> lines = diagnostics(GetCapturedStderr());
  const std::vector<Json> raised = phase(lines, "saved-window-raised");
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0]["savedVictimWindow"], 88);
  EXPECT_EQ(dump()["windows"][0]["id"], 88);
  EXPECT_EQ(phase(lines, "scope-restored").at(0)["raises"], 1);
  EXPECT_TRUE(scope.finish());
}

}  // namespace
}  // namespace drevon::inputtest

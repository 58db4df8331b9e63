// "activity.capture": the summary of the front window, every privacy refusal answering null, the
// policy's refusals, cancellation by a thread stop, and secrets that never leave.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

// The capture's time budget is spent only where a test advances the clocks, however slowly a
// loaded machine runs the walk.
harness::ProgramOptions clocksHeld() { return harness::ProgramOptions{.heldClocks = true}; }

Json capture(const Json& settings = passiveSettings()) {
  return Json{{"method", "activity.capture"}, {"settings", settings}};
}

Json staticText(const std::string& id, const std::string& value, double y) {
  return Json{{"id", id},
              {"role", "AXStaticText"},
              {"value", value},
              {"frame", {{"x", 140}, {"y", y}, {"width", 300}, {"height", 20}}}};
}

void set(harness::Program& drevon, const std::string& path, const Json& value) {
  const Json answer = drevon.control({{"op", "set"}, {"path", path}, {"value", value}});
  EXPECT_EQ(answer.value("ok", false), true) << path << ": " << answer.dump();
}

// Notes in front, its window holding a few static texts.
void notesInFront(harness::Program& drevon) {
  set(drevon, "/foreground/pid", 4242);
  set(drevon, "/elements/todo/children/-", staticText("groceries", "Groceries", 200));
  set(drevon, "/elements/todo/children/-", staticText("again", "Groceries", 230));
  set(drevon, "/elements/todo/children/-", staticText("milk", "Milk and bread", 260));
}

// The capture's result object, or null; fails the test on an error reply.
Json captured(harness::Program& drevon, const Json& settings = passiveSettings()) {
  drevon.writeLine(request("c", "t", capture(settings)));
  const std::string line = drevon.readLine().value_or("");
  const Json reply = Json::parse(line, nullptr, false);
  EXPECT_TRUE(reply.is_object() && reply["response"].contains("result")) << line;
  return reply.is_object() ? reply["response"].value("result", Json()) : Json();
}

TEST(ActivityCaptureTest, SummarisesTheFrontWindow) {
  harness::Program drevon(clocksHeld());
  notesInFront(drevon);
  set(drevon, "/elements/todo/children/-",
      Json{{"id", "hidden"},
           {"role", "AXStaticText"},
           {"value", "Hidden text"},
           {"frame", {{"x", 140}, {"y", 300}, {"width", 300}, {"height", 20}}},
           {"attributes", {{"AXHidden", true}}}});
  set(drevon, "/elements/todo/children/-", staticText("outside", "Far away", 2000));
  const Json result = captured(drevon);
  ASSERT_TRUE(result.is_object()) << result.dump();
  EXPECT_EQ(result["target"],
            (Json{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}}));
  EXPECT_EQ(result["appName"], "Notes");
  EXPECT_EQ(result["windowTitle"], "Todo");
  EXPECT_EQ(result["webContent"], false);
  EXPECT_EQ(result["labels"], (Json{"Groceries", "Milk and bread"}));
  EXPECT_FALSE(result.contains("domain"));
  EXPECT_EQ(result["id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(result["capturedAt"].get<std::string>().ends_with("Z")) << result["capturedAt"];
}

TEST(ActivityCaptureTest, ABrowserWindowGivesItsDomainWhenItIsNotPrivate) {
  harness::Program drevon(clocksHeld());
  set(drevon, "/elements/start/attributes", Json{{"AXPrivateBrowsing", false}});
  set(drevon, "/elements/start/children",
      Json::array({Json{{"id", "page"},
                        {"role", "AXWebArea"},
                        {"attributes", {{"AXURL", {{"url", "https://News.Example.com./a?b"}}}}},
                        {"children", Json::array({staticText("headline", "Today", 200)})}}}));
  const Json result = captured(drevon);
  ASSERT_TRUE(result.is_object()) << result.dump();
  EXPECT_EQ(result["webContent"], true);
  EXPECT_EQ(result["domain"], "news.example.com");
  EXPECT_EQ(result["labels"], Json{"Today"});
  Json excluded = passiveSettings();
  excluded["excludedDomains"] = Json{"example.com."};
  EXPECT_EQ(captured(drevon, excluded), Json());
  Json included = passiveSettings();
  included["includedDomains"] = Json{"other.org"};
  EXPECT_EQ(captured(drevon, included), Json());
}

TEST(ActivityCaptureTest, AnswersNullForEveryPrivacyRefusal) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> sets;
    Json settings = passiveSettings();
  };
  Json excluded = passiveSettings();
  excluded["excludedBundleIds"] = Json{" COM.example.NOTES "};
  Json notIncluded = passiveSettings();
  notIncluded["includedBundleIds"] = Json{"com.example.other"};
  const std::vector<Case> cases{
      {"screen locked", {{"/system/screenLocked", true}}},
      {"not on the console", {{"/system/onConsole", false}}},
      {"no session dictionary", {{"/system/sessionReadable", false}}},
      {"not trusted", {{"/permissions/accessibility", "denied"}}},
      {"password manager", {{"/apps/4242/bundleId", "com.BitWarden.desktop"}}},
      {"denied bundle", {{"/apps/4242/bundleId", "com.apple.keychainaccess"}}},
      {"excluded bundle", {}, excluded},
      {"not an included bundle", {}, notIncluded},
      {"private window title", {{"/elements/todo/title", "Todo - Private Browsing"}}},
      {"protected window", {{"/elements/todo/attributes", {{"AXProtectedContent", true}}}}},
      {"secure window", {{"/elements/todo/subrole", "AXSecureTextWindow"}}},
      {"incognito text", {{"/elements/milk/value", "opened in Incognito"}}},
      {"no focused window", {{"/elements/notes/errors", {{"AXFocusedWindow", -25212}}}}},
      {"the window list lost the window", {{"/windowListAvailable", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Program drevon(clocksHeld());
    notesInFront(drevon);
    for (const auto& [path, value] : c.sets) set(drevon, path, value);
    EXPECT_EQ(captured(drevon, c.settings), Json());
  }
  // A browser whose window reports no private-browsing state is never captured.
  harness::Program browser(clocksHeld());
  EXPECT_EQ(captured(browser), Json());
}

TEST(ActivityCaptureTest, ASlowElementSpendsTheBudget) {
  harness::Program drevon(clocksHeld());
  notesInFront(drevon);
  drevon.hook(Json{{"call", "copyAttributeValue"}, {"element", "groceries"}},
              Json::array({Json{{"op", "advance"}, {"seconds", 2.5}}}));
  EXPECT_EQ(captured(drevon), Json());
}

TEST(ActivityCaptureTest, AThreadStopMidWalkCancelsIt) {
  harness::Program drevon(clocksHeld());
  notesInFront(drevon);
  const std::int64_t since = drevon.logSize();
  const std::int64_t hook =
      drevon.hook(Json{{"call", "copyAttributeValue"}, {"element", "milk"}}, Json::array(), 5);
  drevon.writeLine(request("c", "t", capture()));
  ASSERT_TRUE(drevon
                  .waitForLog(
                      [&](const Json& entry) {
                        return entry.value("call", "") == "hook" &&
                               entry.value("hook", std::int64_t{0}) == hook;
                      },
                      since)
                  .has_value());
  drevon.writeLine(call("stop", "t", "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
  drevon.advance(5);
  EXPECT_EQ(drevon.readLine().value_or(""),
            errorReply("c", "activity.capture", "cancelled", "Passive capture policy was revoked"));
}

TEST(ActivityCaptureTest, RefusesPoliciesWithTheirMessages) {
  struct Case {
    const char* name;
    Json settings;
    std::string reply;
  };
  const auto with = [](const char* key, const Json& value) {
    Json settings = passiveSettings();
    settings[key] = value;
    return settings;
  };
  Json unknown = with("enabled", false);
  unknown["more"] = 1;
  Json missing = passiveSettings();
  missing.erase("excludedDomains");
  Json pausedMalformed = with("paused", true);
  pausedMalformed["excludedBundleIds"] = "all";
  const std::string invalid = "Invalid passive activity policy";
  const std::string paths = "Passive policy requires domain names without URLs or paths";
  const auto error = [](const std::string& message) {
    return errorReply("c", "activity.capture", "invalid-request", message);
  };
  const std::string null = resultReply("c", "activity.capture", "null");
  const std::vector<Case> cases{
      {"unknown key while disabled", unknown, error("Missing or unknown fields")},
      {"missing key", missing, error("Missing or unknown fields")},
      {"enabled not a boolean", with("enabled", 1), error("Invalid boolean field: enabled")},
      {"paused not a boolean", with("paused", "no"), error("Invalid boolean field: paused")},
      {"disabled with a bad retention",
       [&] {
         Json s = with("enabled", false);
         s["retentionDays"] = "x";
         return s;
       }(),
       null},
      {"paused with malformed lists", pausedMalformed, null},
      {"retention out of range", with("retentionDays", 366),
       error("Invalid numeric field: retentionDays")},
      {"fractional interval", with("intervalSeconds", 5.5),
       error("Invalid numeric field: intervalSeconds")},
      {"list not a list", with("excludedBundleIds", "x"), error(invalid)},
      {"blank item", with("includedBundleIds", Json{" "}), error(invalid)},
      {"101 items", with("excludedBundleIds", Json(std::vector<std::string>(101, "a"))),
       error(invalid)},
      {"domain with a scheme", with("excludedDomains", Json{"https://a.com"}), error(paths)},
      {"domain with a path", with("includedDomains", Json{"a.com/x"}), error(paths)},
      {"domain of 254 characters", with("excludedDomains", Json{std::string(254, 'a')}),
       error(invalid)},
  };
  harness::Program drevon(clocksHeld());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drevon.writeLine(request("c", "t", capture(c.settings)));
    EXPECT_EQ(drevon.readLine().value_or(""), c.reply);
  }
}

TEST(ActivityCaptureTest, SecretsInTheTitleAndTheTextsNeverLeave) {
  harness::Program drevon(clocksHeld());
  notesInFront(drevon);
  const std::string key = "sk-proj-abcdefghijklmnopqrstuvwx";
  set(drevon, "/elements/todo/title", "Deploy " + key);
  set(drevon, "/windows/77/title", "Deploy " + key);
  set(drevon, "/elements/todo/children/-", staticText("typed", "Password: hunter2", 290));
  set(drevon, "/elements/todo/children/-", staticText("card", "Card 4111 1111 1111 1111", 320));
  set(drevon, "/elements/todo/children/-", staticText("bearer", "Bearer abcdefghijklmnop", 350));
  const Json result = captured(drevon);
  ASSERT_TRUE(result.is_object()) << result.dump();
  const std::string text = result.dump();
  for (const std::string& secret :
       {key, std::string("hunter2"), std::string("4111"), std::string("abcdefghijklmnop")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  EXPECT_EQ(result["windowTitle"], "Deploy [redacted]");
  EXPECT_EQ(result["labels"],
            (Json{"Groceries", "Milk and bread", "Card [redacted]", "Bearer [redacted]"}));
}

}  // namespace
}  // namespace drevon_e2e

// "status" and "permissions.request": what the permissions, the experimental-input switch and
// the window-location call make of the report, and which prompts are shown.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

harness::ProgramOptions withPermissions(const std::string& accessibility,
                                        const std::string& screenRecording,
                                        const Json& prompts = Json::object()) {
  harness::ProgramOptions options;
  options.scenario = Json{{"permissions",
                           {{"accessibility", accessibility},
                            {"screenRecording", screenRecording},
                            {"prompts", prompts}}}};
  return options;
}

TEST(StatusTest, ReportFollowsTrustScreenRecordingAndExperimentalInput) {
  struct Case {
    std::string name;
    std::string accessibility;
    std::string screenRecording;
    std::optional<std::string> experimental;  // DREVON_EXPERIMENTAL_INPUT
    std::vector<std::string> missingFunctions;
    std::string actions;
  } cases[] = {
      {"trusted", "granted", "granted", {}, {}, std::string(kAccessibilityActions)},
      {"untrusted", "denied", "granted", {}, {}, "[]"},
      {"no screen recording", "granted", "denied", {}, {}, std::string(kAccessibilityActions)},
      {"neither", "denied", "denied", {}, {}, "[]"},
      {"experimental", "granted", "granted", "1", {}, std::string(kAllActions)},
      {"experimental without the setter",
       "granted",
       "granted",
       "1",
       {"CGEventSetWindowLocation"},
       std::string(kAccessibilityActions)},
      {"experimental untrusted", "denied", "granted", "1", {}, "[]"},
      {"experimental other value",
       "granted",
       "granted",
       "true",
       {},
       std::string(kAccessibilityActions)},
      {"experimental padded", "granted", "granted", "1 ", {}, std::string(kAccessibilityActions)},
      {"experimental empty", "granted", "granted", "", {}, std::string(kAccessibilityActions)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ProgramOptions options = withPermissions(c.accessibility, c.screenRecording);
    (*options.scenario)["missingFunctions"] = c.missingFunctions;
    if (c.experimental) options.environment["DREVON_EXPERIMENTAL_INPUT"] = *c.experimental;
    harness::Program drevon(options);
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("s", "status",
                          statusResult(c.accessibility == "granted", c.screenRecording == "granted",
                                       c.actions)));
  }
}

TEST(StatusTest, ShowsNoPrompt) {
  harness::Program drevon(withPermissions("denied", "denied"));
  drevon.writeLine(call("s", "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("s", "status", statusResult(false, false, "[]")));
  for (const Json& entry : drevon.logSince(0)) {
    EXPECT_NE(entry.value("call", ""), "accessibilityTrustedWithPrompt");
    EXPECT_NE(entry.value("call", ""), "screenCaptureAccessRequest");
  }
}

// The prompt calls in the record from index since on.
std::vector<Json> prompts(harness::Program& program, std::int64_t since) {
  std::vector<Json> found;
  for (const Json& entry : program.logSince(since)) {
    const std::string name = entry.value("call", "");
    if (name == "accessibilityTrustedWithPrompt" || name == "screenCaptureAccessRequest") {
      found.push_back(entry);
    }
  }
  return found;
}

TEST(PermissionsRequestTest, PromptsThroughTheSystemAndAnswersTheStatusAfterIt) {
  struct Case {
    std::string permission;
    std::string before;  // the permission's state at start
    std::string policy;  // what the user does with the prompt
    bool prompted;
    bool grantedAfter;
  } cases[] = {
      {"accessibility", "denied", "grant", true, true},
      {"accessibility", "denied", "deny", true, false},
      {"accessibility", "denied", "ignore", true, false},
      {"accessibility", "granted", "deny", false, true},
      {"screenRecording", "denied", "grant", true, true},
      {"screenRecording", "denied", "deny", true, false},
      {"screenRecording", "denied", "ignore", true, false},
      {"screenRecording", "granted", "deny", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permission + " " + c.before + " " + c.policy);
    const bool accessibility = c.permission == "accessibility";
    // The other permission stays granted, so the report shows the asked one alone changing.
    harness::Program drevon(withPermissions(accessibility ? c.before : "granted",
                                            accessibility ? "granted" : c.before,
                                            Json{{c.permission, c.policy}}));
    const std::int64_t since = drevon.logSize();
    drevon.writeLine(
        request("p", "t", Json{{"method", "permissions.request"}, {"permission", c.permission}}));
    const bool trusted = accessibility ? c.grantedAfter : true;
    const bool screen = accessibility ? true : c.grantedAfter;
    EXPECT_EQ(drevon.readLine().value_or(""),
              resultReply("p", "permissions.request",
                          statusResult(trusted, screen, trusted ? kAccessibilityActions : "[]")));
    std::vector<Json> shown = prompts(drevon, since);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["call"],
              accessibility ? "accessibilityTrustedWithPrompt" : "screenCaptureAccessRequest");
    EXPECT_EQ(shown[0].value("prompted", !c.prompted), c.prompted) << shown[0].dump();
    if (accessibility) {
      EXPECT_EQ(shown[0].value("prompt", false), true) << shown[0].dump();
    }
  }
}

TEST(PermissionsRequestTest, RefusesOtherPermissionsWithoutAnyPrompt) {
  harness::Program drevon(withPermissions("denied", "denied"));
  const std::int64_t since = drevon.logSize();
  struct Case {
    Json request;
    std::string message;
  } cases[] = {
      {Json{{"method", "permissions.request"}, {"permission", "microphone"}}, "Unknown permission"},
      {Json{{"method", "permissions.request"}, {"permission", "Accessibility"}},
       "Unknown permission"},
      {Json{{"method", "permissions.request"}, {"permission", ""}},
       "Invalid string field: permission"},
      {Json{{"method", "permissions.request"}, {"permission", true}},
       "Invalid string field: permission"},
      {Json{{"method", "permissions.request"}}, "Missing or unknown fields"},
      {Json{{"method", "permissions.request"}, {"permission", "accessibility"}, {"prompt", true}},
       "Missing or unknown fields"},
  };
  for (const auto& c : cases) {
    drevon.writeLine(request("p", "t", c.request));
    EXPECT_EQ(drevon.readLine().value_or(""),
              errorReply("p", "permissions.request", "invalid-request", c.message))
        << c.request.dump();
  }
  EXPECT_TRUE(prompts(drevon, since).empty());
}

}  // namespace
}  // namespace drevon_e2e

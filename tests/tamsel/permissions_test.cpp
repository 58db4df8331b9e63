// The permission modes end to end: what each selection reports, which prompts a request shows
// and in what order, and the registration check in front of a request, a set-up and the guide,
// read from the desktop's record as the program left it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/tamsel/one_shot_run.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

const std::string kRegistrationMessage =
    "macOS cannot locate this running app for permission setup. Move this app to Applications "
    "and reopen it before granting access.";
const std::string kMismatchMessage =
    "macOS is finding another copy of this app. Quit the other copies, then reopen the copy in "
    "Applications and try setup again.";

const std::vector<std::string> kPrompts{"accessibilityTrustedWithPrompt",
                                        "screenCaptureAccessRequest", "listenEventAccessRequest"};

Json permissions(const char* accessibility, const char* inputMonitoring,
                 const char* screenRecording, const Json& prompts = Json::object()) {
  return Json{{"accessibility", accessibility},
              {"inputMonitoring", inputMonitoring},
              {"screenRecording", screenRecording},
              {"prompts", prompts}};
}

// A bundle folder of its own for each test, so links resolve on the real file system.
class PermissionsTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tamsel-bundles-XXXXXX";
    dir_ = ::mkdtemp(name);
    app_ = dir_ + "/Applications/Kiv.app";
    copy_ = dir_ + "/Downloads/Kiv.app";
    std::filesystem::create_directories(app_);
    std::filesystem::create_directories(copy_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Both copies are bundles of one identifier; the registry holds what is given.
  Json scenario(const Json& registered, const char* registration = "prefer",
                const Json& permissionForm = permissions("granted", "granted", "granted")) const {
    return Json{{"permissions", permissionForm},
                {"applicationBundles",
                 {{"bundles",
                   {{{"path", app_}, {"bundleId", "com.kiv.app"}},
                    {{"path", copy_}, {"bundleId", "com.kiv.app"}}}},
                  {"registered", registered},
                  {"registration", registration}}}};
  }
  Json registeredAt(const std::string& path) const {
    return Json::array({{{"bundleId", "com.kiv.app"}, {"path", path}}});
  }

  std::string dir_, app_, copy_;
};

TEST_F(PermissionsTest, TheCheckReportsEachSelectedPermissionAndNeverPrompts) {
  const struct {
    std::vector<std::string> selection;
    Json event;
  } cases[] = {
      {{},
       {{"type", "permissions"}, {"inputMonitoring", "granted"}, {"screenRecording", "denied"}}},
      {{"--permission", "screenRecording"},
       {{"type", "permissions"}, {"screenRecording", "denied"}}},
      {{"--permission", "accessibility"}, {{"type", "permissions"}, {"accessibility", "denied"}}},
      {{"--permission", "inputMonitoring", "--permission", "inputMonitoring"},
       {{"type", "permissions"}, {"inputMonitoring", "granted"}}},
      {{"--permission", "screenRecording", "--permission", "accessibility", "--permission",
        "inputMonitoring"},
       {{"type", "permissions"},
        {"accessibility", "denied"},
        {"inputMonitoring", "granted"},
        {"screenRecording", "denied"}}},
  };
  // Every prompt would grant: a prompt shown would change the answers.
  const Json form = permissions("denied", "granted", "denied",
                                {{"accessibility", "grant"}, {"screenRecording", "grant"}});
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"--check-permissions"};
    arguments.insert(arguments.end(), c.selection.begin(), c.selection.end());
    SCOPED_TRACE(Json(arguments).dump());
    const Finished finished = runToEnd(arguments, Json{{"permissions", form}});
    EXPECT_EQ(finished.exitStatus, 0);
    EXPECT_EQ(finished.events, std::vector<Json>{c.event});
    EXPECT_EQ(finished.calls(kPrompts), std::vector<Json>{});
    // Input Monitoring is queried only when selected.
    EXPECT_EQ(finished.calls({"listenEventAccessPreflight"}).size(),
              c.event.contains("inputMonitoring") ? 1u : 0u);
  }
}

TEST_F(PermissionsTest, TheRequestPromptsOnlyTheDeniedOnesInItsOrderAndReportsTheSecondQuery) {
  const std::vector<std::string> all{"--permission",    "inputMonitoring", "--permission",
                                     "screenRecording", "--permission",    "accessibility"};
  const struct {
    const char* name;
    std::vector<std::string> selection;
    Json permissionForm;
    std::vector<Json> prompts;
    Json event;
  } cases[] = {
      {"all denied: granted, denied, ignored",
       all,
       permissions("denied", "denied", "denied",
                   {{"accessibility", "grant"},
                    {"screenRecording", "deny"},
                    {"inputMonitoring", "ignore"}}),
       {{{"call", "accessibilityTrustedWithPrompt"},
         {"prompt", true},
         {"prompted", true},
         {"trusted", true}},
        {{"call", "screenCaptureAccessRequest"}, {"prompted", true}, {"granted", false}},
        {{"call", "listenEventAccessRequest"}, {"prompted", true}, {"granted", false}}},
       {{"type", "permissions"},
        {"accessibility", "granted"},
        {"inputMonitoring", "denied"},
        {"screenRecording", "denied"}}},
      {"the default selection, both denied: Screen Recording first",
       {},
       permissions("denied", "denied", "denied"),
       {{{"call", "screenCaptureAccessRequest"}, {"prompted", true}, {"granted", true}},
        {{"call", "listenEventAccessRequest"}, {"prompted", true}, {"granted", true}}},
       {{"type", "permissions"}, {"inputMonitoring", "granted"}, {"screenRecording", "granted"}}},
      {"granted ones are never prompted",
       all,
       permissions("granted", "denied", "granted", {{"inputMonitoring", "grant"}}),
       {{{"call", "listenEventAccessRequest"}, {"prompted", true}, {"granted", true}}},
       {{"type", "permissions"},
        {"accessibility", "granted"},
        {"inputMonitoring", "granted"},
        {"screenRecording", "granted"}}},
      {"an empty-handed request",
       {"--permission", "accessibility"},
       permissions("granted", "denied", "denied"),
       {},
       {{"type", "permissions"}, {"accessibility", "granted"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"--request-permissions", "--app-path", app_};
    arguments.insert(arguments.end(), c.selection.begin(), c.selection.end());
    const Finished finished =
        runToEnd(arguments, scenario(registeredAt(app_), "prefer", c.permissionForm));
    EXPECT_EQ(finished.exitStatus, 0);
    EXPECT_EQ(finished.events, std::vector<Json>{c.event});
    EXPECT_EQ(finished.calls(kPrompts), c.prompts);
    EXPECT_EQ(finished.calls({"registerApplication"}), std::vector<Json>{});
  }
}

TEST_F(PermissionsTest, RegistrationFailuresEndTheModeBeforeAnyQueryOrPrompt) {
  const std::string link = dir_ + "/Link.app";
  std::filesystem::create_directory_symlink(app_, link);
  const Json noIdentifier{
      {"permissions", permissions("denied", "denied", "denied")},
      {"applicationBundles",
       {{"bundles", {{{"path", app_}, {"bundleId", ""}}}}, {"registered", registeredAt(app_)}}}};
  const struct {
    const char* name;
    std::string appPath;
    Json scenario;
    const char* code;
    const std::string* message;
    std::size_t registrations;
  } cases[] = {
      {"no bundle there", dir_ + "/Elsewhere/Kiv.app",
       scenario(registeredAt(app_), "prefer", permissions("denied", "denied", "denied")),
       "permission_setup_bundle_unavailable", &kRegistrationMessage, 0},
      {"a bundle without an identifier", app_, noIdentifier, "permission_setup_bundle_unavailable",
       &kRegistrationMessage, 0},
      {"nothing resolves, even after registering", link,
       scenario(Json::array(), "ignore", permissions("denied", "denied", "denied")),
       "permission_setup_registration_unresolved", &kRegistrationMessage, 1},
      {"the other copy stays preferred", app_,
       scenario(registeredAt(copy_ + "/"), "ignore", permissions("denied", "denied", "denied")),
       "permission_setup_identity_mismatch", &kMismatchMessage, 1},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"--request-permissions", "--prepare-permission-setup"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const Finished finished = runToEnd({mode, "--app-path", c.appPath}, c.scenario);
      EXPECT_EQ(finished.exitStatus, 64);
      ASSERT_EQ(finished.events.size(), 1u);
      EXPECT_EQ(finished.events[0]["type"], "error");
      EXPECT_EQ(finished.events[0]["code"], c.code);
      EXPECT_EQ(finished.events[0]["message"], *c.message);
      EXPECT_EQ(finished.calls(kPrompts), std::vector<Json>{});
      EXPECT_EQ(finished.calls({"listenEventAccessPreflight"}), std::vector<Json>{});
      EXPECT_EQ(finished.calls({"registerApplication"}).size(), c.registrations);
    }
    // The guide is never shown for such a bundle either.
    const Finished guide = runToEnd({"--permission-guide", "--pane", "input-monitoring",
                                     "--app-path", c.appPath, "--app-name", "Kiv"},
                                    c.scenario);
    if (std::filesystem::exists(c.appPath)) {
      EXPECT_EQ(guide.exitStatus, 64) << c.name;
      ASSERT_EQ(guide.events.size(), 1u);
      EXPECT_EQ(guide.events[0]["code"], c.code);
      EXPECT_EQ(guide.calls({"NSPanel.init"}), std::vector<Json>{});
    }
  }
}

TEST_F(PermissionsTest, RegistersTheRunningCopyOnceWhenTheRegistryAnswersAnother) {
  // Registration makes the running copy the preferred one; the path registered is the running
  // bundle's, links resolved.
  const std::string link = dir_ + "/Link.app";
  std::filesystem::create_directory_symlink(app_, link);
  const Finished finished = runToEnd(
      {"--prepare-permission-setup", "--app-path", link, "--permission", "screenRecording"},
      scenario(registeredAt(copy_), "prefer", permissions("granted", "granted", "denied")));
  EXPECT_EQ(finished.exitStatus, 0);
  const std::vector<Json> expected{{{"type", "permissions"}, {"screenRecording", "denied"}}};
  EXPECT_EQ(finished.events, expected);
  EXPECT_EQ(finished.calls({"bundleIdentifierOfBundle", "applicationPathForBundleIdentifier",
                            "registerApplication"}),
            (std::vector<Json>{
                {{"call", "bundleIdentifierOfBundle"}, {"path", link}, {"bundleId", "com.kiv.app"}},
                {{"call", "applicationPathForBundleIdentifier"},
                 {"bundleId", "com.kiv.app"},
                 {"path", copy_}},
                {{"call", "registerApplication"}, {"path", app_}, {"update", true}, {"status", 0}},
                {{"call", "applicationPathForBundleIdentifier"},
                 {"bundleId", "com.kiv.app"},
                 {"path", app_}}}));
  EXPECT_EQ(finished.calls(kPrompts), std::vector<Json>{});
}

TEST_F(PermissionsTest, TheSameBundleWithOrWithoutATrailingSeparatorMatchesWithoutRegistering) {
  for (const std::string& registered : {app_, app_ + "/", dir_ + "/Applications/./Kiv.app//"}) {
    for (const std::string& appPath : {app_, dir_ + "/Downloads/../Applications/Kiv.app"}) {
      SCOPED_TRACE(registered + " for " + appPath);
      const Finished finished = runToEnd({"--prepare-permission-setup", "--app-path", appPath},
                                         scenario(registeredAt(registered)));
      EXPECT_EQ(finished.exitStatus, 0);
      const std::vector<Json> expected{{{"type", "permissions"},
                                        {"inputMonitoring", "granted"},
                                        {"screenRecording", "granted"}}};
      EXPECT_EQ(finished.events, expected);
      EXPECT_EQ(finished.calls({"registerApplication"}), std::vector<Json>{});
    }
  }
  // The guide's registration check passes the same way: the guide opens, and its first poll
  // finds Screen Recording granted.
  const Finished guide = runToEnd(
      {"--permission-guide", "--pane", "screen-recording", "--app-path", app_, "--app-name", "Kiv"},
      scenario(registeredAt(app_ + "/")));
  EXPECT_EQ(guide.exitStatus, 0);
  EXPECT_EQ(guide.events,
            std::vector<Json>{Json({{"type", "permission-guide"}, {"state", "granted"}})});
  EXPECT_EQ(guide.calls({"registerApplication"}), std::vector<Json>{});
}

}  // namespace
}  // namespace tamsel_e2e

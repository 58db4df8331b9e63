#include "platform/permissions.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/application.h"
#include "platform/sim/world/world.h"
#include "platform/workspace.h"

namespace platform {
namespace {

using sim::Json;

Json lastEntry() {
  const Json log = sim::World::shared().execute(Json{{"op", "log"}});
  return log["entries"].empty() ? Json() : log["entries"].back();
}

Json permissions() { return sim::World::shared().dump()["permissions"]; }

TEST(Permissions, PromptsApplyTheirPolicyOnlyWhenAskedAndNotGranted) {
  const struct {
    const char* state;
    const char* policy;
    bool prompt;
    bool prompted;
    bool trusted;
    const char* after;
  } cases[] = {
      {"granted", "deny", true, false, true, "granted"},
      {"denied", "grant", false, false, false, "denied"},
      {"denied", "grant", true, true, true, "granted"},
      {"denied", "deny", true, true, false, "denied"},
      {"denied", "ignore", true, true, false, "denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.policy + (c.prompt ? " prompt" : ""));
    sim::World::shared().load(Json{{"permissions",
                                    {{"accessibility", c.state},
                                     {"screenRecording", c.state},
                                     {"inputMonitoring", c.state},
                                     {"prompts",
                                      {{"accessibility", c.policy},
                                       {"screenRecording", c.policy},
                                       {"inputMonitoring", c.policy}}}}}});
    EXPECT_EQ(accessibilityTrusted(), std::string(c.state) == "granted");
    EXPECT_EQ(accessibilityTrustedWithPrompt(c.prompt), c.trusted);
    EXPECT_EQ(lastEntry(), (Json{{"seq", 0},
                                 {"call", "accessibilityTrustedWithPrompt"},
                                 {"prompt", c.prompt},
                                 {"prompted", c.prompted},
                                 {"trusted", c.trusted}}));
    EXPECT_EQ(permissions()["accessibility"], c.after);
    EXPECT_EQ(accessibilityTrusted(), c.trusted);

    if (!c.prompt) continue;  // the capture request always may prompt
    EXPECT_EQ(screenCaptureAccessPreflight(), std::string(c.state) == "granted");
    EXPECT_EQ(screenCaptureAccessRequest(), c.trusted);
    EXPECT_EQ(lastEntry(), (Json{{"seq", 1},
                                 {"call", "screenCaptureAccessRequest"},
                                 {"prompted", c.prompted},
                                 {"granted", c.trusted}}));
    EXPECT_EQ(permissions()["screenRecording"], c.after);
    EXPECT_EQ(screenCaptureAccessPreflight(), c.trusted);

    EXPECT_EQ(listenEventAccessRequest(), c.trusted);
    EXPECT_EQ(lastEntry(), (Json{{"seq", 2},
                                 {"call", "listenEventAccessRequest"},
                                 {"prompted", c.prompted},
                                 {"granted", c.trusted}}));
    EXPECT_EQ(permissions()["inputMonitoring"], c.after);
  }
}

TEST(PermissionsDeathTest, PromptingOffTheMainThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { accessibilityTrustedWithPrompt(true); }).join(),
               "accessibilityTrustedWithPrompt must be called on the main thread");
  EXPECT_DEATH(std::thread([] { screenCaptureAccessRequest(); }).join(),
               "screenCaptureAccessRequest must be called on the main thread");
  EXPECT_DEATH(std::thread([] { listenEventAccessRequest(); }).join(),
               "listenEventAccessRequest must be called on the main thread");
  EXPECT_DEATH(std::thread([] {
                 Application::shared().setActivationPolicy(ActivationPolicy::regular);
               }).join(),
               "setActivationPolicy must be called on the main thread");
  // The checks without a prompt are fine anywhere.
  bool trusted = false;
  std::thread([&] { trusted = accessibilityTrusted(); }).join();
  EXPECT_TRUE(trusted);
}

TEST(Application, ActivationPolicyIsThisProgramsWorkspaceEntryAndIsRecorded) {
  sim::World::shared().load(Json::object());
  Application& app = Application::shared();
  EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
  app.setActivationPolicy(ActivationPolicy::prohibited);
  EXPECT_EQ(app.activationPolicy(), ActivationPolicy::prohibited);
  const std::optional<RunningApplication> self = runningApplication(getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->activationPolicy(), ActivationPolicy::prohibited);
  EXPECT_EQ(sim::World::shared().dump()["self"]["activationPolicy"], "prohibited");
  EXPECT_EQ(sim::World::shared().execute(Json{{"op", "log"}})["entries"][0],
            Json::parse(R"({"seq": 0, "call": "setActivationPolicy", "policy": "prohibited"})"));
  app.setActivationPolicy(ActivationPolicy::accessory);
}

}  // namespace
}  // namespace platform

#include "platform/application_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;

class ApplicationRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/simdesk-bundles-XXXXXX";
    dir_ = ::mkdtemp(name);
    std::filesystem::create_directories(dir_ + "/A/Kiv.app");
    std::filesystem::create_directory_symlink(dir_ + "/A/Kiv.app", dir_ + "/Link.app");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void load(const Json& bundles) {
    sim::World::shared().load(Json{{"applicationBundles", bundles}});
  }
  Json registry() { return sim::World::shared().dump()["applicationBundles"]; }

  std::string dir_;
};

TEST_F(ApplicationRegistryTest, ABundleIsFoundThroughLinksAndDotSegmentsAndNeedsAnIdentifier) {
  load({{"bundles",
         {{{"path", dir_ + "/A/Kiv.app"}, {"bundleId", "com.kiv"}},
          {{"path", "/Other.app"}, {"bundleId", ""}}}}});
  EXPECT_EQ(bundleIdentifierOfBundle(dir_ + "/A/Kiv.app"), "com.kiv");
  EXPECT_EQ(bundleIdentifierOfBundle(dir_ + "/Link.app/"), "com.kiv");
  EXPECT_EQ(bundleIdentifierOfBundle(dir_ + "/A/../A/./Kiv.app"), "com.kiv");
  EXPECT_EQ(bundleIdentifierOfBundle("/Other.app"), std::nullopt);
  EXPECT_EQ(bundleIdentifierOfBundle(dir_ + "/A"), std::nullopt);
  const Json log = sim::World::shared().execute(Json{{"op", "log"}});
  EXPECT_EQ(log["entries"][0], (Json{{"seq", 0},
                                     {"call", "bundleIdentifierOfBundle"},
                                     {"path", dir_ + "/A/Kiv.app"},
                                     {"bundleId", "com.kiv"}}));
  EXPECT_EQ(log["entries"][3]["bundleId"], nullptr);
}

TEST_F(ApplicationRegistryTest, TheResolverAnswersThePreferredLocationAsHeldUntilARegistration) {
  const Json bundles{{"bundles",
                      {{{"path", dir_ + "/A/Kiv.app"}, {"bundleId", "com.kiv"}},
                       {{"path", "/Copy/Kiv.app"}, {"bundleId", "com.kiv"}}}},
                     {"registered",
                      {{{"bundleId", "com.other"}, {"path", "/Other.app"}},
                       {{"bundleId", "com.kiv"}, {"path", "/Copy/Kiv.app/"}},
                       {{"bundleId", "com.kiv"}, {"path", dir_ + "/Link.app"}}}}};
  for (const char* registration : {"prefer", "ignore"}) {
    SCOPED_TRACE(registration);
    Json form = bundles;
    form["registration"] = registration;
    load(form);
    EXPECT_EQ(applicationPathForBundleIdentifier("com.kiv"), "/Copy/Kiv.app/");
    EXPECT_EQ(applicationPathForBundleIdentifier("com.none"), std::nullopt);

    EXPECT_EQ(registerApplication(dir_ + "/A/Kiv.app", true), 0);
    EXPECT_EQ(registerApplication("/Nothing.app", false), applicationRegistryNotAnApplication);
    const bool prefer = std::string(registration) == "prefer";
    EXPECT_EQ(applicationPathForBundleIdentifier("com.kiv"),
              prefer ? dir_ + "/A/Kiv.app" : "/Copy/Kiv.app/");
    // The copy reached through the link was the same bundle: it is not held twice.
    EXPECT_EQ(registry()["registered"].size(), 3u);
    const Json log = sim::World::shared().execute(Json{{"op", "log"}});
    EXPECT_EQ(log["entries"][2], (Json{{"seq", 2},
                                       {"call", "registerApplication"},
                                       {"path", dir_ + "/A/Kiv.app"},
                                       {"update", true},
                                       {"status", 0}}));
  }
}

TEST_F(ApplicationRegistryTest, TheScenarioFormIsStrictAndReadsBackAsWritten) {
  const Json form{{"bundles", {{{"path", "/K.app"}, {"bundleId", "k"}}}},
                  {"registered", {{{"bundleId", "k"}, {"path", "/K.app/"}}}},
                  {"registration", "ignore"}};
  load(form);
  EXPECT_EQ(registry(), form);
  EXPECT_EQ(sim::World::shared().execute(Json{
                {"op", "set"}, {"path", "/applicationBundles/registration"}, {"value", "prefer"}}),
            (Json{{"ok", true}}));
  EXPECT_EQ(registry()["registration"], "prefer");
  load(Json::object());
  EXPECT_EQ(registry(), (Json{{"bundles", Json::array()},
                              {"registered", Json::array()},
                              {"registration", "prefer"}}));
  const struct {
    Json form;
    const char* error;
  } refused[] = {
      {{{"registration", "sometimes"}},
       "/applicationBundles/registration: expected \"prefer\" or \"ignore\""},
      {{{"bundles", {{{"path", "/K.app"}}}}}, "/applicationBundles/bundles/0/bundleId: required"},
      {{{"registered", {{{"bundleId", "k"}, {"path", 1}}}}},
       "/applicationBundles/registered/0/path: expected a string"},
      {{{"bundles", {{{"path", "/K.app"}, {"bundleId", "k"}, {"name", "K"}}}}},
       "/applicationBundles/bundles/0/name: unknown key"},
  };
  for (const auto& c : refused) {
    try {
      load(c.form);
      ADD_FAILURE() << c.form;
    } catch (const sim::ScenarioError& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace platform

#include "tamsel/overlays/setup_registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "tamsel/capture/pictav_failure.h"

namespace tamsel {
namespace {

// A registry with scripted answers: what it resolves before and after a registration.
struct FakeRegistry {
  std::optional<std::string> before;
  std::optional<std::string> after;
  std::vector<std::string> resolved;    // identifiers asked for, in order
  std::vector<std::string> registered;  // paths registered, in order

  ApplicationResolver resolver() {
    return [this](const std::string& identifier) {
      resolved.push_back(identifier);
      return registered.empty() ? before : after;
    };
  }
  ApplicationRegistrar registrar() {
    return [this](const std::string& path) {
      registered.push_back(path);
      return -10811;  // never consulted
    };
  }
};

class SetupRegistrationTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tamsel-registration-XXXXXX";
    dir_ = ::mkdtemp(name);
    std::filesystem::create_directories(dir_ + "/Applications/Kiv.app");
    std::filesystem::create_directories(dir_ + "/Downloads/Kiv.app");
    std::filesystem::create_directory_symlink(dir_ + "/Applications/Kiv.app", dir_ + "/Link.app");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::optional<PictavFailure> verify(FakeRegistry& registry, const std::string& appPath,
                                      const std::optional<std::string>& identifier = "com.kiv") {
    try {
      verifyPermissionSetupRegistration(appPath, identifier, registry.resolver(),
                                        registry.registrar());
      return std::nullopt;
    } catch (const PictavFailure& failure) {
      return failure;
    }
  }

  std::string dir_;
};

TEST_F(SetupRegistrationTest, TheRunningBundleMatchesHoweverEitherSideNamesItWithoutRegistering) {
  const std::string app = dir_ + "/Applications/Kiv.app";
  const struct {
    std::string appPath;
    std::string resolved;
  } cases[] = {
      {app, app},
      {app, app + "/"},  // the resolver's directory form
      {app + "/", app},
      {app, dir_ + "/Link.app"},                           // registered through a link to it
      {dir_ + "/Link.app/", app + "/"},                    // run through the link
      {dir_ + "/Downloads/../Applications/Kiv.app", app},  // dot segments
      {app, dir_ + "/./Applications//Kiv.app/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appPath + " resolved as " + c.resolved);
    FakeRegistry registry{.before = c.resolved, .after = std::nullopt};
    EXPECT_EQ(verify(registry, c.appPath), std::nullopt);
    EXPECT_EQ(registry.resolved, std::vector<std::string>{"com.kiv"});
    EXPECT_TRUE(registry.registered.empty());
  }
}

TEST_F(SetupRegistrationTest, RegistersOnceWhenTheFirstAnswerIsNotTheBundleAndTheSecondDecides) {
  const std::string app = dir_ + "/Applications/Kiv.app";
  const std::string copy = dir_ + "/Downloads/Kiv.app";
  const PictavFailure unresolved("permission_setup_registration_unresolved",
                                 permissionSetupRegistrationMessage);
  const PictavFailure mismatch("permission_setup_identity_mismatch",
                               permissionSetupIdentityMismatchMessage);
  const struct {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<PictavFailure> failure;
  } cases[] = {
      {"nothing, then the bundle", std::nullopt, app + "/", std::nullopt},
      {"another copy, then the bundle", copy, app, std::nullopt},
      {"nothing, then nothing", std::nullopt, std::nullopt, unresolved},
      {"another copy, then nothing", copy + "/", std::nullopt, unresolved},
      {"another copy, then still it", copy, copy + "/", mismatch},
      {"nothing, then another copy", std::nullopt, copy, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRegistry registry{.before = c.before, .after = c.after};
    EXPECT_EQ(verify(registry, dir_ + "/Link.app/"), c.failure);
    EXPECT_EQ(registry.resolved, (std::vector<std::string>{"com.kiv", "com.kiv"}));
    // The normalised location of the running bundle, once.
    EXPECT_EQ(registry.registered, std::vector<std::string>{app});
  }
}

TEST_F(SetupRegistrationTest, ABundleWithoutAnIdentifierFailsBeforeAnyLookup) {
  for (const std::optional<std::string>& identifier :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    FakeRegistry registry{.before = dir_ + "/Applications/Kiv.app", .after = std::nullopt};
    EXPECT_EQ(
        verify(registry, dir_ + "/Applications/Kiv.app", identifier),
        PictavFailure("permission_setup_bundle_unavailable", permissionSetupRegistrationMessage));
    EXPECT_TRUE(registry.resolved.empty());
    EXPECT_TRUE(registry.registered.empty());
  }
}

}  // namespace
}  // namespace tamsel

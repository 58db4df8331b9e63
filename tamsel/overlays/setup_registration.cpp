#include "tamsel/overlays/setup_registration.h"

#include "platform/application_registry.h"
#include "platform/file_path.h"
#include "tamsel/capture/pictav_failure.h"

namespace tamsel {

std::string normalizedBundleLocation(const std::string& path) {
  return platform::resolvedStandardPath(path);
}

void verifyPermissionSetupRegistration(const std::string& appPath,
                                       const std::optional<std::string>& bundleIdentifier,
                                       const ApplicationResolver& resolveApplication,
                                       const ApplicationRegistrar& registerApplication) {
  if (!bundleIdentifier || bundleIdentifier->empty()) {
    throw PictavFailure("permission_setup_bundle_unavailable", permissionSetupRegistrationMessage);
  }
  const std::string expected = normalizedBundleLocation(appPath);
  const auto matches = [&](const std::optional<std::string>& candidate) {
    return candidate && normalizedBundleLocation(*candidate) == expected;
  };
  if (matches(resolveApplication(*bundleIdentifier))) return;
  // The status is not consulted: what the registry resolves afterwards decides.
  registerApplication(expected);
  const std::optional<std::string> second = resolveApplication(*bundleIdentifier);
  if (!second) {
    throw PictavFailure("permission_setup_registration_unresolved",
                        permissionSetupRegistrationMessage);
  }
  if (!matches(second)) {
    throw PictavFailure("permission_setup_identity_mismatch",
                        permissionSetupIdentityMismatchMessage);
  }
}

void ensurePermissionSetupAppRegistration(const std::string& appPath) {
  verifyPermissionSetupRegistration(
      appPath, platform::bundleIdentifierOfBundle(appPath),
      platform::applicationPathForBundleIdentifier,
      [](const std::string& path) { return platform::registerApplication(path, true); });
}

}  // namespace tamsel

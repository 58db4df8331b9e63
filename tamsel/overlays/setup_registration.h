#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Before any permission prompt or guide: the system's application registry must resolve the
// host application's bundle identifier to the very bundle the host runs from, not another copy.
//
// Thread-safety: main thread only; keeps no state between calls.

namespace tamsel {

inline constexpr const char* permissionSetupRegistrationMessage =
    "macOS cannot locate this running app for permission setup. Move this app to Applications "
    "and reopen it before granting access.";
inline constexpr const char* permissionSetupIdentityMismatchMessage =
    "macOS is finding another copy of this app. Quit the other copies, then reopen the copy in "
    "Applications and try setup again.";

// The location the system resolves for a bundle identifier, or nothing.
using ApplicationResolver =
    std::function<std::optional<std::string>(const std::string& bundleIdentifier)>;
// Registers a bundle location with the system's registry; answers the registry's status.
using ApplicationRegistrar = std::function<std::int32_t(const std::string& bundlePath)>;

// The same location as the system compares bundles: links resolved, "." and ".." removed, and
// no trailing separator, so a directory named with and without one is the same.
std::string normalizedBundleLocation(const std::string& path);

// Returns when resolveApplication answers appPath's own bundle for bundleIdentifier, registering
// appPath at most once when it first does not. Throws PictavFailure:
// "permission_setup_bundle_unavailable" (no identifier, or an empty one; nothing is resolved),
// "permission_setup_registration_unresolved" (still nothing resolved after the registration),
// "permission_setup_identity_mismatch" (another bundle resolved after the registration).
void verifyPermissionSetupRegistration(const std::string& appPath,
                                       const std::optional<std::string>& bundleIdentifier,
                                       const ApplicationResolver& resolveApplication,
                                       const ApplicationRegistrar& registerApplication);

// The check for the bundle at appPath with the system's own resolver and registrar (updating
// the registration). Throws what verifyPermissionSetupRegistration throws.
void ensurePermissionSetupAppRegistration(const std::string& appPath);

}  // namespace tamsel

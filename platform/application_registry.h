#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Application bundles on disk and the system's registry of them, which answers which bundle the
// system opens for a bundle identifier.
//
// Thread-safety: every function may be called from any thread.

namespace platform {

// The registry's status for a path that holds no application bundle.
constexpr std::int32_t applicationRegistryNotAnApplication = -10811;

// The bundle identifier of the application bundle (a directory) at path; nothing when the path
// is no bundle or the bundle has no identifier.
std::optional<std::string> bundleIdentifierOfBundle(const std::string& path);

// The location of the application the system chooses for the identifier, as the registry holds
// it (a directory path, with or without a trailing "/"); nothing when it knows none.
std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier);

// Registers the bundle at path (update: read it again even when it is known). Returns the
// registry's status: 0 when the bundle was read, applicationRegistryNotAnApplication when path
// holds none. Which copy the system then chooses for the identifier is the registry's affair.
std::int32_t registerApplication(const std::string& path, bool update);

}  // namespace platform

#include "platform/application_registry.h"

#include <algorithm>

#include "platform/file_path.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::ApplicationBundlesState;
using sim::Json;
using sim::World;
using sim::WorldState;

// The bundle folder at path, reached through links and dot segments as the file system would.
const sim::BundleFolder* bundleAt(const ApplicationBundlesState& s, const std::string& path) {
  const std::string wanted = resolvedStandardPath(path);
  for (const sim::BundleFolder& bundle : s.bundles) {
    if (resolvedStandardPath(bundle.path) == wanted) return &bundle;
  }
  return nullptr;
}

std::optional<std::string> identifierAt(const ApplicationBundlesState& s, const std::string& path) {
  const sim::BundleFolder* bundle = bundleAt(s, path);
  if (!bundle || bundle->bundleId.empty()) return std::nullopt;
  return bundle->bundleId;
}

Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<std::string> bundleIdentifierOfBundle(const std::string& path) {
  return World::shared().perform(
      {"bundleIdentifierOfBundle", Json{{"path", path}}}, [&](WorldState& s, Json& args) {
        const std::optional<std::string> identifier = identifierAt(s.applicationBundles, path);
        args["bundleId"] = optionalText(identifier);
        return identifier;
      });
}

std::optional<std::string> applicationPathForBundleIdentifier(const std::string& bundleIdentifier) {
  return World::shared().perform(
      {"applicationPathForBundleIdentifier", Json{{"bundleId", bundleIdentifier}}},
      [&](WorldState& s, Json& args) {
        std::optional<std::string> found;
        for (const sim::RegisteredApplication& app : s.applicationBundles.registered) {
          if (app.bundleId == bundleIdentifier) {
            found = app.path;
            break;
          }
        }
        args["path"] = optionalText(found);
        return found;
      });
}

std::int32_t registerApplication(const std::string& path, bool update) {
  return World::shared().perform(
      {"registerApplication", Json{{"path", path}, {"update", update}}},
      [&](WorldState& s, Json& args) {
        ApplicationBundlesState& bundles = s.applicationBundles;
        const std::optional<std::string> identifier = identifierAt(bundles, path);
        const std::int32_t status = identifier ? 0 : applicationRegistryNotAnApplication;
        if (identifier && bundles.registration == sim::RegistrationEffect::prefer) {
          const std::string location = resolvedStandardPath(path);
          std::erase_if(bundles.registered, [&](const sim::RegisteredApplication& app) {
            return resolvedStandardPath(app.path) == location;
          });
          bundles.registered.insert(bundles.registered.begin(),
                                    sim::RegisteredApplication{*identifier, path});
        }
        args["status"] = status;
        return status;
      });
}

}  // namespace platform

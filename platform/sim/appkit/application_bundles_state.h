#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Application bundles on disk and the registry that resolves bundle identifiers
// ("applicationBundles"): which folders are bundles and with what identifier, which locations the
// registry holds for each identifier (the first one is the one it answers), and what a
// registration does.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct BundleFolder {
  std::string path;
  std::string bundleId;  // may be empty: a bundle without an identifier
};

struct RegisteredApplication {
  std::string bundleId;
  std::string path;  // answered exactly as held
};

enum class RegistrationEffect {
  prefer,  // the registered copy becomes the one the identifier resolves to
  ignore,  // the registry keeps answering what it answered before
};

struct ApplicationBundlesState {
  std::vector<BundleFolder> bundles;
  std::vector<RegisteredApplication> registered;  // preferred first
  RegistrationEffect registration = RegistrationEffect::prefer;
};

// The scenario form of "applicationBundles": read strictly (a key not given takes its default;
// throws ScenarioError naming the key), written in full.
ApplicationBundlesState readApplicationBundles(const nlohmann::ordered_json& value,
                                               const std::string& at);
nlohmann::ordered_json writeApplicationBundles(const ApplicationBundlesState& state);

}  // namespace platform::sim

#include "platform/sim/appkit/application_bundles_state.h"
#include "platform/sim/world/scenario.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& at, const std::string& what) {
  throw ScenarioError(at + ": " + what);
}

std::string text(const Json& object, const char* key, const std::string& at) {
  const std::string where = at + "/" + key;
  if (!object.contains(key)) fail(where, "required");
  if (!object[key].is_string()) fail(where, "expected a string");
  return object[key].get<std::string>();
}

// A list of objects with exactly the two text keys.
template <class Entry, class Make>
std::vector<Entry> readEntries(const Json& value, const std::string& at, const char* first,
                               const char* second, Make make) {
  if (!value.is_array()) fail(at, "expected an array");
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string where = at + "/" + std::to_string(i);
    const Json& entry = value[i];
    if (!entry.is_object()) fail(where, "expected an object");
    for (const auto& [key, v] : entry.items()) {
      if (key != first && key != second) fail(where + "/" + key, "unknown key");
    }
    entries.push_back(make(text(entry, first, where), text(entry, second, where)));
  }
  return entries;
}

}  // namespace

ApplicationBundlesState readApplicationBundles(const Json& value, const std::string& at) {
  if (!value.is_object()) fail(at, "expected an object");
  ApplicationBundlesState s;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "bundles") {
      s.bundles = readEntries<BundleFolder>(v, where, "path", "bundleId",
                                            [](std::string path, std::string id) {
                                              return BundleFolder{path, id};
                                            });
    } else if (key == "registered") {
      s.registered = readEntries<RegisteredApplication>(v, where, "bundleId", "path",
                                                        [](std::string id, std::string path) {
                                                          return RegisteredApplication{id, path};
                                                        });
    } else if (key == "registration") {
      if (v == "prefer") {
        s.registration = RegistrationEffect::prefer;
      } else if (v == "ignore") {
        s.registration = RegistrationEffect::ignore;
      } else {
        fail(where, "expected \"prefer\" or \"ignore\"");
      }
    } else {
      fail(where, "unknown key");
    }
  }
  return s;
}

Json writeApplicationBundles(const ApplicationBundlesState& state) {
  Json bundles = Json::array();
  for (const BundleFolder& b : state.bundles) {
    bundles.push_back(Json{{"path", b.path}, {"bundleId", b.bundleId}});
  }
  Json registered = Json::array();
  for (const RegisteredApplication& r : state.registered) {
    registered.push_back(Json{{"bundleId", r.bundleId}, {"path", r.path}});
  }
  return Json{
      {"bundles", bundles},
      {"registered", registered},
      {"registration", state.registration == RegistrationEffect::prefer ? "prefer" : "ignore"}};
}

}  // namespace platform::sim

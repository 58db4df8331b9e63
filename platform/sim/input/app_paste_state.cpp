#include "platform/sim/input/app_paste_state.h"

#include <cmath>

#include "platform/sim/world/scenario_values.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

using scenario_value::fail;

}  // namespace

AppPaste readAppPaste(const Json& value, const std::string& at, const AppPaste& base) {
  if (!value.is_object()) fail(at, "expected an object");
  AppPaste paste = base;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "types") {
      if (!v.is_array()) fail(where, "expected an array");
      paste.types.clear();
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) fail(where + "/" + std::to_string(i), "expected a string");
        paste.types.push_back(v[i].get<std::string>());
      }
    } else if (key == "delay") {
      if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) {
        fail(where, "expected a number of at least 0");
      }
      paste.delay = v.get<double>();
    } else {
      fail(where, "unknown key");
    }
  }
  return paste;
}

Json writeAppPaste(const AppPaste& paste) {
  return Json{{"types", paste.types}, {"delay", paste.delay}};
}

}  // namespace platform::sim

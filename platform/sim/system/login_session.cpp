#include "platform/login_session.h"

#include "platform/sim/world/world.h"

namespace platform {

std::optional<PropertyValue> copyCurrentSessionDictionary() {
  return sim::World::shared().perform(
      {"copyCurrentSessionDictionary"},
      [](sim::WorldState& s, sim::Json& args) -> std::optional<PropertyValue> {
        args["readable"] = s.system.sessionReadable;
        if (!s.system.sessionReadable) return std::nullopt;
        PropertyValue dictionary{{loginsession::kScreenIsLocked, s.system.screenLocked},
                                 {loginsession::kOnConsole, s.system.onConsole}};
        for (const auto& [key, value] : s.system.sessionInfo.items()) {
          if (value.is_null()) {
            dictionary.erase(key);
          } else {
            dictionary[key] = value;
          }
        }
        return dictionary;
      });
}

}  // namespace platform

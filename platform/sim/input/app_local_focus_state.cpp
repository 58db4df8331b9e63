#include "platform/sim/input/app_local_focus_state.h"

#include "platform/sim/world/scenario_values.h"

namespace platform::sim {

namespace {

using Json = nlohmann::ordered_json;

using scenario_value::boolean;
using scenario_value::fail;

const char* reactionName(AppLocalFocus::Reaction reaction) {
  switch (reaction) {
    case AppLocalFocus::Reaction::follows:
      return "follows";
    case AppLocalFocus::Reaction::sticky:
      return "sticky";
    case AppLocalFocus::Reaction::absent:
      return "absent";
  }
  return "follows";
}

}  // namespace

AppLocalFocus readAppLocalFocus(const Json& value, const std::string& at,
                                const AppLocalFocus& base) {
  if (!value.is_object()) fail(at, "expected an object");
  AppLocalFocus focus = base;
  for (const auto& [key, v] : value.items()) {
    const std::string where = at + "/" + key;
    if (key == "frontmost") {
      if (v.is_null()) {
        focus.frontmost.reset();
      } else {
        focus.frontmost = boolean(v, where);
      }
    } else if (key == "reaction") {
      bool known = false;
      for (auto reaction : {AppLocalFocus::Reaction::follows, AppLocalFocus::Reaction::sticky,
                            AppLocalFocus::Reaction::absent}) {
        if (v.is_string() && v.get<std::string>() == reactionName(reaction)) {
          focus.reaction = reaction;
          known = true;
        }
      }
      if (!known) fail(where, "expected \"follows\", \"sticky\" or \"absent\"");
    } else if (key == "raisesWindows") {
      focus.raisesWindows = boolean(v, where);
    } else if (key == "refusesActivation") {
      focus.refusesActivation = boolean(v, where);
    } else if (key == "focusesOnClick") {
      focus.focusesOnClick = boolean(v, where);
    } else {
      fail(where, "unknown key");
    }
  }
  return focus;
}

Json writeAppLocalFocus(const AppLocalFocus& focus) {
  return Json{{"frontmost", focus.frontmost ? Json(*focus.frontmost) : Json(nullptr)},
              {"reaction", reactionName(focus.reaction)},
              {"raisesWindows", focus.raisesWindows},
              {"refusesActivation", focus.refusesActivation},
              {"focusesOnClick", focus.focusesOnClick}};
}

}  // namespace platform::sim

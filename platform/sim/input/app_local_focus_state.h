#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// An application's own view of whether it is the active app ("AXFrontmost"), and how it reacts
// to the activation and deactivation events that reach it, to being asked to activate and to a
// click on one of its text elements.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct AppLocalFocus {
  // How the app's "AXFrontmost" follows the events: set by activation and cleared by
  // deactivation (follows), kept true by a deactivation (sticky), or never reported (absent).
  enum class Reaction { follows, sticky, absent };

  // The app's own state; absent: it is frontmost exactly while it is the foreground app.
  std::optional<bool> frontmost;
  Reaction reaction = Reaction::follows;
  // An activation event brings the app's windows in front of every other window.
  bool raisesWindows = false;
  // The app declines to be made the active app.
  bool refusesActivation = false;
  // A left press on a text element makes it the app's focused element.
  bool focusesOnClick = true;

  bool operator==(const AppLocalFocus&) const = default;
};

// The scenario form of an app's "localFocus": read strictly over base (throws ScenarioError
// naming the key), written in full.
AppLocalFocus readAppLocalFocus(const nlohmann::ordered_json& value, const std::string& at,
                                const AppLocalFocus& base);
nlohmann::ordered_json writeAppLocalFocus(const AppLocalFocus& focus);

}  // namespace platform::sim

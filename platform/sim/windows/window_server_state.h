#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The window server's side of this program's connection ("windowServer"): the connection id it
// hands out, how deep the screen updates are frozen now, and how many of the next re-enables it
// refuses.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct WindowServerState {
  // What "CGSMainConnectionID" answers; 0 or below: no connection.
  std::int32_t connection = 1;
  // Disables not yet re-enabled: 0 is a screen that updates.
  std::int64_t disabledUpdates = 0;
  // Re-enables to refuse before one succeeds; each refusal counts one down.
  std::int64_t reenableFailures = 0;
};

// The scenario form: read strictly over base (throws ScenarioError naming the key), written in
// full.
WindowServerState readWindowServer(const nlohmann::ordered_json& value, const std::string& at,
                                   const WindowServerState& base);
nlohmann::ordered_json writeWindowServer(const WindowServerState& state);

}  // namespace platform::sim

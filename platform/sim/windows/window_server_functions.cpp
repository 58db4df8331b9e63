#include "platform/sim/windows/window_server_functions.h"

#include "platform/sim/accessibility/ax_element_handle.h"
#include "platform/sim/accessibility/ax_tree.h"
#include "platform/sim/windows/window_info.h"
#include "platform/sim/world/world.h"

namespace platform::sim {

namespace {

// What the window server answers for a call it cannot serve.
constexpr std::int32_t kFailure = 1000;

}  // namespace

std::int32_t simulatedMainConnectionID() {
  return World::shared().perform({"CGSMainConnectionID"}, [](WorldState& s, Json& args) {
    args["connection"] = s.windowServer.connection;
    return s.windowServer.connection;
  });
}

std::int32_t simulatedDisableUpdate(std::int32_t connection) {
  return World::shared().perform(
      {"SLSDisableUpdate", Json{{"connection", connection}}}, [&](WorldState& s, Json& args) {
        std::int64_t status = s.functionFaults.statusOf("SLSDisableUpdate");
        if (status == 0 && (connection < 1 || connection != s.windowServer.connection)) {
          status = kFailure;
        }
        if (status == 0) ++s.windowServer.disabledUpdates;
        args["status"] = status;
        args["disabledUpdates"] = s.windowServer.disabledUpdates;
        return static_cast<std::int32_t>(status);
      });
}

std::int32_t simulatedReenableUpdate(std::int32_t connection) {
  return World::shared().perform(
      {"SLSReenableUpdate", Json{{"connection", connection}}}, [&](WorldState& s, Json& args) {
        std::int64_t status = s.functionFaults.statusOf("SLSReenableUpdate");
        if (status == 0 && s.windowServer.reenableFailures > 0) {
          --s.windowServer.reenableFailures;
          status = kFailure;
        }
        if (status == 0 && (connection != s.windowServer.connection ||
                            s.windowServer.disabledUpdates == 0)) {
          status = kFailure;
        }
        if (status == 0) --s.windowServer.disabledUpdates;
        args["status"] = status;
        args["disabledUpdates"] = s.windowServer.disabledUpdates;
        return static_cast<std::int32_t>(status);
      });
}

AXError simulatedGetWindow(const AXElement* element, std::uint32_t* window) {
  return World::shared().perform({"_AXUIElementGetWindow"}, [&](WorldState& s, Json& args) {
    AXError error = kAXErrorIllegalArgument;
    if (element && window) {
      AXNode node;
      error = locateElement(s, *element->handle(), node);
      if (error == kAXErrorSuccess) {
        const Json& fields = node.node->fields;
        auto number = fields.find("windowNumber");
        if (number != fields.end() && number->is_number_integer()) {
          *window = number->get<std::uint32_t>();
          args["window"] = *window;
        } else {
          error = kAXErrorAttributeUnsupported;
        }
      }
    }
    args["error"] = error;
    return error;
  });
}

std::optional<std::vector<std::int64_t>> simulatedWindowListCreate(std::uint32_t options,
                                                                   std::uint32_t relativeToWindow) {
  return World::shared().perform(
      {"CGWindowListCreate", Json{{"options", options}, {"relativeToWindow", relativeToWindow}}},
      [&](WorldState& s, Json& args) -> std::optional<std::vector<std::int64_t>> {
        args["available"] = s.windowListAvailable;
        if (!s.windowListAvailable) return std::nullopt;
        std::vector<std::int64_t> ids;
        for (const Window* w : selectWindows(s, options, relativeToWindow)) ids.push_back(w->id);
        return ids;
      });
}

}  // namespace platform::sim

#include "platform/dynamic_library.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/event.h"
#include "platform/process_manager.h"
#include "platform/secure_input.h"
#include "platform/sim/accessibility/ax_tree.h"
#include "platform/sim/input/event_handle.h"
#include "platform/sim/windows/window_server_functions.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::App;
using sim::AXNode;
using sim::ElementTree;
using sim::Json;
using sim::World;
using sim::WorldState;

// The front process's serial number names its application instance.
std::int16_t simulatedGetFrontProcess(ProcessSerialNumber* psn) {
  return World::shared().perform({"GetFrontProcess"}, [&](WorldState& s, Json& args) {
    std::int64_t status = s.functionFaults.statusOf("GetFrontProcess");
    const sim::App* front = s.app(s.foreground.pid);
    if (status == 0 && (!front || front->terminated)) status = -600;  // procNotFound
    if (status == 0) {
      *psn = ProcessSerialNumber{0, static_cast<std::uint32_t>(front->serial)};
      args["pid"] = front->pid;
    }
    args["status"] = status;
    return static_cast<std::int16_t>(status);
  });
}

std::int32_t simulatedGetProcessPID(const ProcessSerialNumber* psn, pid_t* pid) {
  return World::shared().perform({"GetProcessPID"}, [&](WorldState& s, Json& args) {
    std::int64_t status = s.functionFaults.statusOf("GetProcessPID");
    std::optional<pid_t> found;
    if (psn->highLongOfPSN == 0) {
      for (const sim::App& app : s.apps) {
        if (app.serial == psn->lowLongOfPSN && !app.terminated) found = app.pid;
      }
      if (s.self.serial == psn->lowLongOfPSN) found = s.self.app.pid;
    }
    if (status == 0 && !found) status = -600;  // procNotFound
    if (status == 0) {
      *pid = *found;
      args["pid"] = *found;
    }
    args["status"] = status;
    return static_cast<std::int32_t>(status);
  });
}

// The key-focus owner's serial number names its application instance.
std::int32_t simulatedGetKeyFocusProcess(ProcessSerialNumber* psn) {
  return World::shared().perform({"CPSGetKeyFocusProcess"}, [&](WorldState& s, Json& args) {
    std::int64_t status = s.functionFaults.statusOf("CPSGetKeyFocusProcess");
    const sim::App* owner = s.app(s.foreground.keyFocusPid);
    std::optional<std::uint64_t> serial;
    if (owner && !owner->terminated) serial = owner->serial;
    if (s.foreground.keyFocusPid == s.self.app.pid) serial = s.self.serial;
    if (status == 0 && !serial) status = -600;  // procNotFound
    if (status == 0) {
      *psn = ProcessSerialNumber{0, static_cast<std::uint32_t>(*serial)};
      args["pid"] = s.foreground.keyFocusPid;
    }
    args["status"] = status;
    return static_cast<std::int32_t>(status);
  });
}

// The window server takes the request; who owns the key focus afterwards is its own affair.
std::int32_t simulatedReleaseKeyFocusWithID(std::uint32_t id) {
  return World::shared().perform(
      {"CPSReleaseKeyFocusWithID", Json{{"id", id}}}, [&](WorldState& s, Json& args) {
        const std::int64_t status = s.functionFaults.statusOf("CPSReleaseKeyFocusWithID");
        args["status"] = status;
        return static_cast<std::int32_t>(status);
      });
}

void simulatedSetWindowLocation(Event* event, EventPoint point) {
  if (event) event->data()->event.windowLocation = point;
}

// A secure text field holding the key focus of the front application turns secure keyboard
// entry on while it keeps it.
bool secureFieldFocused(const WorldState& s) {
  const App* app = s.app(s.foreground.pid);
  if (!app || app->terminated) return false;
  const AXNode root{app, ElementTree::kRoot, &app->ui->node(ElementTree::kRoot)};
  AXValue focused;
  if (sim::attributeValue(s, root, kAXFocusedUIElementAttribute, focused) != kAXErrorSuccess) {
    return false;
  }
  const auto* element = std::get_if<AXElement>(&focused.value);
  AXNode node;
  if (!element || sim::locateElement(s, *element->handle(), node) != kAXErrorSuccess) return false;
  AXValue subrole;
  return sim::attributeValue(s, node, kAXSubroleAttribute, subrole) == kAXErrorSuccess &&
         std::holds_alternative<std::string>(subrole.value) &&
         std::get<std::string>(subrole.value) == "AXSecureTextField";
}

std::uint8_t simulatedIsSecureEventInputEnabled() {
  return World::shared().perform({"IsSecureEventInputEnabled"}, [](WorldState& s, Json& args) {
    const bool enabled = s.system.secureInput || secureFieldFocused(s);
    args["enabled"] = enabled;
    return static_cast<std::uint8_t>(enabled ? 1 : 0);
  });
}

struct Library {
  std::string path;
  std::map<std::string, void*, std::less<>> symbols;
};

// The system libraries the desktop simulates, with the functions each offers.
const std::vector<Library>& libraries() {
  static const auto* const known = new std::vector<Library>{
      {kHIServicesLibraryPath,
       {{"GetFrontProcess", reinterpret_cast<void*>(&simulatedGetFrontProcess)},
        {"GetProcessPID", reinterpret_cast<void*>(&simulatedGetProcessPID)},
        {"_AXUIElementGetWindow", reinterpret_cast<void*>(&sim::simulatedGetWindow)}}},
      {kCoreGraphicsLibraryPath,
       {{"CPSGetKeyFocusProcess", reinterpret_cast<void*>(&simulatedGetKeyFocusProcess)},
        {"CPSReleaseKeyFocusWithID", reinterpret_cast<void*>(&simulatedReleaseKeyFocusWithID)}}},
      {kSkyLightLibraryPath,
       {{"CGEventSetWindowLocation", reinterpret_cast<void*>(&simulatedSetWindowLocation)}}},
      {kSkyLightFrameworkLibraryPath,
       {{"CGSMainConnectionID", reinterpret_cast<void*>(&sim::simulatedMainConnectionID)},
        {"SLSDisableUpdate", reinterpret_cast<void*>(&sim::simulatedDisableUpdate)},
        {"SLSReenableUpdate", reinterpret_cast<void*>(&sim::simulatedReenableUpdate)}}},
      {kCoreGraphicsFrameworkLibraryPath,
       {{"CGWindowListCreate", reinterpret_cast<void*>(&sim::simulatedWindowListCreate)}}},
      {kHIToolboxLibraryPath,
       {{"IsSecureEventInputEnabled",
         reinterpret_cast<void*>(&simulatedIsSecureEventInputEnabled)}}},
  };
  return *known;
}

bool missing(const WorldState& s, std::string_view name) {
  return std::find(s.missingFunctions.begin(), s.missingFunctions.end(), name) !=
         s.missingFunctions.end();
}

}  // namespace

void* openLibrary(std::string_view path) {
  return World::shared().perform({"openLibrary", Json{{"path", std::string(path)}}},
                                 [&](WorldState& s, Json& args) {
                                   void* handle = nullptr;
                                   for (const Library& library : libraries()) {
                                     if (library.path == path && !missing(s, path))
                                       handle = const_cast<Library*>(&library);
                                   }
                                   args["opened"] = handle != nullptr;
                                   return handle;
                                 });
}

void* findSymbol(void* library, std::string_view name) {
  return World::shared().perform({"findSymbol", Json{{"name", std::string(name)}}},
                                 [&](WorldState& s, Json& args) {
                                   void* symbol = nullptr;
                                   for (const Library& known : libraries()) {
                                     if (&known != library) continue;
                                     auto found = known.symbols.find(name);
                                     if (found != known.symbols.end() && !missing(s, name))
                                       symbol = found->second;
                                   }
                                   args["found"] = symbol != nullptr;
                                   return symbol;
                                 });
}

}  // namespace platform

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/pictav_permission.h"

// Tamsel's command line: exactly one mode flag and the options that mode takes, read into one
// validated mode.

namespace tamsel {

enum class AudioLevelSource { system, microphone };

struct CheckPermissionsMode {
  PictavPermissionSet permissions;
};
struct RequestPermissionsMode {
  PictavPermissionSet permissions;
  std::string appPath;
};
struct PreparePermissionSetupMode {
  PictavPermissionSet permissions;
  std::string appPath;
};
struct PermissionGuideMode {
  std::string pane;  // "accessibility", "input-monitoring" or "screen-recording"
  std::string appPath;
  std::string appName;
};
struct WatchMode {
  std::string outputDirectory;  // absolute, without "." or ".." segments
  std::string excludedBundleIdentifier;
  bool externalTrigger = false;
};
struct ComputerFramesMode {
  std::uint32_t windowID = 0;
  std::optional<std::int32_t> ownerPID;
  std::string socketPath;
};
struct AudioLevelMode {
  std::set<AudioLevelSource> sources;
  std::optional<std::string> inputDeviceUID;
};
struct ReleaseHeldInputMode {};
struct EscapeMonitorMode {};
struct ShieldMode {};
struct ListAudioInputsMode {};

// In the order of the mode flags' case index.
using PictavMode =
    std::variant<CheckPermissionsMode, RequestPermissionsMode, PreparePermissionSetupMode,
                 PermissionGuideMode, WatchMode, ComputerFramesMode, AudioLevelMode,
                 ReleaseHeldInputMode, EscapeMonitorMode, ShieldMode, ListAudioInputsMode>;

struct PictavOptions {
  PictavMode mode;

  // The mode the arguments (without the program path) choose. Throws PictavFailure (code
  // "invalid_arguments", or "permission_setup_bundle_unavailable" for the app path of a
  // permission request or set-up) at the first argument or check that fails. Its only side
  // effects: the permission guide's app bundle is tested for existence, and a relative watch
  // output directory is resolved against the current directory. Main thread.
  static PictavOptions parse(const std::vector<std::string>& arguments);
};

}  // namespace tamsel

// Arbitrary arguments (separated by NUL bytes, as the system hands them over) through Tamsel's
// command line. A refused command line ends with exactly one "error" event and status 64 (or 1
// for a failure of another kind); an accepted one chooses a mode whose values keep to what the
// mode requires. Accepted modes are not run: they act on the desktop, and the long-running ones
// never return.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/json.h"
#include "fuzz/captured_output.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_options.h"
#include "tamsel/capture/process_frame.h"

namespace {

constexpr std::size_t kMaxArguments = 24;

fuzz::CapturedOutput* output = nullptr;
fuzz::CapturedOutput* diagnostics = nullptr;
tamsel::NDJSONEmitter* emitter = nullptr;

bool isBundlePath(const std::string& path) {
  return path.starts_with("/") && path.ends_with(".app");
}

// An absolute path without "." or ".." segments, empty segments or a trailing slash.
bool isStandardDirectory(const std::string& path) {
  if (!path.starts_with("/")) return false;
  if (path == "/") return true;
  for (const std::string& segment : fuzz::split(std::string_view(path).substr(1), '/')) {
    if (segment.empty() || segment == "." || segment == "..") return false;
  }
  return !path.ends_with("/");
}

void checkMode(const tamsel::PictavMode& mode) {
  std::visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, tamsel::WatchMode>) {
          fuzz::require(isStandardDirectory(m.outputDirectory),
                        "the watch output directory is absolute and standardised");
          fuzz::require(!m.excludedBundleIdentifier.empty(), "watch excludes a bundle");
        }
        if constexpr (std::is_same_v<M, tamsel::ComputerFramesMode>) {
          fuzz::require(m.windowID > 0, "computer frames name a window");
          fuzz::require(m.socketPath.starts_with("/") && m.socketPath.size() < 104,
                        "computer frames write to a unix socket path");
          fuzz::require(!m.ownerPID || *m.ownerPID >= 1, "an owner pid is a process identifier");
        }
        if constexpr (std::is_same_v<M, tamsel::PermissionGuideMode>) {
          fuzz::require(m.pane == "accessibility" || m.pane == "input-monitoring" ||
                            m.pane == "screen-recording",
                        "the guide shows a known pane");
          fuzz::require(isBundlePath(m.appPath) && !m.appName.empty(),
                        "the guide names an app bundle");
        }
        if constexpr (std::is_same_v<M, tamsel::RequestPermissionsMode> ||
                      std::is_same_v<M, tamsel::PreparePermissionSetupMode>) {
          fuzz::require(isBundlePath(m.appPath), "permission set-up names an app bundle");
          fuzz::require(!m.permissions.empty(), "permission set-up has permissions");
        }
        if constexpr (std::is_same_v<M, tamsel::CheckPermissionsMode>) {
          fuzz::require(!m.permissions.empty(), "a permission check has permissions");
        }
        if constexpr (std::is_same_v<M, tamsel::AudioLevelMode>) {
          fuzz::require(!m.sources.empty(), "the audio level reads a source");
          fuzz::require(
              !m.inputDeviceUID || m.sources.contains(tamsel::AudioLevelSource::microphone),
              "an input device only with the microphone");
        }
      },
      mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  unsetenv("SIMDESK_SCENARIO");
  unsetenv("SIMDESK_CONTROL");
  platform::initialize();
  output = new fuzz::CapturedOutput;
  diagnostics = new fuzz::CapturedOutput;
  emitter = new tamsel::NDJSONEmitter(output->fd(), diagnostics->fd());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = fuzz::split(fuzz::text(data, size), '\0');
  if (arguments.size() > kMaxArguments) return 0;

  try {
    const tamsel::PictavMode mode = tamsel::PictavOptions::parse(arguments).mode;
    checkMode(mode);
    fuzz::require(tamsel::PictavOptions::parse(arguments).mode.index() == mode.index(),
                  "a command line chooses the same mode each time");
    return 0;
  } catch (...) {
    // Refused: the process frame reports it.
  }

  const int status = tamsel::runTamsel(arguments, *emitter);
  const std::string lines = output->take();
  fuzz::require(diagnostics->take().empty(), "a refusal writes no diagnostic");
  fuzz::require(status == tamsel::kExitRejected || status == tamsel::kExitFailed,
                "a refused command line ends with status 64 or 1");
  fuzz::require(!lines.empty() && lines.find('\n') == lines.size() - 1,
                "a refused command line writes exactly one line");
  const std::optional<common::Json> event = common::parseJsonDocument(lines);
  fuzz::require(event && event->is_object() && event->size() == 4, "the line is one event");
  fuzz::require((*event)["type"] == "error" && (*event)["message"].is_string() &&
                    !(*event)["message"].get<std::string>().empty() &&
                    (*event)["capturedAt"].is_string(),
                "the event is an error with a message and a time");
  const common::Json& code = (*event)["code"];
  if (status == tamsel::kExitRejected) {
    fuzz::require(code == "invalid_arguments" || code == "permission_setup_bundle_unavailable",
                  "status 64 goes with a refusal of the arguments");
  } else {
    fuzz::require(code == "helper_failed", "status 1 goes with a failure of the helper");
  }
  return 0;
}

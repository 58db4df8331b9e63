#include "tamsel/capture/process_frame.h"

#include <exception>
#include <type_traits>
#include <variant>

#include "tamsel/capture/modes.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

namespace {

void run(const PictavMode& mode, NDJSONEmitter& emitter) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, CheckPermissionsMode>) runCheckPermissions(m, emitter);
        if constexpr (std::is_same_v<M, RequestPermissionsMode>) runRequestPermissions(m, emitter);
        if constexpr (std::is_same_v<M, PreparePermissionSetupMode>) {
          runPreparePermissionSetup(m, emitter);
        }
        if constexpr (std::is_same_v<M, PermissionGuideMode>) runPermissionGuide(m, emitter);
        if constexpr (std::is_same_v<M, WatchMode>) runWatch(m, emitter);
        if constexpr (std::is_same_v<M, ComputerFramesMode>) runComputerFrames(m, emitter);
        if constexpr (std::is_same_v<M, AudioLevelMode>) runAudioLevel(m, emitter);
        if constexpr (std::is_same_v<M, ReleaseHeldInputMode>) runReleaseHeldInput(m, emitter);
        if constexpr (std::is_same_v<M, EscapeMonitorMode>) runEscapeMonitor(m, emitter);
        if constexpr (std::is_same_v<M, ShieldMode>) runShield(m, emitter);
        if constexpr (std::is_same_v<M, ListAudioInputsMode>) runListAudioInputs(m, emitter);
      },
      mode);
}

}  // namespace

int runTamsel(const std::vector<std::string>& arguments, NDJSONEmitter& emitter) {
  try {
    const PictavOptions options = PictavOptions::parse(arguments);
    run(options.mode, emitter);
    return kExitSuccess;
  } catch (const PictavFailure& failure) {
    emitter.emitError(failure, pictavTimestamp());
    return kExitRejected;
  } catch (const std::exception& error) {
    emitter.emitError(PictavFailure("helper_failed", error.what()), pictavTimestamp());
    return kExitFailed;
  } catch (...) {
    emitter.emitError(PictavFailure("helper_failed", "An unknown error occurred."),
                      pictavTimestamp());
    return kExitFailed;
  }
}

}  // namespace tamsel

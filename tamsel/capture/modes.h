#pragma once

#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/pictav_options.h"

// One entry per mode, called by the process frame on the main thread. A one-shot mode writes
// its event and returns (exit status 0); a long-running mode creates and starts its components
// and its ParentProcessMonitor and never returns. A set-up step throws: a PictavFailure ends the
// process with status 64, any other exception with "helper_failed" and status 1.

namespace tamsel {

void runCheckPermissions(const CheckPermissionsMode& mode, NDJSONEmitter& emitter);
void runRequestPermissions(const RequestPermissionsMode& mode, NDJSONEmitter& emitter);
void runPreparePermissionSetup(const PreparePermissionSetupMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runPermissionGuide(const PermissionGuideMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runWatch(const WatchMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runComputerFrames(const ComputerFramesMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runAudioLevel(const AudioLevelMode& mode, NDJSONEmitter& emitter);
void runReleaseHeldInput(const ReleaseHeldInputMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runEscapeMonitor(const EscapeMonitorMode& mode, NDJSONEmitter& emitter);
[[noreturn]] void runShield(const ShieldMode& mode, NDJSONEmitter& emitter);
void runListAudioInputs(const ListAudioInputsMode& mode, NDJSONEmitter& emitter);

}  // namespace tamsel

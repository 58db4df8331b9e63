// The modes this build does not have yet. Each ends the process with "helper_failed" and status
// 1 before it changes anything; a mode's own file replaces its entry here.

#include <stdexcept>
#include <string>

#include "tamsel/capture/modes.h"

namespace tamsel {

namespace {

[[noreturn]] void unavailable(const char* flag) {
  throw std::runtime_error(std::string("The ") + flag + " mode is not available in this build.");
}

}  // namespace

void runCheckPermissions(const CheckPermissionsMode&, NDJSONEmitter&) {
  unavailable("--check-permissions");
}
void runRequestPermissions(const RequestPermissionsMode&, NDJSONEmitter&) {
  unavailable("--request-permissions");
}
void runPreparePermissionSetup(const PreparePermissionSetupMode&, NDJSONEmitter&) {
  unavailable("--prepare-permission-setup");
}
void runPermissionGuide(const PermissionGuideMode&, NDJSONEmitter&) {
  unavailable("--permission-guide");
}
void runReleaseHeldInput(const ReleaseHeldInputMode&, NDJSONEmitter&) {
  unavailable("--release-held-input");
}
void runEscapeMonitor(const EscapeMonitorMode&, NDJSONEmitter&) { unavailable("--escape-monitor"); }
void runShield(const ShieldMode&, NDJSONEmitter&) { unavailable("--shield"); }

}  // namespace tamsel

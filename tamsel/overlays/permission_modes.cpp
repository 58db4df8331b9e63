// The permission modes: a check without prompts, a request and a set-up check behind the
// registration check, and the registration check that opens the permission guide.

#include <stdexcept>

#include "tamsel/capture/modes.h"
#include "tamsel/overlays/permission_state.h"
#include "tamsel/overlays/setup_registration.h"

namespace tamsel {

void runCheckPermissions(const CheckPermissionsMode& mode, NDJSONEmitter& emitter) {
  emitter.emitPermissions(preflightPictavPermissions(mode.permissions));
}

void runRequestPermissions(const RequestPermissionsMode& mode, NDJSONEmitter& emitter) {
  ensurePermissionSetupAppRegistration(mode.appPath);
  emitter.emitPermissions(requestPictavPermissions(mode.permissions));
}

void runPreparePermissionSetup(const PreparePermissionSetupMode& mode, NDJSONEmitter& emitter) {
  ensurePermissionSetupAppRegistration(mode.appPath);
  emitter.emitPermissions(preflightPictavPermissions(mode.permissions));
}

void runPermissionGuide(const PermissionGuideMode& mode, NDJSONEmitter&) {
  ensurePermissionSetupAppRegistration(mode.appPath);
  throw std::runtime_error("The --permission-guide mode is not available in this build.");
}

}  // namespace tamsel

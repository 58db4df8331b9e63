// The permission modes: a check without prompts, a request and a set-up check behind the
// registration check, and the permission guide behind the same check.

#include <memory>

#include "platform/application.h"
#include "tamsel/capture/guide_close_reader.h"
#include "tamsel/capture/modes.h"
#include "tamsel/capture/parent_process_monitor.h"
#include "tamsel/capture/process_frame.h"
#include "tamsel/overlays/grant_coach.h"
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

void runPermissionGuide(const PermissionGuideMode& mode, NDJSONEmitter& emitter) {
  ensurePermissionSetupAppRegistration(mode.appPath);
  platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::accessory);
  // The components live as long as the process: this function never returns.
  const auto guide = std::make_shared<GrantCoach>(mode.appName, mode.appPath, mode.pane);
  ParentProcessMonitor parentMonitor(emitter);
  parentMonitor.start();
  const auto ending = [&emitter](const char* state) {
    emitter.end(kExitSuccess, NDJSONEmitter::permissionGuideEvent(state));
  };
  guide->present([ending] { ending("granted"); }, [ending] { ending("closed"); });
  GuideCloseReader reader([guide] { guide->dismissFromEscape(); });
  reader.start();
  platform::Application::shared().run();
}

}  // namespace tamsel

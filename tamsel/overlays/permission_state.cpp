#include "tamsel/overlays/permission_state.h"

#include "platform/permissions.h"

namespace tamsel {

namespace {

bool denied(const std::optional<bool>& answer) { return answer.has_value() && !*answer; }

}  // namespace

PictavPermissionState preflightPictavPermissions(const PictavPermissionSet& selection) {
  PictavPermissionState state;
  if (selection.contains(PictavPermission::accessibility)) {
    state.accessibility = platform::accessibilityTrusted();
  }
  if (selection.contains(PictavPermission::inputMonitoring)) {
    state.inputMonitoring = platform::listenEventAccessPreflight();
  }
  if (selection.contains(PictavPermission::screenRecording)) {
    state.screenRecording = platform::screenCaptureAccessPreflight();
  }
  return state;
}

PictavPermissionState requestPictavPermissions(const PictavPermissionSet& selection) {
  const PictavPermissionState first = preflightPictavPermissions(selection);
  // The answers of the prompting calls are not the report: the second query is.
  if (denied(first.accessibility)) platform::accessibilityTrustedWithPrompt(true);
  if (denied(first.screenRecording)) platform::screenCaptureAccessRequest();
  if (denied(first.inputMonitoring)) platform::listenEventAccessRequest();
  return preflightPictavPermissions(selection);
}

}  // namespace tamsel

#pragma once

#include <functional>

// The capture-device service's privacy side: this program's access to the microphone.
//
// Thread-safety: every function may be called from any thread.

namespace platform {

// The raw values are the system's.
enum class CaptureAuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

CaptureAuthorizationStatus microphoneAuthorizationStatus();

// Asks for microphone access: the system prompt shows while the status is not determined. The
// handler runs once with the answer (true: granted), on a thread of the system's choosing; not at
// all while the user has not answered.
void requestMicrophoneAccess(std::function<void(bool granted)> handler);

}  // namespace platform

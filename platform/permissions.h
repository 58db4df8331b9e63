#pragma once

// The privacy permissions the system's programs check and request.
//
// Thread-safety: the checks may be called from any thread; the requests (which may show a system
// prompt) only on the main thread (checked; another thread aborts the process).

namespace platform {

// Accessibility trust of this process, without any prompt.
bool accessibilityTrusted();
// The trust check with the prompt option: when trust is missing and prompt is true, the system
// shows its prompt (which may grant trust before this returns, or leave it as it is). Returns the
// trust after the call. REQUIRES: main thread.
bool accessibilityTrustedWithPrompt(bool prompt);

// Screen Recording, without any prompt.
bool screenCaptureAccessPreflight();
// Asks for Screen Recording (may show the system prompt); returns the access after the call.
// REQUIRES: main thread.
bool screenCaptureAccessRequest();

// Input Monitoring (listening to the session's input events), without any prompt.
bool listenEventAccessPreflight();
// Asks for Input Monitoring (may show the system prompt); returns the access after the call.
// REQUIRES: main thread.
bool listenEventAccessRequest();

}  // namespace platform

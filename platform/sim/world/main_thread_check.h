#pragma once

// The check of the platform calls that only the main thread may make.
//
// Thread-safety: may be called from any thread.

namespace platform::sim {

// Returns on the main thread; elsewhere writes "<call> must be called on the main thread" to
// standard error and aborts the process, as the real frameworks do.
void requireMainThread(const char* call);

}  // namespace platform::sim

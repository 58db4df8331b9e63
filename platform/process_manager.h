#pragma once

#include <sys/types.h>

#include <cstdint>

// The process manager's front-process calls, private, found by name in the HIServices library
// at run time (dynamic_library.h): which process is in front, and the pid of a process serial
// number; and the window server's key-focus calls, found the same way in the CoreGraphics
// library: which process owns the key focus, and giving a key focus up. Any may be missing; all
// may fail.
//
// Thread-safety: the functions may be called from any thread.

namespace platform {

inline constexpr const char* kHIServicesLibraryPath =
    "/System/Library/Frameworks/ApplicationServices.framework/Frameworks/HIServices.framework/"
    "HIServices";

// The library of the key-focus calls below.
inline constexpr const char* kCoreGraphicsLibraryPath =
    "/System/Library/Frameworks/CoreGraphics.framework/Versions/A/CoreGraphics";

struct ProcessSerialNumber {
  std::uint32_t highLongOfPSN = 0;
  std::uint32_t lowLongOfPSN = 0;
};

// "GetFrontProcess": fills the serial number of the front process. Returns 0 on success, else an
// error status (procNotFound, -600, when no process is in front).
using GetFrontProcessFunction = std::int16_t (*)(ProcessSerialNumber* psn);

// "GetProcessPID": the pid of the process with that serial number. Returns 0 on success, else an
// error status (procNotFound, -600, for an unknown serial number).
using GetProcessPIDFunction = std::int32_t (*)(const ProcessSerialNumber* psn, pid_t* pid);

// "CPSGetKeyFocusProcess" (CoreGraphics): fills the serial number of the process that owns the
// key focus. Returns 0 on success, else an error status.
using CPSGetKeyFocusProcessFunction = std::int32_t (*)(ProcessSerialNumber* psn);

// "CPSReleaseKeyFocusWithID" (CoreGraphics): gives up the key focus known by that id. Returns 0
// on success, else an error status.
using CPSReleaseKeyFocusWithIDFunction = std::int32_t (*)(std::uint32_t id);

}  // namespace platform

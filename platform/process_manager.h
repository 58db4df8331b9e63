#pragma once

#include <sys/types.h>

#include <cstdint>

// The process manager's front-process calls, private, found by name in the HIServices library
// at run time (dynamic_library.h): which process is in front, and the pid of a process serial
// number. Either may be missing; both may fail.
//
// Thread-safety: the functions may be called from any thread.

namespace platform {

inline constexpr const char* kHIServicesLibraryPath =
    "/System/Library/Frameworks/ApplicationServices.framework/Frameworks/HIServices.framework/"
    "HIServices";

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

}  // namespace platform

#pragma once

#include <cstdint>

// Secure keyboard entry (a password field or a terminal's secure mode that hides keystrokes from
// every other process), reported by a function found by name in the HIToolbox library at run
// time (dynamic_library.h). The library or the function may be missing.
//
// Thread-safety: the function may be called from any thread.

namespace platform {

inline constexpr const char* kHIToolboxLibraryPath =
    "/System/Library/Frameworks/Carbon.framework/Frameworks/HIToolbox.framework/HIToolbox";

// "IsSecureEventInputEnabled": non-zero while secure keyboard entry is on.
using IsSecureEventInputEnabledFunction = std::uint8_t (*)();

}  // namespace platform

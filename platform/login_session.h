#pragma once

#include <optional>

#include "platform/property_value.h"

// The user's login session as the window server describes it: whether the screen is locked and
// whether the session is the one on the console.
//
// Thread-safety: may be called from any thread.

namespace platform {

namespace loginsession {

// Keys of the session dictionary. Either may be missing or of another type.
inline constexpr const char* kScreenIsLocked = "CGSSessionScreenIsLocked";  // boolean
inline constexpr const char* kOnConsole = "kCGSessionOnConsoleKey";         // boolean

}  // namespace loginsession

// The current session's dictionary. Absent when the window server gives none.
std::optional<PropertyValue> copyCurrentSessionDictionary();

}  // namespace platform

#pragma once

#include <string_view>

// System functions that are private or not linked, looked up by name at run time.
// Typed wrappers for each such function live with the service that offers it; this is the lookup
// they share.
//
// Thread-safety: may be called from any thread.

namespace platform {

// True when the function is found. A feature whose function is missing reports itself
// unavailable.
bool runtimeFunctionAvailable(std::string_view name);

}  // namespace platform

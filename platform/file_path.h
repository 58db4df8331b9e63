#pragma once

#include <string>
#include <string_view>

// File paths as the system compares them.
//
// Thread-safety: may be called from any thread.

namespace platform {

// The absolute path with every symbolic link that exists on its way resolved, then standardised
// ("." and ".." components, repeated and trailing "/" removed). Components that do not exist are
// kept as given. A relative path is returned standardised only.
std::string resolvedStandardPath(std::string_view path);

}  // namespace platform

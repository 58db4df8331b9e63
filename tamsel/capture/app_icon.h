#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/workspace.h"

namespace tamsel {

// Largest icon PNG, before Base64, that goes into a data URL.
inline constexpr std::size_t maximumIconPNGByteCount = 128000;

// The application's icon drawn at 64 by 64 points, as "data:image/png;base64,..." on one line.
// Absent when the application has no bundle, no PNG comes out, or the PNG is larger than
// maximumIconPNGByteCount. Computed anew on every call. REQUIRES: main thread.
std::optional<std::string> appIconDataURL(const platform::RunningApplication& application);

}  // namespace tamsel

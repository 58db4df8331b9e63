#pragma once

#include <cstdint>

#include "platform/app_kit_window.h"

namespace frostel {

// Makes the window of `view` translucent and asks the window server to blur what lies behind it
// with `radius`, clamped to 0 through 100. Returns true when the window server accepted the
// radius; false when `view` is null or in no window, when the window server's private functions
// are missing from the process, or when it refused the radius. The window is changed only when
// the functions were found, also when the window server then refuses.
//
// The functions are looked up on the first call that has a window, once for the life of the
// process. REQUIRES: `view` is null or a live view; calls come from one thread.
bool setBlurRadius(platform::View* view, std::int32_t radius);

}  // namespace frostel

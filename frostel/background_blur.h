#pragma once

#include "platform/app_kit_window.h"

namespace frostel {

// Makes the window of `view` translucent and asks the window server to blur what lies behind it
// with `radius`, clamped to 0 through 100 (infinities included) and then cut to a whole number.
// Returns true when the window server accepted the radius; false when the radius is NaN, when
// `view` is null or in no window, when the window server's private functions are missing from
// the process, or when it refused the radius. The window is changed only when the functions were
// found, also when the window server then refuses.
//
// The functions are looked up on the first call that has a window and a radius, once for the
// life of the process. REQUIRES: `view` is null or a live view.
//
// Thread-safety: may be called from several threads at once (the host's worker threads load the
// addon too), each with a view of its own.
bool setBlurRadius(platform::View* view, double radius);

}  // namespace frostel

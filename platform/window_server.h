#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/accessibility.h"

// The window server's private calls that the background activation uses, found by name at run
// time: the connection and its screen-update freeze, an accessibility window's number, and the
// front-to-back order of the window numbers. Any may be missing; all may fail.
//
// Thread-safety: the functions may be called from any thread.

namespace platform {

// The library of "CGSMainConnectionID", "SLSDisableUpdate" and "SLSReenableUpdate".
inline constexpr const char* kSkyLightFrameworkLibraryPath =
    "/System/Library/PrivateFrameworks/SkyLight.framework/Versions/A/SkyLight";
// The library of "CGWindowListCreate".
inline constexpr const char* kCoreGraphicsFrameworkLibraryPath =
    "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics";

// "CGSMainConnectionID": this program's connection to the window server; 0 or below when there
// is none.
using CGSMainConnectionIDFunction = std::int32_t (*)();
// "SLSDisableUpdate" and "SLSReenableUpdate": freeze and release the screen's updates for the
// connection; 0 on success, else an error status. Every disable wants one re-enable.
using SLSUpdateFunction = std::int32_t (*)(std::int32_t connection);

// "_AXUIElementGetWindow" (HIServices): the window number of an accessibility window. 0 on
// success, else an accessibility error.
using AXUIElementGetWindowFunction = AXError (*)(const AXElement* element, std::uint32_t* window);

// "CGWindowListCreate": the window numbers for the window-list options relative to a window,
// front to back; absent when the window server gives no list. The numbers are as the list holds
// them, not checked.
using CGWindowListCreateFunction = std::optional<std::vector<std::int64_t>> (*)(
    std::uint32_t options, std::uint32_t relativeToWindow);

}  // namespace platform

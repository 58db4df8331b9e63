#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"
#include "platform/property_value.h"
#include "tamsel/capture/pictav_failure.h"

// Which windows may be captured, and finding them: the frontmost application's best window, a
// window the host names by number, and the list of the host's window picker. Every operation
// reads the window server afresh and keeps no state.
//
// Thread-safety: main thread only (they use the workspace and draw application icons).

namespace tamsel {

// A capture file must be smaller than this.
inline constexpr std::int64_t maximumPNGByteCount = 10485760;
// Time-out of a one-frame capture.
inline constexpr double captureTimeoutSeconds = 6.0;
// Most entries in one window list.
inline constexpr std::int64_t maximumListedWindows = 50;

// The window to capture. Bounds in global display coordinates (points, origin at the top-left
// of the main display, y downwards).
struct SelectedWindow {
  std::uint32_t windowID = 0;
  platform::DisplayRect bounds;
  std::optional<std::string> sourceAppName;
  std::optional<std::string> sourceBundleIdentifier;
  std::optional<std::string> sourceAppIconDataURL;
  std::optional<std::string> sourceWindowTitle;  // may be empty
};

// One line of the host's window picker.
struct WindowListEntry {
  std::uint32_t windowID = 0;
  std::optional<std::string> appName;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> windowTitle;
  std::optional<std::string> appIconDataURL;
};

struct EligibleWindow {
  std::uint32_t windowID = 0;
  platform::DisplayRect bounds;
};

// "window_list_unavailable" and "excluded_frontmost_application".
const PictavFailure& windowListUnavailableFailure();
const PictavFailure& excludedFrontmostApplicationFailure();

// The on-screen windows without desktop elements, front to back; absent when the window server
// gives no list or an entry that is not a dictionary.
std::optional<std::vector<platform::PropertyValue>> onScreenWindowInfo();

// The value under the key when it is a number object (booleans are numbers there), else null.
const platform::PropertyValue* number(const platform::PropertyValue& info, const char* key);

// The number under key converted to 32 bits as the platform's number objects convert (reals
// truncated toward zero, booleans 0 and 1); absent when it is missing or not a number.
std::optional<std::int32_t> int32At(const platform::PropertyValue& info, const char* key);
std::optional<std::uint32_t> uint32At(const platform::PropertyValue& info, const char* key);

// The window's number and bounds when it may be captured: layer 0, visible (alpha above 0, on
// screen), shareable, numbered, and at least 2 by 2 points.
std::optional<EligibleWindow> eligibleWindow(const platform::PropertyValue& info);

// The frontmost application's frontmost eligible window with a non-empty title, else its
// frontmost eligible window. Fails "no_frontmost_application", the excluded failure (before the
// list is read), the list failure or "no_eligible_window".
PictavResult<SelectedWindow> selectFrontmostWindow(const std::string& excludedBundleIdentifier);

// Up to maximumListedWindows eligible windows with an owner, front to back, leaving out the
// excluded application's; one icon computation per application. Fails only when there is no
// window list.
PictavResult<std::vector<WindowListEntry>> listVisibleWindows(
    const std::string& excludedBundleIdentifier);

// The on-screen window with that number. Fails with the list failure, "window_unavailable",
// "window_not_eligible" (ineligible, no owner, or no running application), or the excluded
// failure.
PictavResult<SelectedWindow> selectWindow(std::uint32_t windowID,
                                          const std::string& excludedBundleIdentifier);

}  // namespace tamsel

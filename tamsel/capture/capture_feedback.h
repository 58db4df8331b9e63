#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/displays.h"
#include "platform/panel.h"

// The visible acknowledgement of a written capture: a white, rounded, half-transparent panel
// that flashes over the captured window for about a fifth of a second, then the completion.
// Skipped (the completion runs at once) under reduced motion and for a window on no display.
//
// Thread-safety: main thread only; the completion runs on the main thread, exactly once.

namespace tamsel {

inline constexpr double flashInDuration = 0.035;
inline constexpr double flashOutDuration = 0.17;
inline constexpr double flashPeakOpacity = 0.34;

// The rectangle (global display coordinates, points, y downwards) in the application layer's
// screen coordinates, mapped through the display that shows most of it (the earlier screen on a
// tie). Absent when it overlaps no display with a screen number. REQUIRES: main thread.
std::optional<platform::DisplayRect> appKitFrame(const platform::DisplayRect& rect);

class PictavCaptureFeedback : public std::enable_shared_from_this<PictavCaptureFeedback> {
 public:
  // Shows the flash over the window's bounds (global display coordinates) and then calls the
  // completion; a flash still showing is removed at once, and its own completion still runs.
  // REQUIRES: main thread (aborts elsewhere).
  void play(const platform::DisplayRect& rect, std::function<void()> completion);

 private:
  std::shared_ptr<platform::Panel> flashPanel_;
};

}  // namespace tamsel

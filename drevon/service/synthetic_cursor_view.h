#pragma once

#include <optional>

#include "platform/panel.h"
#include "platform/run_loop.h"

// The synthetic cursor: an orange arrow whose tip (8, 36) marks where agent input lands, with a
// ring around the tip that pulses while the cursor is in use. The view is 44 x 56 points with its
// origin at the bottom-left; the system's reduced-motion setting holds the ring still.
//
// Thread-safety: main thread only. Not copyable.

namespace drevon {

class SyntheticCursorView {
 public:
  static constexpr platform::DisplayRect kFrame{0, 0, 44, 56};
  static constexpr platform::ViewPoint kTip{8, 36};
  static constexpr double kPulsePeriod = 1.3;  // seconds
  static constexpr double kPulseInterval = 1.0 / 30;
  static constexpr double kReducedMotionPhase = 0.35;

  // A view that draws in the given panel, which must outlive it.
  explicit SyntheticCursorView(platform::Panel& panel);
  // Ends the pulse.
  ~SyntheticCursorView();
  SyntheticCursorView(const SyntheticCursorView&) = delete;
  SyntheticCursorView& operator=(const SyntheticCursorView&) = delete;

  // The view as the panel shows it: a custom view at kFrame that draws with draw().
  platform::View view();

  // Starts redrawing the panel 30 times a second; while it runs, a new start keeps the phase.
  void startPulse();
  void stopPulse();
  bool isPulsing() const { return timer_.has_value(); }

  // The ring at the phase of now, then the arrow.
  platform::Drawing draw() const;

 private:
  platform::Panel& panel_;
  std::optional<platform::RunLoop::Id> timer_;
  double pulseStart_;  // wall-clock seconds
};

}  // namespace drevon

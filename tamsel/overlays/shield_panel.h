#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/displays.h"
#include "platform/panel.h"

// The panel of one activation shield: borderless, never activating or taking keyboard focus,
// letting every click through, floating at the status level over the rectangle the host named,
// with a faint tint of the user's accent colour, an accent outline and, near its top edge, a
// dark capsule with a short white label.
//
// Thread-safety: main thread only.

namespace tamsel {

// The text a shield shows when the host gives no label (or an empty one).
inline constexpr const char* kDefaultShieldLabel = "Kiv is activating this window";

// A host rectangle (origin at the top-left of the primary display, y downwards) in the
// application layer's screen coordinates (origin at its bottom-left, y upwards). Every display
// is flipped about the primary display's height, so a rectangle on any display lands in place;
// without a screen the result has y 0. Absent when the rectangle or the result is not finite.
std::optional<platform::DisplayRect> cocoaRect(const platform::DisplayRect& hostRect);

// The shield's content: its layer gives the tint, outline and corners; one subview, the pill,
// holds the label. Sizes and colours are fixed when it is made (the accent read once).
class ShieldContentView {
 public:
  ShieldContentView(const platform::DisplayRect& frame, const std::optional<std::string>& label);

  const platform::View& view() const { return view_; }

 private:
  platform::View view_;
};

// A new shield panel with the frame cocoaRect() gave, configured and with its content, not yet
// shown.
std::unique_ptr<platform::Panel> buildPanel(const platform::DisplayRect& frame,
                                            const std::optional<std::string>& label);

}  // namespace tamsel

#pragma once

#include <cstdint>
#include <optional>

#include "drevon/core/bounds.h"
#include "platform/event.h"

// The events that make the target app locally active without taking the real foreground: the
// framework's application-activated event (the own seed), its application-deactivated event,
// and an optional left click at the window's activation point. Built once per input scope and
// reused for its seed, its click and its deactivation.
//
// Thread-safety: built on the main thread; then a plain value.

namespace drevon {

// The window's "AXActivationPoint" as read: a point (screen coordinates), unreadable or of
// another type (unsupported), or reported as none (absent).
struct AppLocalActivationPoint {
  enum class Kind { point, unsupported, absent };
  Kind kind = Kind::absent;
  Point at;

  static AppLocalActivationPoint point(Point p) { return {Kind::point, p}; }
  static AppLocalActivationPoint unsupported() { return {Kind::unsupported, {}}; }
  static AppLocalActivationPoint absent() { return {Kind::absent, {}}; }
};

struct ActivationMouse {
  platform::Event down;
  platform::Event up;
};

struct AppLocalFocusEvents {
  platform::Event activate;
  platform::Event deactivate;
  std::optional<ActivationMouse> activationMouse;

  // The events for the window; nothing when one cannot be built or the point is not finite or
  // outside bounds. REQUIRES: the main thread.
  static std::optional<AppLocalFocusEvents> make(
      std::uint32_t windowID, std::optional<Rect> bounds,
      AppLocalActivationPoint activationPoint = AppLocalActivationPoint::absent());
};

}  // namespace drevon

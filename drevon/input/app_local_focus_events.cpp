#include "drevon/input/app_local_focus_events.h"

#include <cmath>

#include "platform/app_kit_events.h"

namespace drevon {
namespace {

constexpr platform::EventFlags kActivationFlags = 0xC0000;
constexpr std::int16_t kApplicationActivated = 1;
constexpr std::int16_t kApplicationDeactivated = 2;
constexpr platform::EventField kMouseSubtypeField{7};
constexpr std::int64_t kActivationMouseSubtype = 3;
constexpr platform::EventField kWindowUnderPointerFields[] = {platform::EventField{91},
                                                              platform::EventField{92}};

bool inside(const Rect& r, Point p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

std::optional<platform::Event> activationMouseEvent(platform::EventType type, Point at,
                                                    std::uint32_t windowID,
                                                    std::int64_t eventNumber) {
  platform::AppKitMouseEventSpec spec;
  spec.type = type;
  spec.location = platform::EventPoint{at.x, at.y};
  spec.windowNumber = windowID;
  spec.eventNumber = eventNumber;
  std::optional<platform::Event> event = platform::createAppKitMouseEvent(spec);
  if (!event) return std::nullopt;
  event->setFlags(0);
  event->setLocation(spec.location);
  event->setIntegerValueField(platform::EventField::mouseEventButtonNumber, 0);
  event->setIntegerValueField(kMouseSubtypeField, kActivationMouseSubtype);
  for (const platform::EventField field : kWindowUnderPointerFields) {
    event->setIntegerValueField(field, windowID);
  }
  return event;
}

std::optional<platform::Event> focusEvent(std::int16_t subtype, platform::EventFlags flags,
                                          std::int64_t windowNumber) {
  platform::AppKitDefinedEventSpec spec;
  spec.flags = flags;
  spec.windowNumber = windowNumber;
  spec.subtype = subtype;
  return platform::createAppKitDefinedEvent(spec);
}

}  // namespace

std::optional<AppLocalFocusEvents> AppLocalFocusEvents::make(
    std::uint32_t windowID, std::optional<Rect> bounds, AppLocalActivationPoint activationPoint) {
  platform::EventFlags flags = 0;
  std::int64_t windowNumber = 0;
  std::optional<ActivationMouse> mouse;
  using Kind = AppLocalActivationPoint::Kind;
  switch (activationPoint.kind) {
    case Kind::absent:
      flags = windowID != 0 ? kActivationFlags : 0;
      windowNumber = windowID;
      break;
    case Kind::unsupported:
      break;
    case Kind::point: {
      if (windowID == 0) break;
      flags = kActivationFlags;
      windowNumber = windowID;
      if (!bounds) break;
      const Point p = activationPoint.at;
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !inside(*bounds, p)) return std::nullopt;
      std::optional<platform::Event> down =
          activationMouseEvent(platform::EventType::leftMouseDown, p, windowID, 1);
      std::optional<platform::Event> up =
          activationMouseEvent(platform::EventType::leftMouseUp, p, windowID, 2);
      if (!down || !up) return std::nullopt;
      mouse = ActivationMouse{*down, *up};
      break;
    }
  }
  std::optional<platform::Event> activate = focusEvent(kApplicationActivated, flags, windowNumber);
  if (!activate) return std::nullopt;
  std::optional<platform::Event> deactivate = focusEvent(kApplicationDeactivated, 0, 0);
  if (!deactivate) return std::nullopt;
  return AppLocalFocusEvents{*activate, *deactivate, std::move(mouse)};
}

}  // namespace drevon

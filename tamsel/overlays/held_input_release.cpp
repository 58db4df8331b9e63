#include "tamsel/overlays/held_input_release.h"

#include <vector>

#include "platform/event.h"

namespace tamsel {

namespace {

common::Json notReleased(const char* reason) {
  return common::Json{{"type", "release-held-input"}, {"released", false}, {"reason", reason}};
}

}  // namespace

common::Json releaseHeldInputEvents() {
  using platform::EventType;
  using platform::MouseButton;
  platform::EventPoint position{0, 0};
  if (const std::optional<platform::Event> probe = platform::createEvent()) {
    position = probe->location();
  }
  const struct {
    EventType type;
    MouseButton button;
  } ups[] = {{EventType::leftMouseUp, MouseButton::left},
             {EventType::rightMouseUp, MouseButton::right},
             {EventType::otherMouseUp, MouseButton::center}};
  std::vector<platform::Event> mouseUps;
  for (const auto& up : ups) {
    std::optional<platform::Event> event = platform::createMouseEvent(up.type, position, up.button);
    if (!event) return notReleased("mouse_event_create_failed");
    mouseUps.push_back(std::move(*event));
  }
  std::optional<platform::Event> modifiers = platform::createEvent();
  if (!modifiers) return notReleased("flags_event_create_failed");
  modifiers->setType(EventType::flagsChanged);
  modifiers->setFlags(0);
  for (const platform::Event& event : mouseUps) {
    platform::postEvent(platform::EventTapLocation::hid, event);
  }
  platform::postEvent(platform::EventTapLocation::hid, *modifiers);
  return common::Json{
      {"type", "release-held-input"},
      {"released", true},
      {"details", {"left_mouse_up", "right_mouse_up", "other_mouse_up", "modifier_flags"}}};
}

}  // namespace tamsel

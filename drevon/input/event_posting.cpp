#include "drevon/input/event_posting.h"

#include <memory>

#include "drevon/core/failure.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/session.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/window_location_api.h"
#include "platform/clock.h"

namespace drevon {
namespace {

constexpr platform::EventField kTargetPidField{40};
constexpr platform::EventField kWindowFields[] = {
    platform::EventField{51}, platform::EventField{91}, platform::EventField{92}};

bool isRelease(platform::EventType type) {
  return type == platform::EventType::leftMouseUp || type == platform::EventType::rightMouseUp ||
         type == platform::EventType::otherMouseUp;
}

}  // namespace

void refreshProcessEventTimestamp(platform::Event& event) {
  event.setTimestamp(platform::uptimeNanoseconds());
}

void post(platform::Event& event, Session& session, std::optional<Rect> localBounds, bool release,
          platform::EventFlags flags) {
  const pid_t pid = session.target().pid;
  if (!sameIdentity(pid, session.identity())) {
    if (release) return;  // a release for a process that is gone has nothing left to free
    fail("target-unavailable", "Process identity expired before input dispatch");
  }
  event.setFlags(flags);
  for (const platform::EventField field : kWindowFields) {
    event.setIntegerValueField(field, session.target().window);
  }
  event.setIntegerValueField(kTargetPidField, pid);
  if (localBounds) {
    const platform::EventPoint location = event.location();
    const Point local{location.x - localBounds->x, location.y - localBounds->y};
    if (!WindowLocationAPI::setLocal(event, local)) {
      fail("unsupported", "Window-local input is unavailable on this macOS version");
    }
  }
  session.dispatch(release, [&] {
    if (!release) {
      const std::shared_ptr<FocusProtection> protection = FocusProtection::of(session);
      if (!protection) fail("unsupported", "Input lacks a scoped keyboard-protection lease");
      protection->authorizeAgentInput();
    }
    refreshProcessEventTimestamp(event);
    platform::postEventToPid(pid, event);
  });
}

void mouse(platform::EventType type, Point point, Session& session, const Window& window,
           platform::MouseButton button, std::int64_t count) {
  std::optional<platform::Event> event =
      platform::createMouseEvent(type, platform::EventPoint{point.x, point.y}, button);
  if (!event) fail("internal", "Could not construct process-directed mouse event");
  event->setIntegerValueField(platform::EventField::mouseEventClickState, count);
  post(*event, session, window.rect, isRelease(type), 0);
}

}  // namespace drevon

#include "platform/sim/input/app_input_model.h"

#include "platform/app_kit_events.h"
#include "platform/clock.h"
#include "platform/sim/input/app_paste.h"
#include "platform/sim/input/event_tap_state.h"
#include "platform/sim/input/posted_input_reactions.h"
#include "platform/sim/windows/window_order.h"

namespace platform::sim {

namespace {

constexpr std::int64_t kApplicationActivated = 1;
constexpr std::int64_t kApplicationDeactivated = 2;

void activated(WorldState& s, App& app) {
  app.localFocus.frontmost = true;
  if (app.localFocus.raisesWindows) bringAppWindowsToFront(s, app.pid);
}

void deactivated(App& app) {
  app.localFocus.frontmost = app.localFocus.reaction == AppLocalFocus::Reaction::sticky;
}

// The framework's own events: the app's activation and deactivation.
void appKitDefined(WorldState& s, App& app, const EventData& event) {
  switch (event.integer(kAppKitDefinedSubtypeField)) {
    case kApplicationActivated:
      activated(s, app);
      break;
    case kApplicationDeactivated:
      deactivated(app);
      break;
    default:
      break;
  }
}

// A notice the window server sends one process: its taps first, then its model.
void notify(WorldState& s, CallLog& log, pid_t pid, std::int64_t subtype) {
  EventData event;
  event.type = static_cast<std::uint32_t>(EventType::appKitDefined);
  event.setInteger(kAppKitDefinedSubtypeField, subtype);
  event.setInteger(EventField::eventTargetUnixProcessID, pid);
  event.timestamp = uptimeNanoseconds();
  if (routeEvent(s.eventTaps, event, false, pid, pid)) applicationReceives(s, log, pid, event);
}

}  // namespace

void applicationReceives(WorldState& s, CallLog& log, pid_t pid, const EventData& event) {
  App* app = s.app(pid);
  if (!app || app->terminated) return;
  switch (static_cast<EventType>(event.type)) {
    case EventType::appKitDefined:
      appKitDefined(s, *app, event);
      break;
    case EventType::keyDown:
      if (isCommandV(event)) {
        schedulePaste(*app);
      } else {
        insertTypedText(*app, event);
      }
      break;
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
      log.append("elementHit", hitElement(*app, event));
      break;
    default:
      break;  // the app's model does not react to this kind
  }
}

void activateApplication(WorldState& s, CallLog& log, pid_t pid) {
  const pid_t previous = s.foreground.pid;
  s.foreground.pid = pid;
  s.foreground.keyFocusPid = pid;
  if (previous == pid) return;
  notify(s, log, pid, kApplicationActivated);
  if (s.app(previous)) notify(s, log, previous, kApplicationDeactivated);
}

}  // namespace platform::sim

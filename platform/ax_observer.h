#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/event_tap.h"
#include "platform/run_loop.h"

// Accessibility observers: a callback that one application's notifications reach ("AXValueChanged"
// and the like). An observer is made for one pid, asked for notifications of elements of that
// application, and delivers on the run loop its source was added to, some time after the change
// (never inside the call that made it).
//
// Thread-safety: every function may be called from any thread; the callback runs on the thread of
// the loop the observer's source was added to. Handles are plain values naming an observer.

namespace platform {

struct AXObserver {
  std::int64_t id = 0;
};

// element is the element the notification is about; refcon what the notification was added with.
using AXObserverCallback = void (*)(AXObserver observer, const AXElement& element,
                                    const std::string& notification, void* refcon);

// Notification names.
inline constexpr const char* kAXFocusedWindowChangedNotification = "AXFocusedWindowChanged";
inline constexpr const char* kAXFocusedUIElementChangedNotification = "AXFocusedUIElementChanged";
inline constexpr const char* kAXValueChangedNotification = "AXValueChanged";
inline constexpr const char* kAXSelectedTextChangedNotification = "AXSelectedTextChanged";
inline constexpr const char* kAXLayoutChangedNotification = "AXLayoutChanged";
inline constexpr const char* kAXWindowMovedNotification = "AXWindowMoved";
inline constexpr const char* kAXWindowResizedNotification = "AXWindowResized";
inline constexpr const char* kAXUIElementDestroyedNotification = "AXUIElementDestroyed";

// A new observer of the application with that pid. Errors: kAXErrorIllegalArgument without a
// callback, kAXErrorAPIDisabled without Accessibility permission, kAXErrorInvalidUIElement when no
// running application has the pid.
AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer);
// Asks for the notification about the element: the application element stands for every element
// of its application, any other element for itself. Errors as copyAttributeValue, and
// kAXErrorIllegalArgument for an element of another pid or an observer that was released.
AXError addNotification(AXObserver observer, const AXElement& element,
                        std::string_view notification, void* refcon);
// Adds the observer's source to the loop: from then on its callback runs on that loop's thread.
void addObserverSource(RunLoop& loop, AXObserver observer, RunLoopMode mode);
// Takes the observer's source off its loop; notifications queued for it wait for the next loop.
void removeObserverSource(AXObserver observer);
// Ends the observer: its callback is not called again.
void releaseObserver(AXObserver observer);

}  // namespace platform

#include "drevon/service/native_input.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/input/clipboard_paste_error.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/local_input_scope.h"
#include "drevon/input/native_operation_plans.h"
#include "drevon/input/window_location_api.h"
#include "drevon/service/action_target.h"
#include "drevon/service/keyboard_target.h"
#include "drevon/service/service.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace drevon {
namespace {

using platform::EventType;
using platform::MouseButton;

constexpr int kClosingChecks = 5;
constexpr double kPauseSeconds = 0.01;

// The body of a prepared operation, run inside its begun scope.
using Body = std::function<void(LocalInputScope&)>;

class Operation {
 public:
  Operation(Service& service, const common::Json& action, const std::shared_ptr<Session>& session,
            const Window& window, const std::optional<platform::AXElement>& element, Point point)
      : service_(service),
        action_(action),
        session_(session),
        window_(window),
        element_(element),
        point_(point) {}

  // Validates the operation's own keys and prepares what can be prepared; nothing reaches the
  // target.
  Body prepare(const std::string& type);

 private:
  Body click();
  Body drag();
  Body scroll();
  Body keys(std::vector<std::u16string> chunks, KeyPlan key, bool typing,
            platform::AXElement target);

  void send(EventType type, Point at, MouseButton button, int count) {
    mouse(type, at, *session_, window_, button, count);
  }
  // Releases are best effort: one that cannot be made or posted never fails the operation.
  void release(EventType type, Point at, MouseButton button, int count) {
    try {
      mouse(type, at, *session_, window_, button, count);
    } catch (const Failure&) {
    }
  }

  Service& service_;
  const common::Json& action_;
  const std::shared_ptr<Session>& session_;
  const Window window_;
  const std::optional<platform::AXElement> element_;
  const Point point_;
};

Body Operation::prepare(const std::string& type) {
  if (type == "click") return click();
  if (type == "drag") return drag();
  if (type == "scroll") return scroll();
  if (type == "type") {
    if (!element_) {
      fail("unsupported", "Unicode typing requires a fresh editable element reference");
    }
    std::vector<std::u16string> chunks = planType(action_);
    platform::AXElement target =
        requireKeyboardTarget(service_, element_, session_, window_, true, false, true);
    return keys(std::move(chunks), KeyPlan{}, true, std::move(target));
  }
  if (type == "pressKey") {
    const KeyPlan key = planKey(action_);
    platform::AXElement target =
        requireKeyboardTarget(service_, element_, session_, window_, false, false, true);
    return keys({std::u16string()}, key, false, std::move(target));
  }
  if (type == "paste" || type == "selectText") {
    fail("unsupported", "Native input actions are not available in this build");
  }
  fail("unsupported", "Action cannot be dispatched in the background");
}

Body Operation::click() {
  const ClickPlan plan = planClick(action_);
  return [this, plan](LocalInputScope& scope) {
    const MouseButtonEvents& button = plan.button;
    for (int state = 1; state <= plan.count; ++state) {
      scope.check(false);
      send(button.press, point_, button.button, state);
      try {
        scope.check(false);
      } catch (...) {
        release(button.release, point_, button.button, state);
        throw;
      }
      release(button.release, point_, button.button, state);
    }
  };
}

Body Operation::drag() {
  const Point to = resolve(dictionary(action_, "to"), *session_, window_).point;
  const DragPlan plan = planDrag(action_);
  return [this, to, plan](LocalInputScope& scope) {
    const Point from = point_;
    scope.check(false);
    send(EventType::leftMouseDown, from, MouseButton::left, 1);
    Point at = from;
    for (int step = 1; step <= plan.steps; ++step) {
      try {
        scope.check(false);
      } catch (...) {
        release(EventType::leftMouseUp, at, MouseButton::left, 1);
        throw;
      }
      const Point next = dragPoint(from, to, step, plan.steps);
      try {
        send(EventType::leftMouseDragged, next, MouseButton::left, 1);
      } catch (...) {
        release(EventType::leftMouseUp, next, MouseButton::left, 1);
        throw;
      }
      at = next;
      service_.onMainQueue([session = session_, next](Service& service) {
        service.presentation.move(platform::AXPoint{next.x, next.y}, session);
      });
      platform::sleepFor(plan.intervalMs / 1000);
    }
    release(EventType::leftMouseUp, at, MouseButton::left, 1);
  };
}

Body Operation::scroll() {
  const ScrollPlan plan = planScroll(action_);
  std::optional<platform::Event> event = platform::createScrollWheelEvent(
      platform::ScrollEventUnit::pixel, 2, plan.wheel1, plan.wheel2, 0);
  if (!event) fail("internal", "Could not create scroll event");
  event->setLocation(platform::EventPoint{point_.x, point_.y});
  return [this, event = *event](LocalInputScope& scope) mutable {
    scope.check(false);
    post(event, *session_, window_.rect, false, 0);
  };
}

Body Operation::keys(std::vector<std::u16string> chunks, KeyPlan key, bool typing,
                     platform::AXElement target) {
  return [this, chunks = std::move(chunks), key, typing, target](LocalInputScope& scope) {
    for (const std::u16string& chunk : chunks) {
      scope.check(false);
      if (typing && attrFlag(target, "AXFocused") != true) {
        service_.stopSession(session_);
        fail("unsupported", "Keyboard target lost app-local focus");
      }
      requireKeyboardTarget(service_, target, session_, window_, typing, true, false);
      scope.check(false);
      std::optional<platform::Event> down = platform::createKeyboardEvent(key.keyCode, true);
      std::optional<platform::Event> up = platform::createKeyboardEvent(key.keyCode, false);
      if (!down || !up) fail("internal", "Could not create key events");
      if (!chunk.empty()) {
        down->setUnicodeString(chunk);
        up->setUnicodeString(chunk);
      }
      post(*down, *session_, std::nullopt, false, key.flags);
      post(*up, *session_, std::nullopt, true, key.flags);
      platform::sleepFor(kPauseSeconds);
    }
  };
}

}  // namespace

void nativeInput(Service& service, const std::string& type, const common::Json& action,
                 const std::shared_ptr<Session>& session, const Window& window,
                 const std::optional<platform::AXElement>& element, Point point,
                 const std::shared_ptr<HumanControlGuard>& human,
                 ClipboardPasteTransaction* /*paste*/) {
  if (!WindowLocationAPI::setterAvailable()) {
    fail("unsupported", "Window-local input is unavailable on this macOS version");
  }
  Operation operation(service, action, session, window, element, point);
  const Body body = operation.prepare(type);

  LocalInputScope scope(service, session, window, human);
  std::exception_ptr failure;
  try {
    scope.begin();
    body(scope);
    for (int pass = 0; pass < kClosingChecks; ++pass) {
      scope.check(false);
      platform::sleepFor(kPauseSeconds);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (scope.finish()) {
    if (failure) std::rethrow_exception(failure);
    return;
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (ClipboardPasteError error) {
      Failure mapped = clipboardFailure(error);
      mapped.message += " " + scope.cleanupMessage();
      throw mapped;
    } catch (...) {
    }
  }
  fail("unsupported", scope.cleanupMessage());
}

}  // namespace drevon

#include "drevon/service/native_selection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/text.h"
#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/local_input_scope.h"
#include "drevon/input/select_text_action.h"
#include "drevon/input/selection_operation.h"
#include "drevon/service/action_target.h"
#include "drevon/service/keyboard_target.h"
#include "drevon/service/service.h"
#include "platform/clock.h"

namespace drevon {
namespace {

using platform::EventType;
using platform::MouseButton;

constexpr double kInputTimeoutSeconds = 0.15;
constexpr std::uint64_t kFocusSettleNs = 300'000'000;
constexpr double kFocusPollSeconds = 0.005;

class Selection {
 public:
  Selection(Service& service, const common::Json& action, const std::shared_ptr<Session>& session,
            const Window& window, const platform::AXElement& element, LocalInputScope& scope)
      : service_(service),
        action_(action),
        session_(session),
        window_(window),
        element_(element),
        scope_(scope) {
    element_.setMessagingTimeout(kInputTimeoutSeconds);
  }

  SelectionOperation::Steps steps() {
    return {[this] { return readValue(); }, [this] { focus(); }, [this] { validate(); },
            [this](const platform::AXRange& range) { write(range); },
            [this] { session_->check(); }};
  }

 private:
  void check() { scope_.check(false); }

  // The target still names the element, and the element can take a range.
  ResolvedTarget prove(const char* changedMessage) {
    ResolvedTarget resolved = resolve(dictionary(action_, "target"), *session_, window_);
    if (!resolved.element || !(*resolved.element == element_)) {
      fail("element-unavailable", changedMessage);
    }
    return resolved;
  }
  void proveElement() {
    prove("Selection element changed");
    bool settable = false;
    if (platform::isAttributeSettable(element_, platform::kAXSelectedTextRangeAttribute,
                                      settable) != platform::kAXErrorSuccess ||
        !settable) {
      fail("unsupported", "Target cannot set its text range");
    }
  }

  bool hasAppFocus() const {
    platform::AXElement application = platform::AXElement::application(session_->target().pid);
    application.setMessagingTimeout(kInputTimeoutSeconds);
    const std::optional<platform::AXElement> focused =
        attrElement(application, platform::kAXFocusedUIElementAttribute);
    return focused && *focused == element_;
  }

  // Changes the element under the session's lock, once the protection allows agent input.
  void change(const std::function<void()>& body) {
    session_->dispatch(false, [&] {
      const std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_);
      if (!protection) fail("unsupported", "Selection lacks a scoped input lease");
      protection->authorizeAgentInput();
      body();
    });
  }

  std::string readValue() {
    check();
    proveElement();
    const std::optional<std::string> value = attrText(element_, platform::kAXValueAttribute);
    if (!value || common::utf16Length(*value) > SelectionText::kMaxValueUnits) {
      fail("unsupported", "Selection text is unavailable or exceeds its bound");
    }
    check();
    return *value;
  }

  void focus() {
    scope_.begin();
    check();
    proveElement();
    if (hasAppFocus()) return;
    bool settable = false;
    if (platform::isAttributeSettable(element_, "AXFocused", settable) ==
            platform::kAXErrorSuccess &&
        settable) {
      check();
      change([&] { platform::setAttributeValue(element_, "AXFocused", platform::AXValue{true}); });
      check();
      if (hasAppFocus()) return;
    }
    click();
    const std::uint64_t deadline = platform::uptimeNanoseconds() + kFocusSettleNs;
    for (;;) {
      if (platform::uptimeNanoseconds() >= deadline) {
        fail("unsupported", "Selection field focus did not settle");
      }
      check();
      if (hasAppFocus()) return;
      platform::sleepFor(kFocusPollSeconds);
    }
  }

  void click() {
    const Point point = prove("Selection focus target changed").point;
    check();
    mouse(EventType::leftMouseDown, point, *session_, window_, MouseButton::left, 1);
    try {
      mouse(EventType::leftMouseUp, point, *session_, window_, MouseButton::left, 1);
    } catch (...) {
      try {
        mouse(EventType::leftMouseUp, point, *session_, window_, MouseButton::left, 1);
      } catch (const Failure&) {
      }
      throw;
    }
  }

  void validate() {
    check();
    proveElement();
    requireKeyboardTarget(service_, element_, session_, window_, false, true, false);
    check();
  }

  void write(const platform::AXRange& range) {
    check();
    change([&] {
      if (platform::setAttributeValue(element_, platform::kAXSelectedTextRangeAttribute,
                                      platform::AXValue{range}) != platform::kAXErrorSuccess) {
        fail("unsupported", "Target rejected selection range");
      }
    });
  }

  Service& service_;
  const common::Json& action_;
  const std::shared_ptr<Session>& session_;
  const Window& window_;
  platform::AXElement element_;
  LocalInputScope& scope_;
};

}  // namespace

void selectText(Service& service, const SelectTextAction& selection, const common::Json& action,
                const std::shared_ptr<Session>& session, const Window& window,
                const platform::AXElement& element, LocalInputScope& scope) {
  Selection steps(service, action, session, window, element, scope);
  try {
    SelectionOperation::perform(selection.text, selection.prefix, selection.suffix, selection.mode,
                                steps.steps());
  } catch (SelectionOperation::Failure failure) {
    throw selectionFailure(failure);
  }
}

}  // namespace drevon

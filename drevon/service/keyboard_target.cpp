#include "drevon/service/keyboard_target.h"

#include <cstdint>
#include <string>

#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/shared_state.h"
#include "drevon/input/keyboard_target_policy.h"
#include "drevon/input/local_focus.h"
#include "drevon/input/uptime_deadline.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/window_binding.h"
#include "platform/clock.h"

namespace drevon {
namespace {

using Match = KeyboardTargetPolicy::FocusMatch;

constexpr std::uint64_t kValidationNs = 2'000'000'000;
constexpr double kInputTimeoutSeconds = 0.15;
constexpr int kMaxWalk = 30;

class Check {
 public:
  Check(SharedState& state, const std::optional<platform::AXElement>& requested,
        const std::shared_ptr<Session>& session, bool typing, bool revoke, bool preflight)
      : state_(state),
        requested_(requested),
        session_(session),
        typing_(typing),
        revoke_(revoke),
        preflight_(preflight) {
    if (requested_) requested_->setMessagingTimeout(kInputTimeoutSeconds);
  }

  platform::AXElement run(const Window& window);

 private:
  [[noreturn]] void refuse() {
    if (revoke_) state_.stopSession(session_);
    fail("unsupported",
         "Keyboard target is no longer a permitted app-local focused element in the bound window");
  }

  std::optional<platform::AXElement> focused() const {
    platform::AXElement application = platform::AXElement::application(session_->target().pid);
    application.setMessagingTimeout(kInputTimeoutSeconds);
    return attrElement(application, platform::kAXFocusedUIElementAttribute);
  }

  // With no focused element reported: before the scope, the requested field's own focus and the
  // application's local state stand in for it.
  bool permitsUnavailable() const {
    std::optional<bool> fieldFocused;
    std::optional<bool> active;
    if (preflight_) {
      if (requested_) fieldFocused = attrFlag(*requested_, "AXFocused");
      active = appLocalFocusState(session_->target().pid);
    }
    return KeyboardTargetPolicy::permitsFocus(Match::unavailable, preflight_, fieldFocused, active);
  }

  bool permitsFocusOf(const platform::AXElement& candidate,
                      const std::optional<platform::AXElement>& focus) const {
    if (!focus) return permitsUnavailable();
    return KeyboardTargetPolicy::permitsFocus(
        *focus == candidate ? Match::matches : Match::different, preflight_, std::nullopt,
        std::nullopt);
  }

  SharedState& state_;
  std::optional<platform::AXElement> requested_;
  const std::shared_ptr<Session>& session_;
  const bool typing_;
  const bool revoke_;
  const bool preflight_;
};

platform::AXElement Check::run(const Window& window) {
  const std::uint64_t deadline = uptimeDeadline(platform::uptimeNanoseconds(), kValidationNs);
  session_->check();
  selfCheckWindow(*session_, window);
  const platform::AXElement axWindow = drevon::axWindow(*session_, window);

  const std::optional<platform::AXElement> focus = focused();
  if (requested_ ? !permitsFocusOf(*requested_, focus) : !focus) refuse();
  platform::AXElement element = requested_ ? *requested_ : *focus;
  element.setMessagingTimeout(kInputTimeoutSeconds);

  if (!(element == axWindow)) {
    const std::optional<platform::AXElement> itsWindow =
        attrElement(element, platform::kAXWindowAttribute);
    if (!itsWindow || !(*itsWindow == axWindow)) refuse();
  }
  const std::optional<std::string> role = attrText(element, platform::kAXRoleAttribute);
  if (!role) refuse();
  bool settable = false;
  const bool valueSettable = typing_ &&
                             platform::isAttributeSettable(element, platform::kAXValueAttribute,
                                                           settable) == platform::kAXErrorSuccess &&
                             settable;
  const std::optional<bool> enabled = attrFlag(element, platform::kAXEnabledAttribute);
  const std::optional<bool> editable = typing_ ? attrFlag(element, "AXEditable") : std::nullopt;
  const std::optional<bool> readOnly = typing_ ? attrFlag(element, "AXReadOnly") : std::nullopt;
  if (!KeyboardTargetPolicy::permits(*role, enabled, valueSettable, editable, readOnly, typing_)) {
    refuse();
  }

  platform::AXElement current = element;
  for (int walked = 0;; ++walked) {
    if (walked == kMaxWalk) refuse();
    session_->check();
    if (platform::uptimeNanoseconds() >= deadline) {
      fail("timeout", "Keyboard target validation timed out");
    }
    if (secure(current)) refuse();
    if (current == axWindow) break;
    std::optional<platform::AXElement> parent = attrElement(current, platform::kAXParentAttribute);
    if (!parent) refuse();
    current = *parent;
    current.setMessagingTimeout(kInputTimeoutSeconds);
  }

  if (!permitsFocusOf(element, focused())) refuse();
  return element;
}

}  // namespace

platform::AXElement requireKeyboardTarget(SharedState& state,
                                          const std::optional<platform::AXElement>& element,
                                          const std::shared_ptr<Session>& session,
                                          const Window& window, bool typing, bool revoke,
                                          bool preflight) {
  return Check(state, element, session, typing, revoke, preflight).run(window);
}

}  // namespace drevon

#include "drevon/service/native_paste.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "drevon/core/ax_attribute.h"
#include "drevon/core/failure.h"
#include "drevon/input/clipboard_paste_transaction.h"
#include "drevon/input/event_posting.h"
#include "drevon/input/local_input_scope.h"
#include "drevon/service/keyboard_target.h"
#include "drevon/service/service.h"

namespace drevon {
namespace {

constexpr std::uint16_t kVKey = 9;

// What the target shows of its text: a change to either means it took something.
struct Visible {
  std::optional<platform::AXValue> value;
  std::optional<platform::AXValue> range;

  static Visible of(const platform::AXElement& element) {
    return {attr(element, platform::kAXValueAttribute),
            attr(element, platform::kAXSelectedTextRangeAttribute)};
  }
  bool operator==(const Visible&) const = default;
};

}  // namespace

std::function<void(LocalInputScope&)> preparePaste(
    Service& service, const std::shared_ptr<Session>& session, const Window& window,
    const std::optional<platform::AXElement>& element, ClipboardPasteTransaction* transaction) {
  if (!element || !transaction) {
    fail("invalid-request", "Paste requires a prepared element transaction");
  }
  platform::AXElement target =
      requireKeyboardTarget(service, element, session, window, true, false, false);
  std::optional<platform::Event> down = platform::createKeyboardEvent(kVKey, true);
  std::optional<platform::Event> up = platform::createKeyboardEvent(kVKey, false);
  if (!down || !up) fail("internal", "Could not create paste key pair");

  return [&service, &session, &window, transaction, target = std::move(target),
          down = std::move(*down), up = std::move(*up)](LocalInputScope& scope) mutable {
    std::exception_ptr failure;
    try {
      scope.check(false);
      requireKeyboardTarget(service, target, session, window, true, true, false);
      if (attrFlag(target, "AXFocused") != true) {
        service.stopSession(session);
        fail("unsupported", "Paste target lost app-local focus");
      }
      Visible seen = Visible::of(target);
      transaction->install();
      scope.check(false);
      requireKeyboardTarget(service, target, session, window, true, true, false);
      post(down, *session, std::nullopt, false, platform::eventFlagMaskCommand);
      post(up, *session, std::nullopt, true, platform::eventFlagMaskCommand);
      transaction->waitForConsumption([&]() -> bool {
        scope.check(false);
        try {
          requireKeyboardTarget(service, target, session, window, true, false, false);
        } catch (const Failure&) {
          scope.check(false);
          return false;
        }
        const Visible now = Visible::of(target);
        const bool changed = !(now == seen);
        seen = now;
        scope.check(false);
        return changed;
      });
    } catch (...) {
      failure = std::current_exception();
    }
    transaction->finish();
    if (failure) std::rethrow_exception(failure);
  };
}

}  // namespace drevon

#include "drevon/service/perform.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/input/clipboard_paste_error.h"
#include "drevon/input/clipboard_paste_transaction.h"
#include "drevon/input/focus_protection.h"
#include "drevon/input/human_control_guard.h"
#include "drevon/input/human_control_sample.h"
#include "drevon/input/human_control_violation.h"
#include "drevon/input/paste_representations.h"
#include "drevon/input/window_location_api.h"
#include "drevon/service/action_target.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/keyboard_target.h"
#include "drevon/service/native_input.h"
#include "drevon/service/service.h"
#include "drevon/service/window_binding.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"

namespace drevon {
namespace {

constexpr int kSettlePasses = 10;
constexpr double kSettleSleepSeconds = 0.01;
constexpr std::size_t kMaxValueLength = 16384;
constexpr std::size_t kMaxPasteTextLength = 16384;
constexpr std::size_t kMaxPasteFormatLength = 8;
constexpr double kInputTimeoutSeconds = 0.15;

struct ActionType {
  std::vector<std::string_view> keys;  // besides "type"
  std::string_view required;
};

const std::map<std::string_view, ActionType>& vocabulary() {
  static const auto* const table = new std::map<std::string_view, ActionType>{
      {"click", {{"target", "button", "count"}, "target"}},
      {"drag", {{"from", "to", "durationMs"}, "from"}},
      {"type", {{"target", "text"}, "target"}},
      {"paste", {{"target", "text", "format"}, "target"}},
      {"pressKey", {{"target", "key", "modifiers"}, "target"}},
      {"scroll", {{"target", "deltaX", "deltaY"}, "target"}},
      {"setValue", {{"target", "value"}, "target"}},
      {"performAction", {{"target", "action"}, "target"}},
      {"selectText", {{"target", "text", "prefix", "suffix", "selection"}, "target"}},
  };
  return *table;
}

// Only presence counts; a null is present.
void checkKeys(const common::Json& action, const ActionType& type) {
  bool known = true;
  for (const auto& [key, value] : action.items()) {
    if (key != "type" &&
        std::find(type.keys.begin(), type.keys.end(), std::string_view(key)) == type.keys.end()) {
      known = false;
    }
  }
  if (!known || !action.contains(std::string(type.required))) {
    fail("invalid-request", "Missing or unknown fields");
  }
}

const common::Json kAcknowledgement{
    {"acknowledgement", "dispatched"},
    {"effect", "unverified"},
    {"message", "Dispatch acknowledged; observe the target to verify its effect"}};

// One action on one session.
class Action {
 public:
  Action(Service& service, const std::shared_ptr<Session>& session, const common::Json& action)
      : service_(service), session_(session), action_(action) {}

  common::Json run();

 private:
  // The cancelled test: "cancelled" "Session stopped".
  void checkCancelled() { session_->check(); }
  // The human-control check of the guard and of a protection still stored; a violation stops
  // the session.
  void checkHuman();
  // A violation that escaped from a route is answered as the check answers it.
  [[noreturn]] void stopForViolation(const HumanControlViolation& violation);
  // Drops the snapshot's element references.
  void clear() { session_->invalidate(); }
  std::unique_ptr<ClipboardPasteTransaction> preparePaste(const ResolvedTarget& resolved,
                                                          const Window& window);
  void route(const std::string& type, const ResolvedTarget& resolved, const Window& window,
             ClipboardPasteTransaction* paste);
  void accessibilityAction(const platform::AXElement& element, const std::string& name);
  void settle();

  Service& service_;
  const std::shared_ptr<Session>& session_;
  const common::Json& action_;
  std::shared_ptr<HumanControlGuard> human_;
};

void Action::stopForViolation(const HumanControlViolation& violation) {
  service_.stopSession(session_);
  fail("unsupported", violation.message());
}

void Action::checkHuman() {
  try {
    human_->check();
    if (std::shared_ptr<FocusProtection> protection = FocusProtection::of(*session_)) {
      protection->check(*human_, false);
    }
  } catch (const HumanControlViolation& violation) {
    stopForViolation(violation);
  }
}

std::unique_ptr<ClipboardPasteTransaction> Action::preparePaste(const ResolvedTarget& resolved,
                                                                const Window& window) {
  if (!service_.experimentalInput || !WindowLocationAPI::setterAvailable()) {
    clear();
    fail("unsupported", "Background paste is disabled until controlled native input acceptance");
  }
  if (!resolved.element) {
    clear();
    fail("invalid-request", "Paste requires a fresh editable element reference");
  }
  try {
    requireKeyboardTarget(service_, resolved.element, session_, window, true, false, false);
  } catch (...) {
    clear();
    throw;
  }
  ClipboardContents contents;
  try {
    const std::string text = string(action_, "text", kMaxPasteTextLength, true);
    const std::string format = string(action_, "format", kMaxPasteFormatLength);
    contents = PasteRepresentations::make(text, format);
  } catch (PasteRepresentationError error) {
    clear();
    if (error == PasteRepresentationError::unavailable) {
      fail("unsupported", "The local rich-paste renderer is unavailable");
    }
    fail("invalid-request", "Invalid or excessive paste content or format");
  } catch (const Failure&) {
    clear();
    fail("invalid-request", "Invalid or excessive paste content or format");
  }
  const Window captured = window;
  ClipboardPasteTransaction::Check check = [this, captured] {
    checkCancelled();
    checkHuman();
    selfCheckWindow(*session_, captured);
  };
  try {
    return std::make_unique<ClipboardPasteTransaction>(platform::Pasteboard::general(),
                                                       std::move(contents), std::move(check));
  } catch (ClipboardPasteError error) {
    clear();
    throw clipboardFailure(error);
  } catch (...) {
    clear();
    throw;
  }
}

void Action::accessibilityAction(const platform::AXElement& element, const std::string& name) {
  auto mapped = service_.actionNames.find(name);
  const std::vector<std::string> offered = supportedAXActions(element, service_.actionNames);
  if (mapped == service_.actionNames.end() ||
      std::find(offered.begin(), offered.end(), name) == offered.end()) {
    fail("unsupported", "AX action is unavailable without foreground takeover");
  }
  checkCancelled();
  checkHuman();
  if (platform::performAction(element, mapped->second) != platform::kAXErrorSuccess) {
    fail("unsupported", "Target rejected AX action dispatch");
  }
}

void Action::route(const std::string& type, const ResolvedTarget& resolved, const Window& window,
                   ClipboardPasteTransaction* paste) {
  if (type == "setValue") {
    if (!resolved.element) fail("invalid-request", "setValue requires an element");
    const std::string value = string(action_, "value", kMaxValueLength, true);
    platform::AXElement element = *resolved.element;
    element.setMessagingTimeout(kInputTimeoutSeconds);
    bool settable = false;
    if (platform::isAttributeSettable(element, platform::kAXValueAttribute, settable) !=
            platform::kAXErrorSuccess ||
        !settable) {
      fail("unsupported", "Element does not support setting its value");
    }
    checkCancelled();
    checkHuman();
    if (platform::setAttributeValue(element, platform::kAXValueAttribute,
                                    platform::AXValue{value}) != platform::kAXErrorSuccess) {
      fail("unsupported", "Target rejected AX value dispatch");
    }
    return;
  }
  if (type == "performAction") {
    if (!resolved.element) fail("invalid-request", "AX action requires an element");
    accessibilityAction(*resolved.element, string(action_, "action"));
    return;
  }
  if (type == "click" && resolved.element && !action_.contains("button") &&
      !action_.contains("count")) {
    accessibilityAction(*resolved.element, "press");
    return;
  }
  if (!service_.experimentalInput) {
    fail("unsupported",
         "Process-directed input is disabled until the controlled fixture verifies background "
         "effects");
  }
  nativeInput(service_, type, action_, session_, window, resolved.element, resolved.point, human_,
              paste);
}

void Action::settle() {
  for (int pass = 0; pass < kSettlePasses; ++pass) {
    checkCancelled();
    checkHuman();
    platform::sleepFor(kSettleSleepSeconds);
  }
  checkCancelled();
  checkHuman();
}

common::Json Action::run() {
  if (!platform::accessibilityTrusted()) {
    fail("permission-denied", "Accessibility permission is required");
  }
  const Window window = drevon::window(*session_);
  axWindow(*session_, window);

  const std::string type = string(action_, "type");
  auto found = vocabulary().find(type);
  if (found == vocabulary().end()) fail("invalid-request", "Unknown action type");
  checkKeys(action_, found->second);

  const common::Json& targetObject = dictionary(action_, type == "drag" ? "from" : "target");
  const ResolvedTarget resolved = resolve(targetObject, *session_, window);

  HumanControlSample initial;
  try {
    initial = HumanControlSample::capture();
  } catch (const HumanControlViolation& violation) {
    fail("unsupported", violation.message());
  }
  human_ = std::make_shared<HumanControlGuard>(session_->target().pid, initial);
  checkCancelled();
  checkHuman();

  std::unique_ptr<ClipboardPasteTransaction> paste;
  if (type == "paste") paste = preparePaste(resolved, window);

  service_.onMainQueue([session = session_, point = resolved.point](Service& service) {
    service.presentation.move(platform::AXPoint{point.x, point.y}, session);
  });

  std::shared_ptr<FocusProtection> protection;
  try {
    protection = FocusProtection::start(service_, session_, human_, window);
  } catch (const HumanControlViolation& violation) {
    clear();
    stopForViolation(violation);
  } catch (...) {
    clear();
    throw;
  }
  FocusProtection::store(*session_, protection);

  std::optional<Failure> failure;
  std::exception_ptr unexpected;
  try {
    try {
      route(type, resolved, window, paste.get());
      settle();
    } catch (const HumanControlViolation& violation) {
      stopForViolation(violation);
    }
  } catch (const Failure& caught) {
    failure = caught;
  } catch (ClipboardPasteError error) {
    failure = clipboardFailure(error);
  } catch (...) {
    unexpected = std::current_exception();
  }

  bool clean = false;
  try {
    clean = protection->finish();
  } catch (...) {
    FocusProtection::remove(*session_);
    clear();
    throw;
  }
  FocusProtection::remove(*session_);
  clear();

  if (!clean) {
    if (failure && failure->code.starts_with("clipboard-")) {
      failure->message += " Keyboard protection was also retained; target quarantined.";
      throw *failure;
    }
    fail("unsupported", "Keyboard protection retained after unsafe cleanup; target quarantined");
  }
  if (unexpected) std::rethrow_exception(unexpected);
  if (failure) throw *failure;
  return kAcknowledgement;
}

}  // namespace

common::Json perform(Service& service, const std::shared_ptr<Session>& session,
                     const common::Json& action) {
  return Action(service, session, action).run();
}

}  // namespace drevon

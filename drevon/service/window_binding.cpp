#include "drevon/service/window_binding.h"

#include <cmath>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/ax_rect.h"
#include "platform/permissions.h"

namespace drevon {
namespace {

constexpr double kMatchTimeoutSeconds = 0.4;
constexpr std::size_t kMaxWindows = 100;
constexpr double kFrameTolerance = 2.0;

[[noreturn]] void broken(Session& session, const char* message) {
  session.cancel(false);
  fail("target-unavailable", message);
}

std::optional<std::int64_t> windowNumber(const platform::AXElement& element) {
  const std::optional<platform::AXValue> value = attr(element, platform::kAXWindowNumberAttribute);
  if (!value) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&value->value)) return *integer;
  if (const auto* real = std::get_if<double>(&value->value)) {
    return std::nearbyint(*real) == *real
               ? std::optional<std::int64_t>(static_cast<std::int64_t>(*real))
               : std::nullopt;
  }
  return std::nullopt;
}

bool near(const Rect& a, const Rect& b) {
  return std::fabs(a.x - b.x) < kFrameTolerance && std::fabs(a.y - b.y) < kFrameTolerance &&
         std::fabs(a.width - b.width) < kFrameTolerance &&
         std::fabs(a.height - b.height) < kFrameTolerance;
}

}  // namespace

Window window(Session& session) {
  session.check();
  const Target& target = session.target();
  if (session.app().isTerminated()) {
    broken(session, "Bound running-app metadata reports termination");
  }
  const std::optional<std::string> bundle = session.app().bundleIdentifier();
  if (!bundle || *bundle != target.bundle) {
    broken(session, "Bound app bundle identity unavailable or changed");
  }
  std::optional<ProcessIdentity> now;
  try {
    now = ProcessIdentity(target.pid, session.identity());
  } catch (const Failure&) {
    broken(session, "Bound process start/executable metadata unavailable");
  }
  if (*now != session.identity())
    broken(session, "Bound process start/executable identity changed");
  for (const Window& listed : windows(target.window)) {
    if (listed.id == target.window && listed.pid == target.pid) return listed;
  }
  broken(session, "Bound exact CGWindow metadata unavailable");
}

Window selfCheckWindow(Session& session, const Window& bound) {
  Window now = window(session);
  if (now.rect != bound.rect) {
    fail("target-unavailable", "Window moved or resized during the operation");
  }
  return now;
}

platform::AXElement axWindow(const Session& session, const Window& bound) {
  if (!platform::accessibilityTrusted()) {
    fail("permission-denied", "Accessibility permission is required");
  }
  platform::AXElement application = platform::AXElement::application(session.target().pid);
  application.setMessagingTimeout(kMatchTimeoutSeconds);
  platform::AXValue value;
  const platform::AXError error =
      platform::copyAttributeValue(application, platform::kAXWindowsAttribute, value);
  std::vector<platform::AXElement> candidates;
  bool elements = false;
  if (error == platform::kAXErrorSuccess) {
    if (const auto* items = std::get_if<platform::AXValue::Array>(&value.value)) {
      elements = true;
      for (const platform::AXValue& item : *items) {
        const auto* element = std::get_if<platform::AXElement>(&item.value);
        if (!element) {
          elements = false;
          break;
        }
        candidates.push_back(*element);
      }
    }
  }
  if (!elements) {
    fail("target-unavailable", "AX window enumeration unavailable (" + std::to_string(error) + ")");
  }
  if (candidates.size() > kMaxWindows) fail("unsupported", "Too many AX windows to match safely");

  std::vector<std::optional<std::int64_t>> numbers;
  std::vector<platform::AXElement> numbered;
  for (platform::AXElement& candidate : candidates) {
    candidate.setMessagingTimeout(kMatchTimeoutSeconds);
    numbers.push_back(windowNumber(candidate));
    if (numbers.back() == static_cast<std::int64_t>(bound.id)) numbered.push_back(candidate);
  }
  if (numbered.size() == 1) return numbered.front();
  if (numbered.size() > 1) fail("target-unavailable", "Ambiguous AX window number");

  // A window that names another window number is another window, however alike it looks.
  std::vector<platform::AXElement> alike;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (numbers[i]) continue;
    const std::optional<Rect> rect = axRect(candidates[i]);
    if (!rect || !near(*rect, bound.rect)) continue;
    if (!bound.title.empty() &&
        attrText(candidates[i], platform::kAXTitleAttribute).value_or("") != bound.title)
      continue;
    alike.push_back(candidates[i]);
  }
  if (alike.size() == 1) return alike.front();
  fail("target-unavailable", "AX window match count " + std::to_string(alike.size()) + " from " +
                                 std::to_string(candidates.size()) + " candidates");
}

}  // namespace drevon

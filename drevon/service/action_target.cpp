#include "drevon/service/action_target.h"

#include <cmath>
#include <string>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/input/element_action_geometry.h"
#include "drevon/input/uptime_deadline.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/ax_rect.h"
#include "drevon/service/window_binding.h"
#include "platform/clock.h"

namespace drevon {

namespace {

constexpr std::uint64_t kChainBudgetNs = 2'000'000'000;
constexpr int kChainElements = 30;
constexpr double kChainTimeoutSeconds = 0.15;
constexpr double kMaxPointCoordinate = 100000;

[[noreturn]] void unavailable(const char* message) { fail("element-unavailable", message); }

void exactKeys(const common::Json& target, std::initializer_list<std::string_view> names) {
  keys(target, names, names);
}

void checkChainTime(const Session& session, std::uint64_t deadline) {
  session.check();
  if (platform::uptimeNanoseconds() >= deadline) {
    fail("timeout", "Element target validation timed out");
  }
}

ResolvedTarget resolveElement(const common::Json& target, Session& session, const Window& bound) {
  exactKeys(target, {"kind", "snapshotId", "elementId"});
  const platform::AXElement element = session.element(target);
  const platform::AXElement root = axWindow(session, bound);
  if (!(element == root)) {
    const std::optional<platform::AXValue> owner = attr(element, platform::kAXWindowAttribute);
    const auto* window = owner ? std::get_if<platform::AXElement>(&owner->value) : nullptr;
    if (!window || !(*window == root)) {
      unavailable("Element no longer belongs to the bound window");
    }
  }
  const std::optional<Rect> frame = axRect(element);
  if (!frame) unavailable("Element is protected, moved, or outside the bound window");

  const std::uint64_t deadline = uptimeDeadline(platform::uptimeNanoseconds(), kChainBudgetNs);
  std::vector<Rect> scrollAreas;  // innermost first
  bool reached = false;
  platform::AXElement current = element;
  for (int steps = kChainElements; steps > 0; --steps) {
    checkChainTime(session, deadline);
    current.setMessagingTimeout(kChainTimeoutSeconds);
    if (secure(current)) unavailable("Element has a protected ancestor");
    if (current == root) {
      reached = true;
      break;
    }
    const std::optional<std::string> role = attrText(current, platform::kAXRoleAttribute);
    if (!role) unavailable("Element ancestor role is unavailable");
    if (*role == "AXScrollArea") {
      const std::optional<Rect> area = axRect(current);
      if (!area) unavailable("Scroll area bounds are unavailable");
      scrollAreas.push_back(*area);
    }
    const std::optional<platform::AXValue> parent = attr(current, platform::kAXParentAttribute);
    const auto* next = parent ? std::get_if<platform::AXElement>(&parent->value) : nullptr;
    if (!next) break;
    current = *next;
  }
  checkChainTime(session, deadline);
  if (reached) {
    if (std::optional<Point> point =
            ElementActionGeometry::point(*frame, bound.rect, scrollAreas)) {
      return ResolvedTarget{element, *point};
    }
  }
  unavailable("Element is outside its visible scroll area or bound window");
}

double coordinate(const common::Json& target, const char* key) {
  return number(target, key, 0, kMaxPointCoordinate);
}

ResolvedTarget resolvePoint(const common::Json& target, const Window& bound) {
  exactKeys(target, {"kind", "x", "y"});
  const double x = coordinate(target, "x");
  const double y = coordinate(target, "y");
  if (!(x < bound.rect.width && y < bound.rect.height)) {
    fail("invalid-request", "Point lies outside the bound window");
  }
  return ResolvedTarget{std::nullopt, Point{bound.rect.x + x, bound.rect.y + y}};
}

}  // namespace

ResolvedTarget resolve(const common::Json& target, Session& session, const Window& bound) {
  const std::string kind = string(target, "kind");
  if (kind == "element") return resolveElement(target, session, bound);
  if (kind == "point") return resolvePoint(target, bound);
  fail("invalid-request", "Unknown action target");
}

}  // namespace drevon

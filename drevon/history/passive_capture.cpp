#include "drevon/history/passive_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/iso8601.h"
#include "common/text.h"
#include "common/uuid.h"
#include "drevon/core/ax_attribute.h"
#include "drevon/core/bounds.h"
#include "drevon/core/failure.h"
#include "drevon/core/process_identity.h"
#include "drevon/core/validators.h"
#include "drevon/core/window_list.h"
#include "drevon/history/history_login_session.h"
#include "drevon/history/history_privacy_tables.h"
#include "drevon/history/history_security.h"
#include "drevon/history/history_text.h"
#include "drevon/history/history_unicode.h"
#include "drevon/history/history_web_host.h"
#include "drevon/history/passive_policy.h"
#include "platform/clock.h"
#include "platform/permissions.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

using platform::AXElement;

constexpr double kBudgetSeconds = 2.0;
constexpr double kApplicationTimeout = 0.15;
constexpr double kNodeTimeout = 0.1;
constexpr std::size_t kMaxNodes = 300;
constexpr std::size_t kMaxDepth = 23;
constexpr std::size_t kMaxAncestry = 30;
constexpr std::size_t kMaxLabels = 32;
constexpr std::size_t kLabelUnits = 256;
constexpr std::size_t kNameUnits = 512;
constexpr std::size_t kMaxHostUnits = 253;
constexpr double kMaxCoordinate = 100000;
constexpr double kMatchTolerance = 2;

[[noreturn]] void revoked() { fail("cancelled", "Passive capture policy was revoked"); }

bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool passiveBrowser(const std::string& bundle) { return containsAny(bundle, kHistoryBrowserWords); }

bool passivePrivateMarker(const std::string& text) {
  return containsAny(lowercased(text), kHistoryPrivateWindowWords);
}

// The system state lets a capture happen: trusted, and a session that is unlocked on the console.
bool systemPermits() { return platform::accessibilityTrusted() && historySessionAdmits(); }

// One capture: the reads it makes stop once it is cancelled, and its deadline bounds the walk.
class Capture {
 public:
  Capture(PassivePolicy policy, const std::function<bool()>& isCancelled)
      : policy_(std::move(policy)), isCancelled_(isCancelled) {}

  std::optional<common::Json> run();

 private:
  struct Node {
    AXElement element;
    std::size_t depth;
  };

  void check() const {
    if (isCancelled_()) revoked();
  }
  bool late() const { return platform::uptimeNanoseconds() >= deadline_; }

  std::optional<platform::AXValue> read(const AXElement& element, std::string_view name) const {
    if (isCancelled_()) return std::nullopt;
    return attr(element, name);
  }
  std::optional<std::string> text(const AXElement& element, std::string_view name) const {
    std::optional<platform::AXValue> value = read(element, name);
    if (!value) return std::nullopt;
    if (auto* found = std::get_if<std::string>(&value->value)) return std::move(*found);
    return std::nullopt;
  }
  std::optional<bool> flag(const AXElement& element, std::string_view name) const {
    const std::optional<platform::AXValue> value = read(element, name);
    const bool* found = value ? std::get_if<bool>(&value->value) : nullptr;
    return found ? std::optional<bool>(*found) : std::nullopt;
  }
  std::optional<AXElement> element(const AXElement& from, std::string_view name) const {
    std::optional<platform::AXValue> value = read(from, name);
    const AXElement* found = value ? std::get_if<AXElement>(&value->value) : nullptr;
    return found ? std::optional<AXElement>(*found) : std::nullopt;
  }

  bool isProtected(const AXElement& element) const;
  std::optional<Rect> rectangle(const AXElement& element) const;
  bool passiveEditable(const AXElement& element, const std::optional<std::string>& role) const;
  std::optional<std::string> passiveHost(const AXElement& element) const;
  std::optional<std::uint32_t> matchingWindow(const AXElement& window, const Rect& rect,
                                              const std::string& title) const;
  // False when the focused element or one of its ancestors is protected; throws when cancelled.
  bool ancestryPermits(const AXElement& application) const;
  std::vector<std::string> labels(const std::vector<AXElement>& visited, const Rect& window,
                                  bool& refused) const;

  const PassivePolicy policy_;
  const std::function<bool()>& isCancelled_;
  std::uint64_t deadline_ = 0;
};

bool Capture::isProtected(const AXElement& element) const {
  for (const char* name : {platform::kAXRoleAttribute, platform::kAXSubroleAttribute}) {
    if (lowercased(text(element, name).value_or("")).find("secure") != std::string::npos) {
      return true;
    }
  }
  return flag(element, platform::kAXProtectedContentAttribute) == true;
}

std::optional<Rect> Capture::rectangle(const AXElement& element) const {
  const std::optional<platform::AXValue> position = read(element, platform::kAXPositionAttribute);
  const std::optional<platform::AXValue> size = read(element, platform::kAXSizeAttribute);
  const auto* point = position ? std::get_if<platform::AXPoint>(&position->value) : nullptr;
  const auto* extent = size ? std::get_if<platform::AXSize>(&size->value) : nullptr;
  if (point == nullptr || extent == nullptr) return std::nullopt;
  const bool sane = std::abs(point->x) <= kMaxCoordinate && std::abs(point->y) <= kMaxCoordinate &&
                    extent->width > 0 && extent->width <= kMaxCoordinate && extent->height > 0 &&
                    extent->height <= kMaxCoordinate;
  if (!sane) return std::nullopt;
  return Rect{point->x, point->y, extent->width, extent->height};
}

bool Capture::passiveEditable(const AXElement& element,
                              const std::optional<std::string>& role) const {
  if (role && historyRoleIn(kHistoryTextRoles, *role)) return true;
  if (flag(element, "AXEditable") == true) return true;
  if (isCancelled_()) return true;
  bool settable = false;
  return platform::isAttributeSettable(element, platform::kAXValueAttribute, settable) ==
             platform::kAXErrorSuccess &&
         settable;
}

std::optional<std::string> Capture::passiveHost(const AXElement& element) const {
  std::optional<platform::AXValue> value = read(element, platform::kAXURLAttribute);
  if (!value) value = read(element, platform::kAXDocumentAttribute);
  if (!value) return std::nullopt;
  std::string address;
  if (const auto* url = std::get_if<platform::AXURL>(&value->value)) {
    address = url->absoluteString;
  } else if (const auto* string = std::get_if<std::string>(&value->value)) {
    address = *string;
  } else {
    return std::nullopt;
  }
  const std::optional<HistoryWebHost::Address> parsed = HistoryWebHost::parse(address);
  if (!parsed) return std::nullopt;
  const std::string scheme = lowercased(parsed->scheme);
  if (scheme != "https" && scheme != "http") return std::nullopt;
  std::string host = lowercased(parsed->host);
  if (host.empty() || common::utf16Length(host) > kMaxHostUnits) return std::nullopt;
  const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!plain) return std::nullopt;
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return std::nullopt;
  return host;
}

std::optional<std::uint32_t> Capture::matchingWindow(const AXElement& window, const Rect& rect,
                                                     const std::string& title) const {
  std::optional<std::int64_t> number;
  if (const std::optional<platform::AXValue> value =
          read(window, platform::kAXWindowNumberAttribute)) {
    if (const auto* integer = std::get_if<std::int64_t>(&value->value)) number = *integer;
    if (const auto* real = std::get_if<double>(&value->value)) {
      number = static_cast<std::int64_t>(*real);
    }
  }
  std::optional<std::uint32_t> found;
  int matches = 0;
  for (const Window& entry : windows()) {
    if (entry.pid != window.pid()) continue;
    bool match;
    if (number) {
      match = entry.id == *number;
    } else {
      match = std::abs(entry.rect.x - rect.x) < kMatchTolerance &&
              std::abs(entry.rect.y - rect.y) < kMatchTolerance &&
              std::abs(entry.rect.width - rect.width) < kMatchTolerance &&
              std::abs(entry.rect.height - rect.height) < kMatchTolerance &&
              (entry.title.empty() || entry.title == title);
    }
    if (match) {
      ++matches;
      found = entry.id;
    }
  }
  if (matches != 1) return std::nullopt;
  return found;
}

bool Capture::ancestryPermits(const AXElement& application) const {
  std::optional<AXElement> current = element(application, platform::kAXFocusedUIElementAttribute);
  for (std::size_t examined = 0; current && examined < kMaxAncestry; ++examined) {
    check();
    if (late() || isProtected(*current)) return false;
    current = element(*current, platform::kAXParentAttribute);
  }
  return true;
}

std::vector<std::string> Capture::labels(const std::vector<AXElement>& visited, const Rect& window,
                                         bool& refused) const {
  std::vector<std::string> taken;
  for (const AXElement& node : visited) {
    check();
    if (late()) {
      refused = true;
      return {};
    }
    if (isProtected(node)) continue;
    const std::optional<std::string> role = text(node, platform::kAXRoleAttribute);
    if (role != "AXStaticText" || passiveEditable(node, role)) continue;
    std::optional<std::string> raw = text(node, platform::kAXValueAttribute);
    if (!raw) raw = text(node, platform::kAXTitleAttribute);
    const std::string label = clipped(raw, kLabelUnits);
    if (passivePrivateMarker(label)) {
      refused = true;
      return {};
    }
    if (label.empty() || taken.size() >= kMaxLabels) continue;
    const std::optional<Rect> rect = rectangle(node);
    if (!rect || !intersects(*rect, window)) continue;
    if (flag(node, "AXHidden") == true) continue;
    // A secret shown in the clear never leaves the machine: a credential-like label is left out
    // and every other one is redacted.
    if (HistorySecurity::credentialLabel({label})) continue;
    const std::optional<std::string> cleaned = HistoryText::clean(label, kLabelUnits);
    if (!cleaned || cleaned->empty()) continue;
    if (std::find(taken.begin(), taken.end(), *cleaned) != taken.end()) continue;
    taken.push_back(*cleaned);
  }
  return taken;
}

std::optional<common::Json> Capture::run() {
  if (!systemPermits()) return std::nullopt;

  const std::optional<platform::RunningApplication> front = platform::frontmostApplication();
  if (!front || front->isTerminated()) return std::nullopt;
  const std::optional<std::string> bundle = front->bundleIdentifier();
  if (!bundle) return std::nullopt;
  const std::string id = lowercased(*bundle);
  if (std::find(kHistoryDeniedBundles.begin(), kHistoryDeniedBundles.end(), id) !=
          kHistoryDeniedBundles.end() ||
      containsAny(id, kHistoryPasswordManagerWords)) {
    return std::nullopt;
  }
  const auto listed = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  if (listed(policy_.excludedApps)) return std::nullopt;
  if (!policy_.includedApps.empty() && !listed(policy_.includedApps)) return std::nullopt;
  const pid_t pid = front->processIdentifier();
  if (pid == ::getpid()) return std::nullopt;

  deadline_ = platform::uptimeDeadlineAfter(kBudgetSeconds);
  check();
  const ProcessIdentity identity(pid);
  AXElement application = AXElement::application(pid);
  application.setMessagingTimeout(kApplicationTimeout);

  std::optional<AXElement> window = element(application, platform::kAXFocusedWindowAttribute);
  if (!window) return std::nullopt;
  window->setMessagingTimeout(kApplicationTimeout);
  if (isProtected(*window)) return std::nullopt;
  const std::optional<Rect> rect = rectangle(*window);
  if (!rect) return std::nullopt;
  const std::string title = clipped(text(*window, platform::kAXTitleAttribute), kNameUnits);
  if (passivePrivateMarker(title)) return std::nullopt;
  const std::optional<std::uint32_t> windowId = matchingWindow(*window, *rect, title);
  if (!windowId) return std::nullopt;
  if (!ancestryPermits(application)) return std::nullopt;

  bool web = passiveBrowser(id);
  std::vector<std::string> hosts;
  std::optional<std::string> domain = passiveHost(*window);
  if (domain) hosts.push_back(*domain);
  std::optional<bool> privateState;
  std::vector<AXElement> visited;
  std::deque<Node> queue{{*window, 0}};
  std::size_t queued = 1;
  while (!queue.empty() && visited.size() < kMaxNodes) {
    const Node node = queue.front();
    queue.pop_front();
    check();
    if (late()) return std::nullopt;
    AXElement current = node.element;
    current.setMessagingTimeout(kNodeTimeout);
    if (isProtected(current)) continue;
    visited.push_back(current);
    for (const char* name : {"AXPrivateBrowsing", "AXIncognito", "AXIsPrivate", "AXInPrivate"}) {
      const std::optional<bool> value = flag(current, name);
      if (value == true) return std::nullopt;
      if (value == false) privateState = false;
    }
    const std::optional<std::string> role = text(current, platform::kAXRoleAttribute);
    if (role == "AXWebArea") {
      if (std::optional<std::string> host = passiveHost(current)) {
        if (!domain) domain = *host;
        if (std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) hosts.push_back(*host);
      } else if (!policy_.includedDomains.empty() || !policy_.excludedDomains.empty()) {
        return std::nullopt;
      }
      web = true;
    }
    if (passiveEditable(current, role) || node.depth > kMaxDepth || queued >= kMaxNodes) continue;
    check();
    std::int64_t count = 0;
    if (platform::getAttributeValueCount(current, platform::kAXChildrenAttribute, count) !=
            platform::kAXErrorSuccess ||
        count <= 0) {
      continue;
    }
    check();
    std::vector<platform::AXValue> children;
    const auto room = static_cast<std::int64_t>(kMaxNodes - queued);
    if (platform::copyAttributeValues(current, platform::kAXChildrenAttribute, 0,
                                      std::min(count, room),
                                      children) != platform::kAXErrorSuccess) {
      continue;
    }
    for (const platform::AXValue& child : children) {
      if (const auto* found = std::get_if<AXElement>(&child.value)) {
        queue.push_back({*found, node.depth + 1});
        ++queued;
      }
    }
  }

  if (web && privateState != false) return std::nullopt;
  for (const std::string& host : hosts) {
    if (PassivePolicy::hostMatches(host, policy_.excludedDomains)) return std::nullopt;
  }
  if (!policy_.includedDomains.empty()) {
    if (hosts.empty()) return std::nullopt;
    for (const std::string& host : hosts) {
      if (!PassivePolicy::hostMatches(host, policy_.includedDomains)) return std::nullopt;
    }
  }
  if (web && hosts.empty() && !policy_.excludedDomains.empty()) return std::nullopt;
  check();

  bool refused = false;
  std::vector<std::string> labels = this->labels(visited, *rect, refused);
  if (refused) return std::nullopt;

  check();
  const std::optional<platform::RunningApplication> still = platform::frontmostApplication();
  if (!still || still->processIdentifier() != pid) return std::nullopt;
  try {
    if (ProcessIdentity(pid, identity) != identity) return std::nullopt;
  } catch (const Failure&) {
    return std::nullopt;
  }
  const std::optional<AXElement> again = element(application, platform::kAXFocusedWindowAttribute);
  if (!again || !(*again == *window)) return std::nullopt;
  const std::optional<Rect> rectAgain = rectangle(*again);
  if (!rectAgain || !(*rectAgain == *rect)) return std::nullopt;
  if (clipped(text(*again, platform::kAXTitleAttribute), kNameUnits) != title) {
    return std::nullopt;
  }
  check();

  common::Json result{
      {"id", common::uuidString()},
      {"capturedAt", common::iso8601WithFractionalSeconds(platform::wallClockNow())},
      {"target", {{"bundleId", *bundle}, {"pid", pid}, {"windowId", *windowId}}},
      {"appName", clipped(front->localizedName(), kNameUnits)},
      {"windowTitle", HistoryText::clean(title, kNameUnits).value_or("")},
      {"webContent", web},
      {"labels", labels}};
  if (domain) result["domain"] = *domain;
  return result;
}

}  // namespace

std::optional<common::Json> capturePassiveActivity(const common::Json& settings,
                                                   const std::function<bool()>& isCancelled) {
  if (isCancelled()) revoked();
  std::optional<PassivePolicy> policy = PassivePolicy::read(settings);
  if (!policy) return std::nullopt;
  return Capture(std::move(*policy), isCancelled).run();
}

}  // namespace drevon

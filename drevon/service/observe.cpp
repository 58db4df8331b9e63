#include "drevon/service/observe.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/iso8601.h"
#include "common/text.h"
#include "common/uuid.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/core/validators.h"
#include "drevon/service/ax_readers.h"
#include "drevon/service/ax_rect.h"
#include "drevon/service/manual_accessibility.h"
#include "drevon/service/service.h"
#include "drevon/service/window_binding.h"
#include "drevon/service/window_screenshot.h"
#include "platform/clock.h"

namespace drevon {

namespace {

constexpr int kMaxElements = 500;
constexpr int kMaxDepth = 30;
constexpr double kWalkSeconds = 5.0;
constexpr double kElementTimeoutSeconds = 0.2;
constexpr std::size_t kRoleUnits = 128;
constexpr std::size_t kLabelUnits = 512;
constexpr std::size_t kValueUnits = 1024;
// Longer values are not worth the cost of checking a selection against them.
constexpr std::size_t kMaxSelectableUnits = 1048576;

struct Entry {
  platform::AXElement element;
  std::optional<int> parent;
  int depth = 0;
};

// The selection inside the full text of the element's value, when it is a sane range of it.
std::optional<common::Json> selectedTextRange(const platform::AXElement& element,
                                              const std::string& value) {
  const auto length = static_cast<std::int64_t>(common::utf16Length(value));
  if (length > static_cast<std::int64_t>(kMaxSelectableUnits)) return std::nullopt;
  const std::optional<platform::AXValue> read =
      attr(element, platform::kAXSelectedTextRangeAttribute);
  const auto* range = read ? std::get_if<platform::AXRange>(&read->value) : nullptr;
  if (!range || range->location < 0 || range->length < 0 || range->location > length ||
      range->length > length - range->location) {
    return std::nullopt;
  }
  return common::Json{{"location", range->location}, {"length", range->length}};
}

// readRole: the element's AXRole as the secure test read it.
common::Json elementObject(const Service& service, const platform::AXElement& element, int id,
                           std::optional<int> parent, const std::optional<std::string>& readRole,
                           bool isSecure) {
  std::string role = clipped(readRole, kRoleUnits);
  if (role.empty()) role = "AXUnknown";
  common::Json object{{"elementId", id}, {"role", std::move(role)}};
  if (parent) object["parentId"] = *parent;
  if (isSecure) {
    object["label"] = "[secure content redacted]";
    object["actions"] = common::Json::array();
  } else {
    std::optional<std::string> label = attrText(element, platform::kAXTitleAttribute);
    if (!label) label = attrText(element, platform::kAXDescriptionAttribute);
    object["label"] = clipped(label, kLabelUnits);
    object["actions"] = supportedAXActions(element, service.actionNames);
    if (std::optional<std::string> value = attrText(element, platform::kAXValueAttribute)) {
      object["value"] = clipped(value, kValueUnits);
      if (std::optional<common::Json> range = selectedTextRange(element, *value)) {
        object["selectedTextRange"] = std::move(*range);
      }
    }
  }
  if (std::optional<Rect> frame = axRect(element)) object["bounds"] = boundsJSON(*frame);
  const std::optional<platform::AXValue> enabled = attr(element, platform::kAXEnabledAttribute);
  if (const bool* flag = enabled ? std::get_if<bool>(&enabled->value) : nullptr) {
    object["enabled"] = *flag;
  }
  return object;
}

// The first count children of the element, when they read as a list of elements.
std::vector<platform::AXElement> firstChildren(const platform::AXElement& element,
                                               std::int64_t count) {
  std::vector<platform::AXValue> values;
  if (platform::copyAttributeValues(element, platform::kAXChildrenAttribute, 0, count, values) !=
      platform::kAXErrorSuccess) {
    return {};
  }
  std::vector<platform::AXElement> children;
  for (const platform::AXValue& value : values) {
    const auto* child = std::get_if<platform::AXElement>(&value.value);
    if (!child) return {};
    children.push_back(*child);
  }
  return children;
}

}  // namespace

common::Json observe(Service& service, const std::shared_ptr<Session>& session,
                     const common::Json& request) {
  const Window bound = window(*session);
  // A malformed request must change nothing on the target, so the limit is read before the
  // application is prepared.
  const int maxElements =
      request.contains("maxElements")
          ? static_cast<int>(number(request, "maxElements", 1, kMaxElements, true))
          : kMaxElements;
  prepareManualAccessibility(*session, bound);
  const platform::AXElement root = axWindow(*session, bound);

  const std::string snapshot = common::uuidString();
  std::map<int, platform::AXElement> references;
  common::Json elements = common::Json::array();
  bool truncated = false;
  std::deque<Entry> queue{{root, std::nullopt, 0}};
  const double deadline = platform::wallClockNow() + kWalkSeconds;
  while (!queue.empty()) {
    session->check();
    const auto listed = static_cast<int>(elements.size());
    if (listed >= maxElements || platform::wallClockNow() > deadline) {
      truncated = true;
      break;
    }
    Entry entry = std::move(queue.front());
    queue.pop_front();
    platform::AXElement& element = entry.element;
    element.setMessagingTimeout(kElementTimeoutSeconds);
    const int id = listed;
    // Read once: on a real desktop every read is a round trip to the application.
    const std::optional<std::string> role = attrText(element, platform::kAXRoleAttribute);
    const bool isSecure = secure(element, role);
    elements.push_back(elementObject(service, element, id, entry.parent, role, isSecure));
    if (!isSecure) references.emplace(id, element);
    if (entry.depth >= kMaxDepth) {
      truncated = true;
      continue;
    }
    if (isSecure) continue;
    std::int64_t count = 0;
    if (platform::getAttributeValueCount(element, platform::kAXChildrenAttribute, count) !=
            platform::kAXErrorSuccess ||
        count < 1) {
      continue;
    }
    // Children are queued only while room remains, so the list and the queue together never
    // exceed the limit and a huge container costs one bounded read.
    const std::int64_t room =
        maxElements - static_cast<std::int64_t>(elements.size() + queue.size());
    if (room < count) truncated = true;
    const std::int64_t take = room >= count ? count : std::max<std::int64_t>(room, 0);
    if (take == 0) continue;
    for (platform::AXElement& child : firstChildren(element, take)) {
      queue.push_back({std::move(child), id, entry.depth + 1});
    }
  }

  common::Json result{{"sessionId", session->id()},
                      {"snapshotId", snapshot},
                      {"target", session->target().json()},
                      {"capturedAt", common::iso8601(platform::wallClockNow())},
                      {"bounds", boundsJSON(bound.rect)},
                      {"elements", std::move(elements)},
                      {"truncated", truncated}};
  std::shared_ptr<const common::RgbaImage> image;
  if (request.contains("screenshot") && boolean(request, "screenshot")) {
    WindowScreenshot screenshot = capture(*session, bound);
    result["screenshot"] = std::move(screenshot.payload);
    image = std::move(screenshot.image);
  }
  selfCheckWindow(*session, bound);
  session->save(snapshot, std::move(references));
  service.onMainQueue(
      [session, image](Service& alive) { alive.presentation.show(session, image); });
  return result;
}

}  // namespace drevon

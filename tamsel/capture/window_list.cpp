#include "tamsel/capture/window_list.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "platform/window_list.h"
#include "platform/workspace.h"
#include "tamsel/capture/app_icon.h"

namespace tamsel {

namespace {

using platform::PropertyValue;
namespace keys = platform::windowlist;

// A number object read as a 64-bit integer, as the platform's number objects convert: reals are
// truncated toward zero, booleans are 0 and 1.
std::int64_t integerValue(const PropertyValue& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double real = std::trunc(value.get<double>());
    if (!(std::abs(real) < 9.2e18)) return 0;
    return static_cast<std::int64_t>(real);
  }
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  return value.get<std::int64_t>();
}

double realValue(const PropertyValue& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return value.get<double>();
}

std::optional<std::string> titleOf(const PropertyValue& info) {
  auto found = info.find(keys::kName);
  if (found == info.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool isExcluded(const std::optional<std::string>& bundleIdentifier, const std::string& excluded) {
  return bundleIdentifier && *bundleIdentifier == excluded;
}

SelectedWindow selected(const EligibleWindow& window, const platform::RunningApplication& app,
                        std::optional<std::string> title) {
  return SelectedWindow{window.windowID,        window.bounds,       app.localizedName(),
                        app.bundleIdentifier(), appIconDataURL(app), std::move(title)};
}

}  // namespace

const PictavFailure& windowListUnavailableFailure() {
  static const PictavFailure failure("window_list_unavailable",
                                     "macOS did not provide a window list.");
  return failure;
}

const PictavFailure& excludedFrontmostApplicationFailure() {
  static const PictavFailure failure("excluded_frontmost_application",
                                     "Kiv cannot capture its own window.");
  return failure;
}

std::optional<std::vector<PropertyValue>> onScreenWindowInfo() {
  std::optional<std::vector<PropertyValue>> list = platform::copyWindowInfo(
      keys::kOnScreenOnly | keys::kExcludeDesktopElements, keys::kNullWindow);
  if (!list) return std::nullopt;
  for (const PropertyValue& info : *list) {
    if (!info.is_object()) return std::nullopt;
  }
  return list;
}

const PropertyValue* number(const PropertyValue& info, const char* key) {
  auto found = info.find(key);
  if (found == info.end() || !(found->is_number() || found->is_boolean())) return nullptr;
  return &*found;
}

std::optional<std::uint32_t> uint32At(const PropertyValue& info, const char* key) {
  const PropertyValue* value = number(info, key);
  if (value == nullptr) return std::nullopt;
  return static_cast<std::uint32_t>(integerValue(*value));
}

std::optional<std::int32_t> int32At(const PropertyValue& info, const char* key) {
  const PropertyValue* value = number(info, key);
  if (value == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(integerValue(*value));
}

std::optional<EligibleWindow> eligibleWindow(const PropertyValue& info) {
  if (int32At(info, keys::kLayer) != 0) return std::nullopt;
  const PropertyValue* alpha = number(info, keys::kAlpha);
  if (!((alpha ? realValue(*alpha) : 1.0) > 0)) return std::nullopt;
  const PropertyValue* onScreen = number(info, keys::kIsOnScreen);
  if (onScreen && realValue(*onScreen) == 0) return std::nullopt;
  if (uint32At(info, keys::kSharingState) == 0u) return std::nullopt;  // sharing state none
  const std::optional<std::uint32_t> windowID = uint32At(info, keys::kNumber);
  if (!windowID) return std::nullopt;
  auto boundsValue = info.find(keys::kBounds);
  if (boundsValue == info.end()) return std::nullopt;
  const std::optional<platform::DisplayRect> bounds = platform::rectFromDictionary(*boundsValue);
  if (!bounds || !(bounds->width >= 2) || !(bounds->height >= 2)) return std::nullopt;
  return EligibleWindow{*windowID, *bounds};
}

PictavResult<SelectedWindow> selectFrontmostWindow(const std::string& excludedBundleIdentifier) {
  const std::optional<platform::RunningApplication> app = platform::frontmostApplication();
  if (!app || app->isTerminated()) {
    return PictavFailure("no_frontmost_application",
                         "There is no frontmost application to capture.");
  }
  if (isExcluded(app->bundleIdentifier(), excludedBundleIdentifier)) {
    return excludedFrontmostApplicationFailure();
  }
  const std::optional<std::vector<PropertyValue>> list = onScreenWindowInfo();
  if (!list) return windowListUnavailableFailure();

  const pid_t pid = app->processIdentifier();
  std::optional<EligibleWindow> candidate;
  std::optional<std::string> candidateTitle;
  for (const PropertyValue& info : *list) {
    if (int32At(info, keys::kOwnerPid) != pid) continue;
    const std::optional<EligibleWindow> window = eligibleWindow(info);
    if (!window) continue;
    std::optional<std::string> title = titleOf(info);
    const bool named = title && !title->empty();
    if (named || !candidate) {
      candidate = window;
      candidateTitle = std::move(title);
    }
    if (named) break;
  }
  if (!candidate) {
    return PictavFailure("no_eligible_window",
                         "The frontmost application has no visible, shareable layer-0 window.");
  }
  return selected(*candidate, *app, std::move(candidateTitle));
}

PictavResult<std::vector<WindowListEntry>> listVisibleWindows(
    const std::string& excludedBundleIdentifier) {
  const std::optional<std::vector<PropertyValue>> list = onScreenWindowInfo();
  if (!list) return windowListUnavailableFailure();

  std::vector<WindowListEntry> entries;
  std::set<std::string> seenIconKeys;
  std::map<std::string, std::string> icons;
  for (const PropertyValue& info : *list) {
    if (static_cast<std::int64_t>(entries.size()) >= maximumListedWindows) break;
    const std::optional<EligibleWindow> window = eligibleWindow(info);
    if (!window) continue;
    const std::optional<std::int32_t> pid = int32At(info, keys::kOwnerPid);
    if (!pid) continue;
    const std::optional<platform::RunningApplication> app = platform::runningApplication(*pid);
    const std::optional<std::string> bundleIdentifier =
        app ? app->bundleIdentifier() : std::nullopt;
    if (isExcluded(bundleIdentifier, excludedBundleIdentifier)) continue;
    std::optional<std::string> title = titleOf(info);

    const std::string iconKey = bundleIdentifier.value_or("pid:" + std::to_string(*pid));
    if (seenIconKeys.insert(iconKey).second && app) {
      if (std::optional<std::string> icon = appIconDataURL(*app)) icons[iconKey] = *icon;
    }
    auto icon = icons.find(iconKey);
    entries.push_back(WindowListEntry{
        window->windowID, app ? app->localizedName() : std::nullopt, bundleIdentifier,
        std::move(title), icon != icons.end() ? std::optional(icon->second) : std::nullopt});
  }
  return entries;
}

PictavResult<SelectedWindow> selectWindow(std::uint32_t windowID,
                                          const std::string& excludedBundleIdentifier) {
  const std::optional<std::vector<PropertyValue>> list = onScreenWindowInfo();
  if (!list) return windowListUnavailableFailure();

  const PropertyValue* found = nullptr;
  for (const PropertyValue& info : *list) {
    if (uint32At(info, keys::kNumber) == windowID) {
      found = &info;
      break;
    }
  }
  if (found == nullptr) {
    return PictavFailure("window_unavailable",
                         "The requested window disappeared before it could be captured.");
  }
  const std::optional<EligibleWindow> window = eligibleWindow(*found);
  const std::optional<std::int32_t> pid = int32At(*found, keys::kOwnerPid);
  const std::optional<platform::RunningApplication> app =
      window && pid ? platform::runningApplication(*pid) : std::nullopt;
  if (!app) {
    return PictavFailure("window_not_eligible",
                         "The requested window is no longer visible or shareable.");
  }
  if (isExcluded(app->bundleIdentifier(), excludedBundleIdentifier)) {
    return excludedFrontmostApplicationFailure();
  }
  return selected(EligibleWindow{windowID, window->bounds}, *app, titleOf(*found));
}

}  // namespace tamsel

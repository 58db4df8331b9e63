#include "drevon/core/window_list.h"

#include <cmath>
#include <limits>

#include "platform/window_list.h"

namespace drevon {
namespace {

constexpr double kMaxCoordinate = 100000;

// A number of the information dictionary as an integer of [min, max]; booleans, texts and
// fractions are not numbers here.
std::optional<double> integerIn(const platform::PropertyValue& info, const char* key, double min,
                                double max) {
  auto found = info.find(key);
  if (found == info.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value) || value != std::floor(value) || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> numberAt(const platform::PropertyValue& bounds, const char* key) {
  auto found = bounds.find(key);
  if (found == bounds.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<Rect> saneBounds(const platform::PropertyValue& info) {
  auto found = info.find(platform::windowlist::kBounds);
  if (found == info.end() || !found->is_object()) return std::nullopt;
  auto x = numberAt(*found, platform::windowlist::kBoundsX);
  auto y = numberAt(*found, platform::windowlist::kBoundsY);
  auto width = numberAt(*found, platform::windowlist::kBoundsWidth);
  auto height = numberAt(*found, platform::windowlist::kBoundsHeight);
  if (!x || !y || !width || !height) return std::nullopt;
  if (!(*width > 0 && *width <= kMaxCoordinate && *height > 0 && *height <= kMaxCoordinate &&
        std::abs(*x) <= kMaxCoordinate && std::abs(*y) <= kMaxCoordinate)) {
    return std::nullopt;
  }
  return Rect{*x, *y, *width, *height};
}

std::optional<Window> entry(const platform::PropertyValue& info) {
  if (!info.is_object()) return std::nullopt;
  auto number =
      integerIn(info, platform::windowlist::kNumber, 1, std::numeric_limits<std::uint32_t>::max());
  auto pid =
      integerIn(info, platform::windowlist::kOwnerPid, std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max());
  auto layer = integerIn(info, platform::windowlist::kLayer, 0, 0);
  auto rect = saneBounds(info);
  if (!number || !pid || !layer || !rect) return std::nullopt;
  Window window{static_cast<std::uint32_t>(*number), static_cast<pid_t>(*pid), {}, *rect};
  auto name = info.find(platform::windowlist::kName);
  if (name != info.end() && name->is_string()) window.title = name->get<std::string>();
  return window;
}

}  // namespace

std::vector<Window> windows(std::optional<std::uint32_t> windowId) {
  using namespace platform::windowlist;
  const auto list =
      windowId ? platform::copyWindowInfo(kIncludingWindow | kExcludeDesktopElements, *windowId)
               : platform::copyWindowInfo(kExcludeDesktopElements, kNullWindow);
  std::vector<Window> kept;
  if (!list) return kept;
  for (const auto& info : *list) {
    if (auto window = entry(info)) kept.push_back(std::move(*window));
  }
  return kept;
}

}  // namespace drevon

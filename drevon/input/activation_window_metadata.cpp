#include "drevon/input/activation_window_metadata.h"

#include <limits>

#include "drevon/core/ax_attribute.h"
#include "platform/dynamic_library.h"
#include "platform/process_manager.h"
#include "platform/window_list.h"
#include "platform/window_server.h"

namespace drevon::ActivationWindowMetadata {
namespace {

constexpr double kMessagingTimeoutSeconds = 0.15;
constexpr std::uint32_t kOnScreenWithoutDesktop = 17;
constexpr std::size_t kMaxWindows = 10000;

// The libraries stay open for the life of the process.
void* axLibrary() {
  static void* const library = platform::openLibrary(platform::kHIServicesLibraryPath);
  return library;
}
void* graphics() {
  static void* const library = platform::openLibrary(platform::kCoreGraphicsFrameworkLibraryPath);
  return library;
}
platform::AXUIElementGetWindowFunction readID() {
  static const auto function = reinterpret_cast<platform::AXUIElementGetWindowFunction>(
      platform::findSymbol(axLibrary(), "_AXUIElementGetWindow"));
  return function;
}
platform::CGWindowListCreateFunction readOrder() {
  static const auto function = reinterpret_cast<platform::CGWindowListCreateFunction>(
      platform::findSymbol(graphics(), "CGWindowListCreate"));
  return function;
}

std::optional<std::int64_t> integerIn(const platform::PropertyValue& entry, const char* key) {
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace

std::optional<std::pair<platform::AXElement, std::uint32_t>> focusedWindow(pid_t pid) {
  platform::AXElement app = platform::AXElement::application(pid);
  app.setMessagingTimeout(kMessagingTimeoutSeconds);
  const std::optional<platform::AXValue> value = attr(app, platform::kAXFocusedWindowAttribute);
  if (!value) return std::nullopt;
  const auto* window = std::get_if<platform::AXElement>(&value->value);
  const platform::AXUIElementGetWindowFunction read = readID();
  if (!window || !read || window->pid() != pid) return std::nullopt;
  std::uint32_t number = 0;
  if (read(window, &number) != platform::kAXErrorSuccess || number == 0) return std::nullopt;
  if (!belongs(number, pid)) return std::nullopt;
  return std::make_pair(*window, number);
}

bool belongs(std::uint32_t window, pid_t pid) {
  const std::optional<std::vector<platform::PropertyValue>> list =
      platform::copyWindowInfo(platform::windowlist::kIncludingWindow, window);
  if (!list || list->size() != 1) return false;
  const platform::PropertyValue& entry = list->front();
  if (!entry.is_object()) return false;
  return integerIn(entry, platform::windowlist::kNumber) == std::int64_t{window} &&
         integerIn(entry, platform::windowlist::kOwnerPid) == std::int64_t{pid} &&
         integerIn(entry, platform::windowlist::kLayer) == 0;
}

std::optional<std::vector<std::uint32_t>> orderedIDs() {
  const platform::CGWindowListCreateFunction read = readOrder();
  if (!read) return std::nullopt;
  const std::optional<std::vector<std::int64_t>> list = read(kOnScreenWithoutDesktop, 0);
  if (!list || list->size() > kMaxWindows) return std::nullopt;
  std::vector<std::uint32_t> ids;
  ids.reserve(list->size());
  for (const std::int64_t id : *list) {
    if (id <= 0 || id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    ids.push_back(static_cast<std::uint32_t>(id));
  }
  return ids;
}

}  // namespace drevon::ActivationWindowMetadata

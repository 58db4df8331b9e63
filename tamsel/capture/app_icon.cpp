#include "tamsel/capture/app_icon.h"

#include "common/base64.h"
#include "platform/icons.h"

namespace tamsel {

namespace {

constexpr double kIconPoints = 64;

}  // namespace

std::optional<std::string> appIconDataURL(const platform::RunningApplication& application) {
  const std::optional<std::string> bundlePath = application.bundlePath();
  if (!bundlePath) return std::nullopt;
  const std::optional<std::vector<std::uint8_t>> png =
      platform::iconPngForFile(*bundlePath, kIconPoints);
  if (!png || png->size() > maximumIconPNGByteCount) return std::nullopt;
  return "data:image/png;base64," + common::base64Encode(*png);
}

}  // namespace tamsel

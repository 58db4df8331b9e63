#include "drevon/input/focus_api.h"

#include <sys/types.h>

#include "platform/dynamic_library.h"

namespace drevon {

FocusAPI::FocusAPI() {
  if (void* graphics = platform::openLibrary(platform::kCoreGraphicsLibraryPath)) {
    read_ = reinterpret_cast<platform::CPSGetKeyFocusProcessFunction>(
        platform::findSymbol(graphics, "CPSGetKeyFocusProcess"));
    release_ = reinterpret_cast<platform::CPSReleaseKeyFocusWithIDFunction>(
        platform::findSymbol(graphics, "CPSReleaseKeyFocusWithID"));
  }
  if (void* services = platform::openLibrary(platform::kHIServicesLibraryPath)) {
    resolve_ = reinterpret_cast<platform::GetProcessPIDFunction>(
        platform::findSymbol(services, "GetProcessPID"));
  }
}

const FocusAPI& FocusAPI::shared() {
  static const FocusAPI* const api = new FocusAPI;  // never destroyed: callbacks may still read it
  return *api;
}

std::optional<std::int32_t> FocusAPI::pid() const {
  if (!read_ || !resolve_) return std::nullopt;
  platform::ProcessSerialNumber psn{};
  pid_t pid = 0;
  if (read_(&psn) != 0 || resolve_(&psn, &pid) != 0 || pid < 1) return std::nullopt;
  return pid;
}

bool FocusAPI::release(std::uint32_t id) const { return release_ && release_(id) == 0; }

}  // namespace drevon

#include "drevon/core/live_foreground.h"

#include "platform/dynamic_library.h"
#include "platform/process_manager.h"

namespace drevon {
namespace {

struct Calls {
  platform::GetFrontProcessFunction read = nullptr;
  platform::GetProcessPIDFunction resolve = nullptr;
};

const Calls& calls() {
  static const Calls found = [] {
    Calls c;
    void* services = platform::openLibrary(platform::kHIServicesLibraryPath);
    if (services == nullptr) return c;
    c.read = reinterpret_cast<platform::GetFrontProcessFunction>(
        platform::findSymbol(services, "GetFrontProcess"));
    c.resolve = reinterpret_cast<platform::GetProcessPIDFunction>(
        platform::findSymbol(services, "GetProcessPID"));
    return c;
  }();
  return found;
}

}  // namespace

std::optional<pid_t> LiveForeground::pid() {
  const Calls& c = calls();
  if (c.read == nullptr || c.resolve == nullptr) return std::nullopt;
  platform::ProcessSerialNumber psn{};
  pid_t pid = 0;
  if (c.read(&psn) != 0) return std::nullopt;
  if (c.resolve(&psn, &pid) != 0) return std::nullopt;
  if (pid < 1) return std::nullopt;
  return pid;
}

}  // namespace drevon

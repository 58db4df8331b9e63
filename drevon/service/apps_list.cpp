#include "drevon/service/apps_list.h"

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "drevon/core/validators.h"
#include "drevon/core/window_list.h"
#include "platform/workspace.h"

namespace drevon {
namespace {

constexpr std::size_t kMaxApps = 200;
constexpr std::size_t kMaxWindowsPerApp = 100;
constexpr std::size_t kMaxBundleIdUnits = 256;
constexpr std::size_t kMaxTextUnits = 512;

// The application's bundle identifier when it may be listed.
std::optional<std::string> listableBundleId(const platform::RunningApplication& app, pid_t ownPid) {
  auto bundleId = app.bundleIdentifier();
  if (!bundleId || common::isBlank(*bundleId) ||
      common::utf16Length(*bundleId) > kMaxBundleIdUnits) {
    return std::nullopt;
  }
  const pid_t pid = app.processIdentifier();
  if (pid < 1 || pid == ownPid || app.isTerminated()) return std::nullopt;
  return bundleId;
}

}  // namespace

common::Json appsList() {
  const std::vector<Window> windowList = windows();
  const pid_t ownPid = ::getpid();

  common::Json result = common::Json::array();
  for (const auto& app : platform::runningApplications()) {
    if (result.size() == kMaxApps) break;
    const auto bundleId = listableBundleId(app, ownPid);
    if (!bundleId) continue;
    const pid_t pid = app.processIdentifier();
    common::Json appWindows = common::Json::array();
    for (const auto& window : windowList) {
      if (appWindows.size() == kMaxWindowsPerApp) break;
      if (window.pid != pid) continue;
      appWindows.push_back({{"windowId", window.id},
                            {"title", clipped(window.title, kMaxTextUnits)},
                            {"bounds", boundsJSON(window.rect)}});
    }
    result.push_back({{"bundleId", *bundleId},
                      {"pid", pid},
                      {"name", clipped(app.localizedName(), kMaxTextUnits)},
                      {"windows", std::move(appWindows)}});
  }
  return result;
}

}  // namespace drevon

#include "drevon/core/target.h"

#include <utility>

#include "drevon/core/validators.h"

namespace drevon {

Target::Target(const common::Json& object) {
  keys(object, {"bundleId", "pid", "windowId"}, {"bundleId", "pid", "windowId"});
  bundle = string(object, "bundleId", 256);
  pid = static_cast<pid_t>(number(object, "pid", 1, 2147483647, true));
  window = static_cast<std::uint32_t>(number(object, "windowId", 1, 4294967295.0, true));
}

Target::Target(std::string bundle, pid_t pid, std::uint32_t window)
    : bundle(std::move(bundle)), pid(pid), window(window) {}

common::Json Target::json() const {
  return common::Json{{"bundleId", bundle}, {"pid", pid}, {"windowId", window}};
}

}  // namespace drevon

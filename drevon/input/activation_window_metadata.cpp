#include "drevon/input/activation_window_metadata.h"

namespace drevon::ActivationWindowMetadata {

std::optional<std::pair<platform::AXElement, std::uint32_t>> focusedWindow(pid_t /*pid*/) {
  return std::nullopt;
}

bool belongs(std::uint32_t /*window*/, pid_t /*pid*/) { return false; }

std::optional<std::vector<std::uint32_t>> orderedIDs() { return std::nullopt; }

}  // namespace drevon::ActivationWindowMetadata

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Names the change of observed application or window between capture steps.
//
// Thread-safety: none; used under its owner's lock.

namespace drevon {

class HistoryTransitions {
 public:
  // "session-start" for the first observation, then "app-changed" for another process,
  // "window-changed" for another window of the same process, absent for the same pair. The
  // pair becomes the previous one in every case.
  std::optional<std::string> observed(const std::string& process, std::uint32_t window);

 private:
  std::optional<std::pair<std::string, std::uint32_t>> previous_;
};

}  // namespace drevon

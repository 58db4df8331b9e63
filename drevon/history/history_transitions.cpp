#include "drevon/history/history_transitions.h"

namespace drevon {

std::optional<std::string> HistoryTransitions::observed(const std::string& process,
                                                        std::uint32_t window) {
  std::optional<std::string> kind;
  if (!previous_) {
    kind = "session-start";
  } else if (previous_->first != process) {
    kind = "app-changed";
  } else if (previous_->second != window) {
    kind = "window-changed";
  }
  previous_ = std::make_pair(process, window);
  return kind;
}

}  // namespace drevon

#include "drevon/history/passive_capture.h"

namespace drevon {

std::optional<common::Json> capturePassiveActivity(const common::Json& /*settings*/,
                                                   const std::function<bool()>& /*isCancelled*/) {
  return std::nullopt;
}

}  // namespace drevon

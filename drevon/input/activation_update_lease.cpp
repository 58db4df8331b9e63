#include "drevon/input/activation_update_lease.h"

namespace drevon {

bool ActivationUpdateLease::begin() {
  std::lock_guard<std::mutex> lock(lock_);
  if (ended_) return false;
  if (held_) return true;
  if (connection_ < 1 || !disable_ || disable_(connection_) != 0) {
    ended_ = true;
    return false;
  }
  held_ = true;
  return true;
}

bool ActivationUpdateLease::finish() {
  std::lock_guard<std::mutex> lock(lock_);
  if (held_) {
    if (!reenable_ || reenable_(connection_) != 0) return false;  // kept, to be finished again
    held_ = false;
  }
  ended_ = true;
  return true;
}

bool ActivationUpdateLease::isHeld() const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_;
}

}  // namespace drevon

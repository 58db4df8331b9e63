#include "drevon/service/session.h"

#include <utility>

namespace drevon {

Session::Session(std::string id, std::string owner, double createdAt)
    : lastUsed(createdAt), id_(std::move(id)), owner_(std::move(owner)) {}

bool Session::cancel(bool fromHuman) {
  std::lock_guard<std::mutex> lock(lock_);
  humanStopRequested_ = humanStopRequested_ || fromHuman;
  const bool wasCancelled = cancelled_;
  cancelled_ = true;
  snapshot_.clear();
  return !wasCancelled;
}

bool Session::isCancelled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return cancelled_;
}

bool Session::humanStopWasRequested() const {
  std::lock_guard<std::mutex> lock(lock_);
  return humanStopRequested_;
}

}  // namespace drevon

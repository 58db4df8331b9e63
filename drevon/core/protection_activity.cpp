#include "drevon/core/protection_activity.h"

namespace drevon {
namespace {

common::Json protectionEvent(const char* state) {
  return common::Json{{"event", {{"state", state}, {"type", "input-protection"}}}};
}

}  // namespace

void NativeProtectionActivity::acquire(const std::string& id) {
  std::lock_guard<std::mutex> lock(lock_);
  const bool wasEmpty = tokens_.empty();
  if (tokens_.insert(id).second && wasEmpty) emit_(protectionEvent("active"));
}

void NativeProtectionActivity::release(const std::string& id) {
  std::lock_guard<std::mutex> lock(lock_);
  if (tokens_.erase(id) == 1 && tokens_.empty()) emit_(protectionEvent("safe"));
}

}  // namespace drevon

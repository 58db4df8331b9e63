#include "platform/cancellation.h"

#include <map>
#include <mutex>

namespace platform {

struct CancellationToken::State {
  std::mutex mutex;
  bool cancelled = false;
  Id nextId = 1;
  std::map<Id, Callback> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

// The callbacks run under the mutex, so that once removeCallback() returns none is running.
void CancellationToken::cancel() const {
  std::lock_guard lock(state_->mutex);
  if (state_->cancelled) return;
  state_->cancelled = true;
  for (auto& [id, callback] : state_->callbacks) callback();
  state_->callbacks.clear();
}

bool CancellationToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancellationToken::Id CancellationToken::onCancel(Callback callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      const Id id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void CancellationToken::removeCallback(Id id) const {
  std::lock_guard lock(state_->mutex);
  state_->callbacks.erase(id);
}

void CancellationToken::throwIfCancelled() const {
  if (isCancelled()) throw CancellationError();
}

}  // namespace platform

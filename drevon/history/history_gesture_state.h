#pragma once

#include <cstdint>
#include <optional>
#include <utility>

// Pairs a mouse-button press with its release and notes whether the pointer was dragged in
// between. Origin is the caller's input type.
//
// Thread-safety: a value used under its owner's lock.

namespace drevon {

template <typename Origin>
class HistoryGestureState {
 public:
  struct Finished {
    Origin origin;
    bool dragged;
  };

  bool isEmpty() const { return !pending_; }

  // A press: replaces any pending gesture.
  void begin(Origin origin, std::int64_t button) {
    pending_ = Pending{std::move(origin), button, false};
  }
  // A drag of the pending gesture's button marks it dragged; any other changes nothing.
  void drag(std::int64_t button) {
    if (pending_ && pending_->button == button) pending_->dragged = true;
  }
  // A release of the pending gesture's button ends it; a release of another button leaves it
  // pending and answers absent.
  std::optional<Finished> finish(std::int64_t button) {
    if (!pending_ || pending_->button != button) return std::nullopt;
    Finished finished{std::move(pending_->origin), pending_->dragged};
    pending_.reset();
    return finished;
  }
  void discard() { pending_.reset(); }

 private:
  struct Pending {
    Origin origin;
    std::int64_t button;
    bool dragged;
  };
  std::optional<Pending> pending_;
};

}  // namespace drevon

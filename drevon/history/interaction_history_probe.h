#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "common/json.h"
#include "drevon/history/interaction_history.h"

// Reaches inside a coordinator of its own for its tests and its benchmark: records offered as
// the capture step offers them, the current lease, and one capture step or loss flush run on the
// capture lane as their timers run them.

namespace drevon {

struct InteractionHistoryProbe {
  static std::unique_ptr<InteractionHistory> make() {
    return std::unique_ptr<InteractionHistory>(new InteractionHistory(false));
  }

  // Queues a record on the pipe under the current lease, a refusal handed to the loss
  // accounting.
  static bool offer(
      InteractionHistory& history, int number, HistoryPipe::Completion completion = [](bool) {}) {
    bool queued = false;
    history.captureLane_.sync([&] {
      std::shared_ptr<HistoryLease> lease;
      std::shared_ptr<HistoryPipe> pipe;
      {
        std::lock_guard guard(history.lock_);
        lease = history.lease_;
        pipe = history.pipe_;
      }
      if (!lease || !pipe) return;
      const common::Json event{
          {"event",
           {{"type", "activity-record"}, {"epoch", lease->epoch()}, {"record", {{"n", number}}}}}};
      queued = pipe->enqueue(event, lease, std::nullopt, std::move(completion));
      if (!queued) history.lose(lease, true);
    });
    return queued;
  }

  static std::shared_ptr<HistoryLease> lease(InteractionHistory& history) {
    std::lock_guard guard(history.lock_);
    return history.lease_;
  }

  static void republish(InteractionHistory& history, const std::shared_ptr<HistoryLease>& lease) {
    history.captureLane_.sync([&] { history.republish(lease); });
  }

  static void step(InteractionHistory& history, const std::shared_ptr<HistoryLease>& lease) {
    history.captureLane_.sync([&] { history.tick(lease); });
  }
};

}  // namespace drevon

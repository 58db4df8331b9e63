#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Bounds the label and ancestry proofs of one reader: how many may run over its whole life, and
// which are under way (so a proof that reaches an element it is already proving stops).
//
// Thread-safety: a value used from one thread.

namespace drevon {

template <typename Element>
struct HistoryProofBudget {
  explicit HistoryProofBudget(std::int64_t limit) : remaining(limit) {}

  // Starts a proof of the element: false when the budget is spent or the element is already
  // being proved; otherwise uses one step of the budget for good.
  bool enter(const Element& element) {
    if (remaining <= 0) return false;
    if (std::find(active.begin(), active.end(), element) != active.end()) return false;
    --remaining;
    active.push_back(element);
    return true;
  }

  // Ends the innermost proof when it is the element's; anything else changes nothing.
  void leave(const Element& element) {
    if (!active.empty() && active.back() == element) active.pop_back();
  }

  std::int64_t remaining;
  std::vector<Element> active;  // innermost last
};

}  // namespace drevon

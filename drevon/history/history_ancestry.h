#pragma once

#include <vector>

// Proofs over an element's path from the window: whether the ancestors' labels permit the
// element, and whether every element from root to leaf passes an assessment. An assessment may
// throw; the throw ends the walk and reaches the caller.
//
// Thread-safety: pure functions (as pure as the assessment given).

namespace drevon {

struct HistoryAncestry {
  // Assesses every element of the path but the origin; the origin is skipped when its own
  // metadata is allowed and ends the walk with false otherwise. True when the walk reaches the
  // end (an empty path gives true).
  template <typename Element, typename Assess>
  static bool permitsSecurityLabelAncestors(const std::vector<Element>& path, const Element& origin,
                                            bool ownMetadataAllowed, Assess&& assessOther) {
    for (const Element& element : path) {
      if (element == origin) {
        if (!ownMetadataAllowed) return false;
        continue;
      }
      if (!assessOther(element)) return false;
    }
    return true;
  }

  // True when every element, root first, passes the assessment; stops at the first that fails.
  template <typename Element, typename Assess>
  static bool permitsRootToLeaf(const std::vector<Element>& path, Assess&& assess) {
    for (const Element& element : path) {
      if (!assess(element)) return false;
    }
    return true;
  }
};

}  // namespace drevon

#pragma once

#include <functional>

// The ordered gate of the Tab proof: the policy and both element paths, the whole window's
// classification, the policy and both paths again (re-proved after the classification), then
// the final test. The first false ends the gate without calling the rest.
//
// Thread-safety: pure (as pure as the tests given).

namespace drevon {

struct HistoryTabProof {
  static bool authorize(const std::function<bool()>& policy, const std::function<bool()>& oldPath,
                        const std::function<bool()>& newPath,
                        const std::function<bool()>& classifyAll,
                        const std::function<bool()>& final);
};

}  // namespace drevon

#include "drevon/history/history_tab_proof.h"

namespace drevon {

bool HistoryTabProof::authorize(const std::function<bool()>& policy,
                                const std::function<bool()>& oldPath,
                                const std::function<bool()>& newPath,
                                const std::function<bool()>& classifyAll,
                                const std::function<bool()>& final) {
  return policy() && oldPath() && newPath() && classifyAll() && policy() && oldPath() &&
         newPath() && final();
}

}  // namespace drevon

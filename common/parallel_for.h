#pragma once

#include <cstddef>
#include <functional>

// How common code that can use several threads is handed them: common sits below the platform
// layer, so the caller supplies the runner (the programs pass the global queue's).

namespace common {

// Runs job(0) ... job(count - 1), each exactly once, perhaps several at once on other threads,
// and returns when every one has returned. When a job throws, rethrows one such exception after
// the others have finished.
using ParallelFor =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

}  // namespace common

#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Many runs of a program, a few at a time, so that a sweep over limits takes seconds: each run is
// a process of its own, and the test's threads only wait for them.

namespace harness {

// Calls run(0) ... run(count - 1), each once, at most `width` at once; returns when all have, and
// then rethrows the first exception a run threw.
inline void runInParallel(std::size_t count, std::size_t width,
                          const std::function<void(std::size_t)>& run) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  std::vector<std::thread> runners;
  for (std::size_t i = 0; i < std::min(count, width); ++i) {
    runners.emplace_back([&] {
      for (std::size_t index; (index = next.fetch_add(1)) < count;) {
        try {
          run(index);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
        }
      }
    });
  }
  for (std::thread& runner : runners) runner.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace harness

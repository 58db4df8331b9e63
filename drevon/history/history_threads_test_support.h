#pragma once

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

// For the tests of what the capture thread and request threads call at once.

namespace drevon {

// Releases kThreads threads together, each calling check `rounds` times; answers how many calls
// answered false.
inline int falseAnswersFromThreadsAtOnce(int rounds, const std::function<bool()>& check) {
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        if (!check()) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return wrong.load();
}

}  // namespace drevon

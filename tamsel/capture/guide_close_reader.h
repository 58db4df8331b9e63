#pragma once

#include <functional>
#include <memory>

#include "platform/queue.h"

// The permission guide's standard-input reader: each chunk that arrives is judged on its own
// (no buffer between reads), and one that is exactly "close" once white space and line ends are
// trimmed from both ends hands onClose to the delivery queue. Anything else, and a chunk that is
// not UTF-8, is ignored without an event; end of input stops the reading and leaves the guide up.
//
// Thread-safety: start() once, from any thread; reading runs on a thread of its own, which the
// reader owns and never joins (it ends with the process or at end of input). Not copyable.

namespace tamsel {

class GuideCloseReader {
 public:
  // Reads fd (standard input by default) and delivers on the main queue by default.
  explicit GuideCloseReader(std::function<void()> onClose, int fd = 0,
                            platform::Queue* deliveryQueue = nullptr);
  GuideCloseReader(const GuideCloseReader&) = delete;
  GuideCloseReader& operator=(const GuideCloseReader&) = delete;

  void start();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tamsel

#pragma once

#include <memory>

#include "platform/queue.h"

// Signal sources: the handler runs on the queue each time the process receives the signal.
// For SIGHUP, SIGINT and SIGTERM, which platform::initialize() blocks. SIGHUP or SIGINT that the
// process started with ignored stays ignored: a source for it is made as usual but never fires.
//
// Thread-safety: every method may be called from any thread. Not copyable.

namespace platform {

class SignalSource {
 public:
  class Impl;

  SignalSource(int signal, Queue& queue, Block handler);
  ~SignalSource();
  SignalSource(const SignalSource&) = delete;
  SignalSource& operator=(const SignalSource&) = delete;

  // Created suspended: signals received before resume() are delivered on resume.
  void resume();
  void cancel();

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform

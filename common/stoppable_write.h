#pragma once

#include <pthread.h>

#include <atomic>
#include <string_view>

// One write of a whole buffer, as writeAll() makes it, that another thread can make give up: for
// a last line that must not hold the process up without bound, where only the writer can tell
// whether the line went out whole. The writer learns what its write did; the thread that stops it
// learns only whether it had begun.
//
// stop() interrupts the writer's blocked write or poll with SIGURG, sent to that thread alone: a
// handler that does nothing, installed without SA_RESTART, makes the call return early, and the
// writer, which reads the stop before each call and after each return, gives up. SIGURG because
// nothing here raises it (only sockets given an owner do) and its default action is to ignore it;
// the runtime hands SIGHUP, SIGINT and SIGTERM to its sources, SIGPIPE ends a write to a closed
// pipe, and a handler on SIGUSR1 or SIGUSR2 would keep them from ending the process. A signal that
// lands just before the writer enters write(2) is lost, so stop() sends again until the writer is
// out. The handler is the process's: a program that writes this way blocks SIGURG in every thread
// (prepareProcess()), so that one sent from outside interrupts no other thread's call; it waits
// until a writer lets it in and changes nothing there, as a write retries an interruption no stop
// asked for.
//
// Thread-safety: write() once, from one thread, in which it unblocks SIGURG while it runs; stop()
// from any other thread, any number of times. Not copyable.

namespace common {

class StoppableWrite {
 public:
  StoppableWrite() = default;
  StoppableWrite(const StoppableWrite&) = delete;
  StoppableWrite& operator=(const StoppableWrite&) = delete;

  enum class Outcome {
    whole,     // every byte written (at once for no bytes)
    cut,       // stop() made it give up, or a write failed: what was written stays written
    notBegun,  // stop() came first: nothing was written
  };

  // Blocks SIGURG in the calling thread and installs its handler. REQUIRES: called first thing
  // in main, before any thread starts, so that every thread inherits the mask.
  static void prepareProcess();

  [[nodiscard]] Outcome write(int fd, std::string_view bytes);

  // Makes the write give up. False when it had not begun: it never will, and write() answers
  // notBegun at once. True once it has ended, whole or not: only write()'s answer tells which.
  // Waits without bound only for a writer that is not scheduled: a writer inside the call leaves
  // it as soon as a signal reaches it.
  bool stop();

 private:
  enum class State { idle, writing, done, stopped };

  std::atomic<State> state_ = State::idle;
  std::atomic<bool> stopping_ = false;
  // stop()s that may be signalling the writer: it waits for none before it goes on, so that no
  // signal is sent to a thread that has moved on or ended.
  std::atomic<int> signalling_ = 0;
  pthread_t writer_{};
};

}  // namespace common

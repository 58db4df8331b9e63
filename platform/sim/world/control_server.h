#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/sim/world/world.h"

// The control socket of the simulated desktop: a Unix stream socket on which tests change and
// read the world. Any number of clients, one after another or at once; each sends one JSON
// command per line and gets one JSON answer per line, in order (World::execute).
//
// Thread-safety: the server runs its own threads (one accepting, one per client); construct and
// destroy it from one thread. Not copyable.

namespace platform::sim {

class ControlServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ControlServer {
 public:
  // Listens at path before returning (a socket file already there is replaced). Throws
  // ControlServerError when the socket cannot be made, with the reason.
  ControlServer(World& world, std::string path);
  // Closes the socket and every connection, waits for the server's threads and removes the
  // socket file.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // For the program's end: starts no more commands and returns once every command being executed
  // has sent its answer, or after limitSeconds of real time (a client that stopped reading can
  // hold an answer forever). Commands that arrive later go unanswered and leave the world as is.
  void finishAnswers(double limitSeconds);

  // Longest command line accepted; a longer one is answered with an error and skipped.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024 * 1024;

 private:
  void acceptLoop();
  // Runs on its own detached thread (a finished one is never left unjoined) and removes its
  // descriptor from clients_ as its last step.
  void serve(int fd);

  World& world_;
  std::string path_;
  int listenFd_ = -1;
  int stopRead_ = -1;  // readable once the server stops
  int stopWrite_ = -1;
  std::mutex mutex_;  // guards clients_, stopping_ and answering_
  std::condition_variable clientsGone_;
  std::condition_variable answered_;
  std::set<int> clients_;  // descriptors of the connections being served
  bool stopping_ = false;  // no command is started once set
  int answering_ = 0;      // commands being executed or answered
  std::thread acceptThread_;
};

}  // namespace platform::sim

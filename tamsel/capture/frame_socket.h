#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "tamsel/capture/pictav_failure.h"

// The connection to the host's frame socket, a Unix stream socket the host listens on: a plain
// sequence of records, each a 4-byte little-endian length followed by that many bytes of one
// JPEG image, with nothing before, between or after them.
//
// Thread-safety: one thread writes; interrupt() may be called from any thread at any time. Not
// copyable.

namespace tamsel {

// Connects to the socket at the path (at most 103 UTF-8 bytes). Returns the connected
// descriptor, left in blocking mode; or the failure: "socket_path_too_long",
// "socket_unavailable", or "socket_connect_failed" with the system's reason (the descriptor is
// closed then).
PictavResult<int> connectFrameSocket(const std::string& path);

class FrameSocket {
 public:
  enum class Outcome {
    written,      // the whole record is out
    failed,       // the connection refused bytes (closed by the host, say)
    interrupted,  // interrupt() was called before the record was out
  };

  // Takes the connected descriptor, which stays open until the process ends.
  explicit FrameSocket(int descriptor);
  ~FrameSocket();
  FrameSocket(const FrameSocket&) = delete;
  FrameSocket& operator=(const FrameSocket&) = delete;

  // Writes one record of the bytes. Waits while the host does not read, continues short
  // writes until every byte is out, and never raises a signal for a closed peer. A record cut
  // short (failed or interrupted) is not repaired. REQUIRES: fewer than 2^32 bytes.
  Outcome writeRecord(std::span<const std::uint8_t> bytes);

  // Makes the write in progress, and every later one, end at once as interrupted: a host that
  // stops reading cannot hold up whoever must report a failure.
  void interrupt();

 private:
  Outcome writeAll(std::span<const std::uint8_t> bytes);

  const int descriptor_;
  std::atomic<bool> interrupted_{false};
  int wakeRead_ = -1;  // readable once interrupted
  int wakeWrite_ = -1;
};

}  // namespace tamsel

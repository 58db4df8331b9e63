#pragma once

#include <string_view>

#include "common/line_framer.h"

// The standard-input reader: cuts the bytes into request lines of at most 262144 bytes and hands
// each to process(). A longer line is answered once with "Frame exceeds 256 KiB" and skipped up
// to its newline; an empty line is ignored.
//
// Thread-safety: one owner (the reader thread) feeds it.

namespace drevon {

class Service;

class RequestReader {
 public:
  explicit RequestReader(Service& service);
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // The next bytes of the input; complete lines are processed before this returns.
  void feed(std::string_view bytes);
  // End of input: a last line without a newline is still a request.
  void finish();

  // Reads fd until end of input (or a read error), then starts shutdown. Blocks throughout.
  void run(int fd);

 private:
  Service& service_;
  common::LineFramer framer_;
};

}  // namespace drevon

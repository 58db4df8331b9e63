#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts a byte stream into newline-ended lines with a bound on a line's length. Not thread-safe:
// one owner feeds it.

namespace common {

class LineFramer {
 public:
  struct Handlers {
    // A complete line without its newline; never called for an empty line.
    std::function<void(std::string_view line)> line;
    // A line grew past maxLineBytes before its newline: called once for that line, whose bytes
    // are dropped up to and including its newline.
    std::function<void()> overflow;
  };

  LineFramer(std::size_t maxLineBytes, Handlers handlers);

  // Feeds the next bytes; handlers run synchronously, in order.
  void feed(std::string_view bytes);
  // End of input: a last line without a newline is delivered unless it overflowed.
  void finish();

 private:
  std::size_t maxLineBytes_;
  Handlers handlers_;
  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace common

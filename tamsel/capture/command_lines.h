#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_framer.h"

// The line framing of Tamsel's standard-input command listeners (watch mode, the activation
// shield, the Escape monitor): bytes are buffered without a bound and cut at each line feed;
// a line that is not valid UTF-8 is dropped without a word, the rest is trimmed of Unicode
// white space at both ends, and what is left empty is skipped. Each listener keeps its own
// vocabulary and its own end-of-input behaviour.

namespace tamsel {

// The framing alone. Not thread-safe: one owner feeds it.
class CommandLineFramer {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  explicit CommandLineFramer(LineHandler onLine);
  CommandLineFramer(const CommandLineFramer&) = delete;
  CommandLineFramer& operator=(const CommandLineFramer&) = delete;

  // Appends the chunk and hands every complete line in it to onLine, in order, before it
  // returns. Bytes after the last line feed wait for the next chunk.
  void consume(std::string_view chunk);

 private:
  common::LineFramer lines_;
};

// The line cut at each space (U+0020 only) into at most splits + 1 fields, empty fields dropped
// and not counted; once splits fields are taken, everything after the space that ended the last
// of them is one more field, verbatim (it may begin with and hold spaces).
std::vector<std::string> splitCommandFields(std::string_view line, std::size_t splits);

// Reads fd on a thread of its own until end of input (or a read error, which ends the input
// too), framing the bytes as above: onLine runs on that thread for each line, one at a time and
// in order, then onEndOfInput once (when given). Bytes after the last line feed are never
// handled. Returns at once; the thread is never joined and leaves fd open. Whatever the handlers
// use must outlive the thread, or be held weakly by them.
void readCommandLines(int fd, CommandLineFramer::LineHandler onLine,
                      std::function<void()> onEndOfInput = {});

}  // namespace tamsel

#include "common/line_framer.h"

#include <utility>

namespace common {

LineFramer::LineFramer(std::size_t maxLineBytes, Handlers handlers)
    : maxLineBytes_(maxLineBytes), handlers_(std::move(handlers)) {}

void LineFramer::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const bool complete = newline != std::string_view::npos;
    const std::string_view part = bytes.substr(0, complete ? newline : bytes.size());
    bytes.remove_prefix(complete ? newline + 1 : bytes.size());

    if (discarding_) {
      discarding_ = !complete;
      continue;
    }
    if (part.size() > maxLineBytes_ - buffer_.size()) {
      buffer_.clear();
      discarding_ = !complete;
      if (handlers_.overflow) handlers_.overflow();
      continue;
    }
    if (complete && buffer_.empty()) {
      if (!part.empty() && handlers_.line) handlers_.line(part);
      continue;
    }
    buffer_.append(part);
    if (!complete) continue;
    // The line leaves the buffer before the handler runs, and its storage comes back after.
    std::string line;
    line.swap(buffer_);
    if (handlers_.line) handlers_.line(line);
    line.clear();
    if (buffer_.empty()) buffer_.swap(line);
  }
}

void LineFramer::finish() {
  std::string line;
  line.swap(buffer_);
  const bool deliver = !discarding_ && !line.empty();
  discarding_ = false;
  if (deliver && handlers_.line) handlers_.line(line);
}

}  // namespace common

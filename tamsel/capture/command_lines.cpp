#include "tamsel/capture/command_lines.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "common/text.h"

namespace tamsel {

CommandLineFramer::CommandLineFramer(LineHandler onLine)
    : lines_(std::numeric_limits<std::size_t>::max(),
             {.line =
                  [onLine = std::move(onLine)](std::string_view line) {
                    if (!common::isValidUtf8(line)) return;
                    const std::string trimmed = common::trimmedWhiteSpace(line);
                    if (!trimmed.empty()) onLine(trimmed);
                  },
              .overflow = {}}) {}

void CommandLineFramer::consume(std::string_view chunk) { lines_.feed(chunk); }

void readCommandLines(int fd, CommandLineFramer::LineHandler onLine,
                      std::function<void()> onEndOfInput) {
  auto framer = std::make_unique<CommandLineFramer>(std::move(onLine));
  std::thread([fd, framer = std::move(framer), onEndOfInput = std::move(onEndOfInput)] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      framer->consume(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (onEndOfInput) onEndOfInput();
  }).detach();
}

}  // namespace tamsel

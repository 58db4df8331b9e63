#include "tamsel/capture/command_lines.h"

#include <limits>
#include <memory>
#include <utility>

#include "common/text.h"
#include "tamsel/capture/input_chunks.h"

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
  auto framer = std::make_shared<CommandLineFramer>(std::move(onLine));
  readInputChunks(
      fd, [framer](std::string_view chunk) { framer->consume(chunk); }, std::move(onEndOfInput));
}

std::vector<std::string> splitCommandFields(std::string_view line, std::size_t splits) {
  std::vector<std::string> found;
  while (found.size() < splits) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    if (!field.empty()) found.emplace_back(field);
    if (space == std::string_view::npos) return found;
    line.remove_prefix(space + 1);
  }
  if (!line.empty()) found.emplace_back(line);
  return found;
}

}  // namespace tamsel

#include "tamsel/capture/guide_close_reader.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/text.h"

namespace tamsel {

struct GuideCloseReader::Shared {
  std::function<void()> onClose;
  int fd;
  platform::Queue* deliveryQueue;
};

namespace {

// White space and line ends, as the guide trims a chunk.
bool isCloseCommand(std::string_view chunk) {
  return common::isValidUtf8(chunk) && common::trimmedWhiteSpace(chunk) == "close";
}

}  // namespace

GuideCloseReader::GuideCloseReader(std::function<void()> onClose, int fd,
                                   platform::Queue* deliveryQueue)
    : shared_(std::make_shared<Shared>(
          Shared{std::move(onClose), fd,
                 deliveryQueue != nullptr ? deliveryQueue : &platform::mainQueue()})) {}

void GuideCloseReader::start() {
  std::thread([shared = shared_] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(shared->fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (isCloseCommand(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        shared->deliveryQueue->async(shared->onClose);
      }
    }
  }).detach();
}

}  // namespace tamsel

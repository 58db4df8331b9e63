#include "tamsel/capture/guide_close_reader.h"

#include <string_view>

#include "common/text.h"
#include "tamsel/capture/input_chunks.h"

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
  readInputChunks(shared_->fd, [shared = shared_](std::string_view chunk) {
    if (isCloseCommand(chunk)) shared->deliveryQueue->async(shared->onClose);
  });
}

}  // namespace tamsel

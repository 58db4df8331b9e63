#include "tamsel/capture/input_chunks.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/detached_thread.h"

namespace tamsel {

void readInputChunks(int fd, std::function<void(std::string_view chunk)> onChunk,
                     std::function<void()> onEnd) {
  common::startDetachedThread([fd, onChunk = std::move(onChunk), onEnd = std::move(onEnd)] {
    // On the heap: a thread's stack may be no larger than the stack limit, 64 KiB or less.
    std::vector<char> buffer(65536);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onChunk(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (onEnd) onEnd();
  });
}

}  // namespace tamsel

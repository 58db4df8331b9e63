#include "tamsel/capture/input_chunks.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/detached_thread.h"

namespace tamsel {

void readInputChunks(int fd, std::function<void(std::string_view chunk)> onChunk,
                     std::function<void()> onEnd) {
  common::startDetachedThread([fd, onChunk = std::move(onChunk), onEnd = std::move(onEnd)] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onChunk(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (onEnd) onEnd();
  });
}

}  // namespace tamsel

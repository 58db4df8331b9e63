#include "drevon/service/request_reader.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "drevon/core/failure.h"
#include "drevon/service/request_processing.h"
#include "drevon/service/service.h"

namespace drevon {

RequestReader::RequestReader(Service& service)
    : service_(service),
      framer_(Service::kMaxLineBytes,
              {.line = [&service](std::string_view line) { process(service, line); },
               .overflow =
                   [&service] {
                     service.output.replyFailure(
                         "invalid", "status", Failure{"invalid-request", "Frame exceeds 256 KiB"});
                   }}) {}

void RequestReader::feed(std::string_view bytes) { framer_.feed(bytes); }

void RequestReader::finish() { framer_.finish(); }

void RequestReader::run(int fd) {
  // On the heap: a thread's stack may be no larger than the stack limit, 64 KiB or less.
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
  finish();
  service_.shutdown();
}

}  // namespace drevon

// Arbitrary bytes as drevon's standard input: the reader cuts them into lines, process() checks
// them, and the accepted requests run on the operation queue as they would in the program. The
// replies go to /dev/null; the sanitizers and the process's survival are the checks.

#include <fcntl.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "drevon/service/request_reader.h"
#include "drevon/service/service.h"
#include "platform/platform.h"
#include "platform/run_loop.h"

namespace {

std::shared_ptr<drevon::Service>* service = nullptr;

// Runs the main loop (permission prompts wait on it) until every request queued so far ran.
void drainQueuedWork() {
  std::atomic<bool> done{false};
  (*service)->work.async([&done] {
    done = true;
    platform::RunLoop::main().perform([] { platform::RunLoop::main().stop(); });
  });
  while (!done) platform::RunLoop::main().runFor(1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  unsetenv("SIMDESK_SCENARIO");  // the default scenario
  unsetenv("SIMDESK_CONTROL");
  platform::initialize();
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Kept for the life of the process, as main keeps it.
  service = new std::shared_ptr<drevon::Service>(
      drevon::Service::create(drevon::Service::Options{.outputFd = devNull}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    drevon::RequestReader reader(**service);
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    reader.finish();
  }
  drainQueuedWork();
  return 0;
}

// Arbitrary bytes as drevon's standard input: the reader cuts them into lines, process() checks
// them, and the accepted requests run on the operation queue as they would in the program. The
// replies go to /dev/null; the sanitizers and the process's survival are the checks. Each input
// ends its sessions and waits until nothing it started still runs, so that it leaves nothing to
// the next one and libFuzzer's leak check between inputs never meets a thread mid-allocation (a
// preview frame, say).

#include <fcntl.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "drevon/core/session.h"
#include "drevon/service/request_reader.h"
#include "drevon/service/service.h"
#include "drevon/service/session_table.h"
#include "platform/platform.h"
#include "platform/run_loop.h"
#include "platform/sim/runtime/work_in_flight.h"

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

// Stops every owner's sessions, as a "stop" for each would, and runs the main loop until the
// runtime has nothing left to run: the previews, scopes and clean-ups of those sessions and
// what their ends queued. Work that never ends shows as the input's time-out.
void endSessions() {
  std::set<std::string> owners;
  {
    std::lock_guard<std::mutex> lock((*service)->sessionsLock);
    for (const auto& [id, session] : (*service)->sessions) owners.insert(session->owner());
  }
  for (const std::string& owner : owners) drevon::stopThread(**service, owner, false);
  while (platform::sim::workInFlight() > 0) {
    if (platform::RunLoop::main().runFor(0.001) == platform::RunLoop::RunResult::finished) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // only other threads' work
    }
  }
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
  endSessions();
  return 0;
}

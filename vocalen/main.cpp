// Dictation: one command per process, answered with JSON lines on standard output.

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/memory_reserve.h"
#include "common/stoppable_write.h"
#include "common/text.h"
#include "platform/cancellation.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "platform/signal_source.h"
#include "vocalen/command_line.h"
#include "vocalen/helper_error.h"
#include "vocalen/last_resort.h"
#include "vocalen/output.h"
#include "vocalen/parent_monitor.h"
#include "vocalen/work.h"

int main(int argc, char** argv) {
  common::prepareAllocatorForLimits();
  // Before anything that could run out of memory.
  vocalen::installLastResort();
  // Before any thread starts, so that every thread the program starts inherits the mask it sets.
  common::StoppableWrite::prepareProcess();
  // A write past the file-size limit then fails with EFBIG, as on a full disk, instead of ending
  // the process with the file half written.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    platform::initialize();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "vocalen: %s\n", error.what());
    vocalen::Output::fail("unavailable", error.what());
  }
  // A host that stopped reading makes a write fail rather than kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  vocalen::commandOptions();  // built here, before any other thread reads it

  // Lives, like every value below, until the process ends.
  auto* parentMonitor = new vocalen::ParentProcessMonitor;
  parentMonitor->start();

  // The arguments as text: bytes that are not UTF-8 are repaired, so that a message echoing
  // them can always be written.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(common::repairedUtf8(argv[i]));

  vocalen::Invocation* invocation = nullptr;
  try {
    invocation = new vocalen::Invocation(vocalen::parseCommandLine(arguments));
  } catch (const vocalen::HelperError& error) {
    vocalen::Output::fail(error.code, error.message);
  }
  std::int64_t timeoutMilliseconds = 60000;
  if (auto timeout = invocation->options.find("--timeout-ms");
      timeout != invocation->options.end()) {
    const std::optional<std::int64_t> value = vocalen::parseDecimalInt64(timeout->second);
    if (!value || *value < 1) {
      vocalen::Output::fail("badInput", "--timeout-ms must be a positive integer.");
    }
    timeoutMilliseconds = *value;
  }

  // Made before the work starts, so that what the loop needs to run at all is never what the
  // work, short of descriptors, took last.
  platform::RunLoop& mainLoop = platform::RunLoop::main();
  const platform::CancellationToken work;
  platform::globalQueue().async([invocation, work] { vocalen::runWork(*invocation, work); });

  platform::Queue& handlers = platform::globalQueue(platform::QualityOfService::standard);
  if (invocation->command == "transcribe") {
    handlers.after(static_cast<double>(timeoutMilliseconds) / 1000.0, [work, timeoutMilliseconds] {
      work.cancel();
      vocalen::Output::fail("timeout", "Transcription took longer than " +
                                           std::to_string(timeoutMilliseconds) + " ms.");
    });
  }

  // SIGTERM stays blocked rather than ignored: an ignored signal would never reach its source.
  auto* terminationSource = new platform::SignalSource(SIGTERM, handlers, [work, &handlers] {
    work.cancel();
    handlers.after(2, [] { vocalen::Output::fail("cancelled", "The request was cancelled."); });
  });
  terminationSource->resume();

  mainLoop.run();
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform/platform.h"

#include "common/json.h"
#include "platform/sim/appkit/panel_state.h"
#include "platform/sim/input/app_paste.h"
#include "platform/sim/pasteboard/pasteboard_consumer.h"
#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/runtime/runtime_init.h"
#include "platform/sim/runtime/thread_stacks.h"
#include "platform/sim/world/control_server.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

// How long the end of the program waits for answers on their way to control clients.
constexpr double kAnswerGraceSeconds = 2;

[[noreturn]] void failStartup(const std::string& message) {
  std::fprintf(stderr, "simdesk: %s\n", message.c_str());
  std::exit(70);
}

// The control socket, once initialize() made it; serves until the process ends.
sim::ControlServer*& controlServer() {
  static sim::ControlServer* server = nullptr;
  return server;
}

// The program may end because of a command (a user's click whose action ends it, an advance that
// lets its last work finish): that command's answer is still sent, as a desktop outside the
// program would send it. First every command waiting for the main thread to come back stops
// waiting, then the answers on their way go out.
void finishAnswers() {
  sim::releaseMainThreadWaits();
  if (sim::ControlServer* server = controlServer()) server->finishAnswers(kAnswerGraceSeconds);
}

// The file's bytes; none when it cannot be opened or read. Read with read(2) rather than through
// a stream, which would swallow a std::bad_alloc and pass a truncated text on as the whole.
std::optional<std::string> readScenarioFile(const std::string& path) {
  // Not moved clear of the standard streams: it is closed before the program's own code goes on,
  // and under a small descriptor limit there may be none free from the desktop's floor.
  const sim::OwnedDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) return std::nullopt;
  // Room for the whole file and a byte more, to see its end at once: a program started with
  // little memory to spare has none for more.
  std::string text(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(2 * text.size());
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

// Memory ran out: the line is made without allocating, as there is none left to make it with.
// Nor does the program end through exit(): its static destructors allocate (a JSON value's
// destructor takes a stack for its children), and one that found no memory would end the process
// from std::terminate. Nothing has been written to standard output yet to be flushed.
[[noreturn]] void failStartupOutOfMemory(const std::string& path) {
  std::fprintf(stderr, "simdesk: scenario %s cannot be loaded: out of memory\n", path.c_str());
  ::_exit(70);
}

// Never inlined: a test makes memory run out within it by its name.
[[gnu::noinline]] void loadScenario(const std::string& path) {
  try {
    const std::optional<std::string> text = readScenarioFile(path);
    if (!text) failStartup("cannot read scenario " + path);
    // The depth-guarded parser: reading a scenario walks it recursively.
    std::optional<sim::Json> scenario = common::parseJsonValueOrThrowBadAlloc(*text);
    if (!scenario) {
      try {
        [[maybe_unused]] const sim::Json parsed = sim::Json::parse(*text);
      } catch (const sim::Json::parse_error& error) {
        failStartup("scenario " + path + " is not JSON: " + error.what());
      }
      failStartup("scenario " + path + " nests deeper than " +
                  std::to_string(common::kMaxJsonDepth) + " levels");
    }
    try {
      sim::World::shared().load(*scenario);
    } catch (const sim::ScenarioError& error) {
      failStartup("scenario " + path + ": " + error.what());
    }
  } catch (const std::bad_alloc&) {
    failStartupOutOfMemory(path);
  }
}

// A count of entries: decimal digits only, from 1.
std::size_t recordLimit(const std::string& text) {
  std::size_t entries = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), entries);
  if (error != std::errc() || end != text.data() + text.size() || entries == 0) {
    failStartup("SIMDESK_RECORD_LIMIT must be a whole number of entries from 1, not \"" + text +
                "\"");
  }
  return entries;
}

}  // namespace

void initialize() {
  // Before the first thread: none may get a stack sized by a host's stack limit.
  sim::keepThreadStacksAsThePlatformGives();
  sim::initializeRuntime();
  // Held before the program's first timer, so that none comes due before a test's first advance.
  const char* clocks = std::getenv("SIMDESK_CLOCKS");
  if (clocks && *clocks) {
    if (std::string(clocks) != "held") failStartup("SIMDESK_CLOCKS must be \"held\"");
    sim::holdClocks(true);
  }
  const char* scenario = std::getenv("SIMDESK_SCENARIO");
  if (scenario && *scenario) loadScenario(scenario);
  sim::World::shared();  // made here, on the main thread, when no scenario was given
  // Threads of other processes on a real desktop: the program's own shortage never reaches them.
  sim::appPasteQueue();
  sim::pasteboardProviderQueue();
  const char* record = std::getenv("SIMDESK_RECORD");
  if (record && *record) {
    const int fd = sim::ownDescriptor(
        ::open(record, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    if (fd < 0) failStartup(std::string("cannot write the record to ") + record);
    sim::World::shared().mirrorRecord(fd, record);  // open until the process ends
  }
  const char* limit = std::getenv("SIMDESK_RECORD_LIMIT");
  if (limit && *limit) sim::World::shared().limitRecord(recordLimit(limit));
  const char* control = std::getenv("SIMDESK_CONTROL");
  if (control && *control) {
    try {
      controlServer() = new sim::ControlServer(sim::World::shared(), control);  // never destroyed
      std::atexit(finishAnswers);
    } catch (const sim::ControlServerError& error) {
      failStartup(error.what());
    }
  }
}

void exitImmediately(int status) {
  finishAnswers();
  ::_exit(status);
}

}  // namespace platform

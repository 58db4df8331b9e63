#include "vocalen/output.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/write_all.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace vocalen::Output {

namespace {

std::mutex& lock() {
  static std::mutex* const mutex = new std::mutex;  // never destroyed: held until the exit
  return *mutex;
}

// How a final line ends the process: written whole, or abandoned once its grace ran out.
enum class Ending { open, written, abandoned };

std::atomic<Ending>& ending() {
  static std::atomic<Ending>* const state = new std::atomic<Ending>(Ending::open);
  return *state;
}

// REQUIRES: lock() held.
void write(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kVocalenStyle);
  if (!text) return;
  text->push_back('\n');
  // Nothing to do about a failed write but stop: the line has nowhere else to go.
  static_cast<void>(common::writeAll(STDOUT_FILENO, *text));
}

}  // namespace

void emit(const common::Json& line) {
  std::lock_guard guard(lock());
  if (ending() == Ending::open) write(line);
}

void finish(const common::Json& line) {
  // A host that stopped reading holds up a progress line, or this line itself: past the grace,
  // the run ends as a failure without its line, as it would had the line been lost.
  platform::globalQueue(platform::QualityOfService::userInteractive)
      .after(kFinalLineGraceSeconds, [] {
        if (ending().exchange(Ending::abandoned) != Ending::written) platform::exitImmediately(1);
      });
  lock().lock();  // kept until the process is gone
  if (ending() == Ending::abandoned) platform::exitImmediately(1);
  write(line);
  // Abandoned meanwhile: the grace ran out while the line was on its way.
  Ending expected = Ending::open;
  if (!ending().compare_exchange_strong(expected, Ending::written)) platform::exitImmediately(1);
  const auto type = line.find("type");
  const bool error = type != line.end() && type->is_string() && *type == "error";
  // Not exit(): the parent monitor may end the process from another thread at the same moment.
  platform::exitImmediately(error ? 1 : 0);
}

void fail(const std::string& code, const std::string& message) {
  finish(common::Json{{"type", "error"}, {"code", code}, {"message", message}});
}

}  // namespace vocalen::Output

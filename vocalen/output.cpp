#include "vocalen/output.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/stoppable_write.h"
#include "common/write_all.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace vocalen::Output {

namespace {

std::mutex& lock() {
  static std::mutex* const mutex = new std::mutex;  // never destroyed: held until the exit
  return *mutex;
}

// The final line's write, which the grace can make give up; only the writer knows how it ended.
common::StoppableWrite& finalWrite() {
  static common::StoppableWrite* const write = new common::StoppableWrite;
  return *write;
}

// Set once the grace ran out before the final line's write began: the process is ending.
std::atomic<bool>& abandoned() {
  static std::atomic<bool>* const flag = new std::atomic<bool>(false);
  return *flag;
}

std::optional<std::string> serialised(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kVocalenStyle);
  if (text) text->push_back('\n');
  return text;
}

}  // namespace

void emit(const common::Json& line) {
  const std::optional<std::string> text = serialised(line);
  std::lock_guard guard(lock());
  // Nothing to do about a failed write but stop: the line has nowhere else to go.
  if (text && !abandoned()) static_cast<void>(common::writeAll(STDOUT_FILENO, *text));
}

void finish(const common::Json& line) {
  // A host that stopped reading holds up a progress line, or this line itself. Before the line's
  // write begins, the grace ends the run as a failure without it; once it has begun, the grace
  // makes it give up and the writer, which alone knows whether the line went out whole, decides.
  platform::globalQueue(platform::QualityOfService::userInteractive)
      .after(kFinalLineGraceSeconds, [] {
        if (finalWrite().stop()) return;
        abandoned() = true;
        platform::exitImmediately(1);
      });
  const std::optional<std::string> text = serialised(line);
  const auto type = line.find("type");
  const bool error = type != line.end() && type->is_string() && *type == "error";
  lock().lock();  // kept until the process is gone
  const bool whole = finalWrite().write(STDOUT_FILENO, text.value_or("")) ==
                     common::StoppableWrite::Outcome::whole;
  // Not exit(): the parent monitor may end the process from another thread at the same moment.
  platform::exitImmediately(whole && !error ? 0 : 1);
}

void fail(const std::string& code, const std::string& message) {
  finish(common::Json{{"type", "error"}, {"code", code}, {"message", message}});
}

}  // namespace vocalen::Output

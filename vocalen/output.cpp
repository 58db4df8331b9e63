#include "vocalen/output.h"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/write_all.h"

namespace vocalen::Output {

namespace {

std::mutex& lock() {
  static std::mutex* const mutex = new std::mutex;  // never destroyed: held until the exit
  return *mutex;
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
  write(line);
}

void finish(const common::Json& line) {
  lock().lock();  // kept until the process is gone
  write(line);
  const auto type = line.find("type");
  const bool error = type != line.end() && type->is_string() && *type == "error";
  // _exit: the parent monitor may end the process from another thread at the same moment, and
  // two exit() calls racing through the exit handlers is undefined.
  ::_exit(error ? 1 : 0);
}

void fail(const std::string& code, const std::string& message) {
  finish(common::Json{{"type", "error"}, {"code", code}, {"message", message}});
}

}  // namespace vocalen::Output

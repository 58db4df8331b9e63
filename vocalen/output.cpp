#include "vocalen/output.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
  std::string_view bytes(*text);
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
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

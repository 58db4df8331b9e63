#include "vocalen/output.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/stoppable_write.h"
#include "common/write_all.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace vocalen::Output {

namespace {

// Made before main, as is all that the line for memory running out needs: never destroyed, held
// until the exit.
constinit std::mutex finalLock;

// The final line's write, which the grace can make give up; only the writer knows how it ended.
constinit common::StoppableWrite finalWrite;

// Set once the grace ran out before the final line's write began: the process is ending.
constinit std::atomic<bool> abandoned{false};

// As the writer writes it: keys sorted, "/" plain.
constexpr std::string_view kOutOfMemoryLine =
    "{\"code\":\"unavailable\",\"message\":\"Memory ran out before the request could finish.\","
    "\"type\":\"error\"}\n";

// The real time between two looks at the platform clock, which an advance may have moved.
constexpr int kSliceMilliseconds = 10;

std::optional<std::string> serialised(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kVocalenStyle);
  if (text) text->push_back('\n');
  return text;
}

// Not exit(): the parent monitor may end the process from another thread at the same moment.
// The platform's exit, which may want memory of its own, gives way to the bare one without it.
[[noreturn]] void endProcess(int status) noexcept {
  try {
    platform::exitImmediately(status);
  } catch (...) {
  }
  ::_exit(status);
}

bool before(std::uint64_t deadline) noexcept { return platform::uptimeNanoseconds() < deadline; }

bool lockBefore(std::uint64_t deadline) noexcept {
  while (!finalLock.try_lock()) {
    if (!before(deadline)) return false;
    const timespec slice{0, kSliceMilliseconds * 1'000'000L};
    ::nanosleep(&slice, nullptr);
  }
  return true;
}

// The line is shorter than a pipe takes at once: one write, once the descriptor takes more,
// puts it there whole. A host that takes nothing before the deadline gets nothing.
void writeBefore(std::string_view bytes, std::uint64_t deadline) noexcept {
  while (!bytes.empty() && before(deadline)) {
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    const int ready = ::poll(&output, 1, kSliceMilliseconds);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno != EINTR && errno != EAGAIN) return;
    if (written > 0) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void emit(const common::Json& line) {
  const std::optional<std::string> text = serialised(line);
  std::lock_guard guard(finalLock);
  // Nothing to do about a failed write but stop: the line has nowhere else to go.
  if (text && !abandoned) static_cast<void>(common::writeAll(STDOUT_FILENO, *text));
}

void finish(const common::Json& line) {
  std::optional<std::string> text;
  bool error = false;
  try {
    text = serialised(line);
    const auto type = line.find("type");
    error = type != line.end() && type->is_string() && *type == "error";
    // A host that stopped reading holds up a progress line, or this line itself. Before the
    // line's write begins, the grace ends the run as a failure without it; once it has begun, the
    // grace makes it give up and the writer, which alone knows whether the line went out whole,
    // decides.
    platform::globalQueue(platform::QualityOfService::userInteractive)
        .after(kFinalLineGraceSeconds, [] {
          if (finalWrite.stop()) return;
          abandoned = true;
          endProcess(1);
        });
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  // Nothing is allocated once the lock is held: a failure there would leave the line for memory
  // running out waiting on this thread's own lock, and the host without a line.
  const std::string_view bytes = text ? std::string_view(*text) : std::string_view();
  finalLock.lock();  // kept until the process is gone
  const bool whole =
      finalWrite.write(STDOUT_FILENO, bytes) == common::StoppableWrite::Outcome::whole;
  endProcess(whole && !error ? 0 : 1);
}

void fail(const std::string& code, const std::string& message) {
  std::optional<common::Json> line;
  try {
    line = common::Json{{"type", "error"}, {"code", code}, {"message", message}};
  } catch (const std::bad_alloc&) {
    failOutOfMemory();
  }
  finish(*line);
}

void failOutOfMemory() noexcept {
  const std::uint64_t deadline = platform::uptimeDeadlineAfter(kFinalLineGraceSeconds);
  if (!lockBefore(deadline)) endProcess(1);  // the final line that holds it ends the run
  if (!abandoned) writeBefore(kOutOfMemoryLine, deadline);
  endProcess(1);
}

}  // namespace vocalen::Output

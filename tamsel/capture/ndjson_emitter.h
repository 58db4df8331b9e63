#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/stoppable_write.h"
#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/pictav_permission.h"

// Tamsel's one writer of standard output and standard error: one compact JSON object per line
// (keys in insertion order, "/" escaped). An event that cannot be encoded is replaced by the
// diagnostic line "[tamsel] Could not encode helper protocol event." on standard error.
//
// The emitter is also the one way the process ends once a mode runs, from whichever thread ends
// it. An ending never waits without bound for a writer held up by a reader that stopped reading.
//
// Thread-safety: every method may be called from any thread. One lock covers both streams, so
// no two lines are ever written at once; encoding runs outside it. Not copyable.

namespace tamsel {

using common::Json;

class NDJSONEmitter {
 public:
  // Writes to the given descriptors (the process's own by default). A write to standard output
  // that fails with anything but an interruption ends the process with status 1 as end() does,
  // so no half line is ever followed by more output; a closed pipe ends it by SIGPIPE first.
  explicit NDJSONEmitter(int outputFd = 1, int diagnosticFd = 2);
  NDJSONEmitter(const NDJSONEmitter&) = delete;
  NDJSONEmitter& operator=(const NDJSONEmitter&) = delete;

  // Writes the event as one line. An event that is not an object, or holds a non-finite number
  // or text that is not UTF-8, is not written; the diagnostic is written instead.
  void emit(const Json& event);

  // Ends the process with the status at once (platform::exitImmediately), without exit handlers
  // or static destructors running under the threads that still run, and without waiting for a
  // line another thread is writing: no line begins after it.
  [[noreturn]] void end(int status);

  // Ends the process with the status after writing the event as emit() writes it (the diagnostic
  // instead when it cannot be encoded), under the lock, which is never released, so it is the
  // last line and no line of another thread is cut or follows. When the lock is still held up
  // after kLastLineGraceSeconds, the process ends with the status without the line; when the
  // line's write is, it gives up and ends the process with status 1, as a failed write does,
  // unless the line is already whole: the write alone decides, so a line that reached the reader
  // whole always carries the status.
  [[noreturn]] void end(int status, const Json& lastEvent);

  static constexpr double kLastLineGraceSeconds = 2;

  // The events the typed writers below write, for a last line.
  static Json errorEvent(const PictavFailure& failure, const std::string& capturedAt,
                         const std::optional<std::string>& id = std::nullopt,
                         const std::optional<std::string>& requestId = std::nullopt);
  static Json permissionGuideEvent(const std::string& state);

  void emitReady();
  void emitTriggered(const std::string& id, const std::string& capturedAt);
  // Each source value is left out when absent or empty.
  void emitCaptured(const std::string& id, const std::string& capturedAt, const std::string& path,
                    const std::string& name, const std::optional<std::string>& sourceAppName,
                    const std::optional<std::string>& sourceBundleIdentifier,
                    const std::optional<std::string>& sourceAppIconDataURL,
                    const std::optional<std::string>& sourceWindowTitle);
  // "id" and "requestId" are left out only when absent; an empty text is written.
  void emitError(const PictavFailure& failure, const std::string& capturedAt,
                 const std::optional<std::string>& id = std::nullopt,
                 const std::optional<std::string>& requestId = std::nullopt);
  // REQUIRES: windows is an array of objects.
  void emitWindows(const std::string& requestId, const Json& windows);
  void emitEscape(const std::string& capturedAt);
  void emitPhysicalInput(const std::string& kind, std::optional<std::int32_t> pid,
                         std::optional<std::uint32_t> windowID, std::uint32_t eventType,
                         std::int64_t sourceProcessID, std::int64_t sourceStateID,
                         bool sourceTagged, std::optional<bool> modifierKey,
                         const std::string& capturedAt);
  void emitEscapeMonitorState(bool armed, const std::string& capturedAt);
  void emitPermissionGuide(const std::string& state);
  void emitPermissions(const PictavPermissionState& state);

 private:
  // The event's line with its line feed; nothing when it cannot be encoded.
  static std::optional<std::string> encoded(const Json& event);
  void writeDiagnostic(std::string_view message);
  // REQUIRES: lock_ held.
  void writeEvent(const std::optional<std::string>& line);
  void writeLine(int fd, const std::string& line, bool fatalOnFailure);

  std::mutex lock_;
  common::StoppableWrite lastLine_;
  // Set once the process is ending without a last line still to come.
  std::atomic<bool> ended_ = false;
  const int outputFd_;
  const int diagnosticFd_;
};

}  // namespace tamsel

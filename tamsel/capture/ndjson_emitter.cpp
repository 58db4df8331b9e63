#include "tamsel/capture/ndjson_emitter.h"

#include "common/stoppable_write.h"
#include "common/write_all.h"
#include "platform/platform.h"
#include "platform/queue.h"

namespace tamsel {

namespace {

constexpr std::string_view kEncodingFailure = "Could not encode helper protocol event.";

void putIfPresent(Json& event, const char* key, const std::optional<std::string>& value) {
  if (value) event[key] = *value;
}

void putIfNotEmpty(Json& event, const char* key, const std::optional<std::string>& value) {
  if (value && !value->empty()) event[key] = *value;
}

const char* grantText(bool granted) { return granted ? "granted" : "denied"; }

std::string diagnosticLine(std::string_view message) {
  std::string line = "[tamsel] ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace

NDJSONEmitter::NDJSONEmitter(int outputFd, int diagnosticFd)
    : outputFd_(outputFd), diagnosticFd_(diagnosticFd) {}

std::optional<std::string> NDJSONEmitter::encoded(const Json& event) {
  std::optional<std::string> text;
  if (event.is_object()) text = common::writeJson(event, common::kTamselStyle);
  if (text) *text += '\n';
  return text;
}

void NDJSONEmitter::emit(const Json& event) {
  const std::optional<std::string> line = encoded(event);
  std::lock_guard guard(lock_);
  writeEvent(line);
}

void NDJSONEmitter::end(int status) {
  ended_ = true;
  platform::exitImmediately(status);
}

void NDJSONEmitter::end(int status, const Json& lastEvent) {
  const std::optional<std::string> line = encoded(lastEvent);
  // A reader that stopped reading holds up whoever writes, this ending included. Before the last
  // line's write begins, the grace ends the process without it; once it has begun, the grace
  // makes it give up and the writer, which alone knows whether the line went out whole, decides.
  platform::globalQueue(platform::QualityOfService::userInteractive)
      .after(kLastLineGraceSeconds, [this, status] {
        if (!lastLine_.stop()) end(status);
      });
  lock_.lock();  // never released: the process ends holding it
  if (!ended_) {
    const int fd = line ? outputFd_ : diagnosticFd_;
    const auto outcome = lastLine_.write(fd, line ? *line : diagnosticLine(kEncodingFailure));
    // A cut line on standard output ends the process as any failed write to it does.
    if (line && outcome == common::StoppableWrite::Outcome::cut) platform::exitImmediately(1);
  }
  platform::exitImmediately(status);
}

void NDJSONEmitter::writeEvent(const std::optional<std::string>& line) {
  if (ended_) return;
  if (line) {
    writeLine(outputFd_, *line, true);
  } else {
    writeLine(diagnosticFd_, diagnosticLine(kEncodingFailure), false);
  }
}

void NDJSONEmitter::writeDiagnostic(std::string_view message) {
  const std::string line = diagnosticLine(message);
  std::lock_guard guard(lock_);
  if (!ended_) writeLine(diagnosticFd_, line, false);
}

void NDJSONEmitter::writeLine(int fd, const std::string& line, bool fatalOnFailure) {
  // The lock is held: the process ends as end() ends it.
  if (common::writeAll(fd, line) != 0 && fatalOnFailure) platform::exitImmediately(1);
}

void NDJSONEmitter::emitReady() { emit(Json{{"type", "ready"}}); }

void NDJSONEmitter::emitTriggered(const std::string& id, const std::string& capturedAt) {
  emit(Json{{"type", "triggered"}, {"id", id}, {"capturedAt", capturedAt}});
}

void NDJSONEmitter::emitCaptured(const std::string& id, const std::string& capturedAt,
                                 const std::string& path, const std::string& name,
                                 const std::optional<std::string>& sourceAppName,
                                 const std::optional<std::string>& sourceBundleIdentifier,
                                 const std::optional<std::string>& sourceAppIconDataURL,
                                 const std::optional<std::string>& sourceWindowTitle) {
  Json event{
      {"type", "captured"}, {"id", id}, {"capturedAt", capturedAt}, {"path", path}, {"name", name}};
  putIfNotEmpty(event, "sourceAppName", sourceAppName);
  putIfNotEmpty(event, "sourceBundleIdentifier", sourceBundleIdentifier);
  putIfNotEmpty(event, "sourceAppIconDataUrl", sourceAppIconDataURL);
  putIfNotEmpty(event, "sourceWindowTitle", sourceWindowTitle);
  emit(event);
}

Json NDJSONEmitter::errorEvent(const PictavFailure& failure, const std::string& capturedAt,
                               const std::optional<std::string>& id,
                               const std::optional<std::string>& requestId) {
  Json event{{"type", "error"},
             {"code", failure.code},
             {"message", failure.message},
             {"capturedAt", capturedAt}};
  putIfPresent(event, "id", id);
  putIfPresent(event, "requestId", requestId);
  return event;
}

void NDJSONEmitter::emitError(const PictavFailure& failure, const std::string& capturedAt,
                              const std::optional<std::string>& id,
                              const std::optional<std::string>& requestId) {
  emit(errorEvent(failure, capturedAt, id, requestId));
}

void NDJSONEmitter::emitWindows(const std::string& requestId, const Json& windows) {
  emit(Json{{"type", "windows"}, {"requestId", requestId}, {"windows", windows}});
}

void NDJSONEmitter::emitEscape(const std::string& capturedAt) {
  emit(Json{{"type", "escape"}, {"capturedAt", capturedAt}});
}

void NDJSONEmitter::emitPhysicalInput(const std::string& kind, std::optional<std::int32_t> pid,
                                      std::optional<std::uint32_t> windowID,
                                      std::uint32_t eventType, std::int64_t sourceProcessID,
                                      std::int64_t sourceStateID, bool sourceTagged,
                                      std::optional<bool> modifierKey,
                                      const std::string& capturedAt) {
  Json event{{"type", "physical-input"},       {"kind", kind},
             {"eventType", eventType},         {"sourcePid", sourceProcessID},
             {"sourceStateId", sourceStateID}, {"sourceTagged", sourceTagged},
             {"capturedAt", capturedAt}};
  if (pid) event["pid"] = *pid;
  if (windowID) event["windowId"] = *windowID;
  if (modifierKey) event["modifierKey"] = *modifierKey;
  emit(event);
}

void NDJSONEmitter::emitEscapeMonitorState(bool armed, const std::string& capturedAt) {
  emit(Json{{"type", "escape-monitor-state"}, {"armed", armed}, {"capturedAt", capturedAt}});
}

Json NDJSONEmitter::permissionGuideEvent(const std::string& state) {
  return Json{{"type", "permission-guide"}, {"state", state}};
}

void NDJSONEmitter::emitPermissionGuide(const std::string& state) {
  emit(permissionGuideEvent(state));
}

void NDJSONEmitter::emitPermissions(const PictavPermissionState& state) {
  Json event{{"type", "permissions"}};
  if (state.accessibility) event["accessibility"] = grantText(*state.accessibility);
  if (state.inputMonitoring) event["inputMonitoring"] = grantText(*state.inputMonitoring);
  if (state.screenRecording) event["screenRecording"] = grantText(*state.screenRecording);
  emit(event);
}

}  // namespace tamsel

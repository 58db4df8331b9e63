#include "tamsel/capture/external_trigger_listener.h"

#include <optional>
#include <utility>
#include <vector>

#include "tamsel/capture/command_lines.h"
#include "tamsel/capture/decimal_integer.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

struct ExternalTriggerListener::State {
  NDJSONEmitter& emitter;
  TriggerHandler onTrigger;
  ListWindowsHandler onListWindows;
  CaptureWindowHandler onCaptureWindow;
  platform::Queue& deliveryQueue;

  void handle(const std::string& line);
  void emitInvalidRequest(const std::string& message, const std::optional<std::string>& id);
};

void ExternalTriggerListener::State::handle(const std::string& line) {
  // The third field is the rest of the line: whatever follows a window number spoils it.
  const std::vector<std::string> words = splitCommandFields(line, 2);
  const std::string keyword = words.empty() ? std::string() : words.front();
  if (keyword == "trigger" && words.size() == 1) {
    deliveryQueue.async(onTrigger);
    return;
  }
  if (keyword == "list-windows" && words.size() == 2) {
    deliveryQueue.async(
        [onListWindows = onListWindows, requestId = words[1]] { onListWindows(requestId); });
    return;
  }
  if (keyword == "capture-window" && words.size() == 3) {
    const std::optional<std::uint32_t> windowID = readDecimalInteger<std::uint32_t>(words[2]);
    if (!windowID) {
      emitInvalidRequest("capture-window requires a numeric window id.", words[1]);
      return;
    }
    deliveryQueue.async([onCaptureWindow = onCaptureWindow, requestId = words[1],
                         windowID = *windowID] { onCaptureWindow(requestId, windowID); });
    return;
  }
  emitInvalidRequest("Unknown Pictav helper request.", std::nullopt);
}

void ExternalTriggerListener::State::emitInvalidRequest(const std::string& message,
                                                        const std::optional<std::string>& id) {
  emitter.emitError(PictavFailure("invalid_request", message), pictavTimestamp(), id, std::nullopt);
}

ExternalTriggerListener::ExternalTriggerListener(NDJSONEmitter& emitter, bool emitsReady,
                                                 TriggerHandler onTrigger,
                                                 ListWindowsHandler onListWindows,
                                                 CaptureWindowHandler onCaptureWindow, int fd,
                                                 platform::Queue* deliveryQueue)
    : state_(std::make_shared<State>(
          State{emitter, std::move(onTrigger), std::move(onListWindows), std::move(onCaptureWindow),
                deliveryQueue != nullptr ? *deliveryQueue : platform::mainQueue()})),
      emitsReady_(emitsReady),
      fd_(fd) {}

void ExternalTriggerListener::start() {
  std::weak_ptr<State> weak = state_;
  readCommandLines(fd_, [weak](const std::string& line) {
    if (std::shared_ptr<State> state = weak.lock()) state->handle(line);
  });
  if (emitsReady_) state_->emitter.emitReady();
}

}  // namespace tamsel

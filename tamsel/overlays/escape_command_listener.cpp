#include "tamsel/overlays/escape_command_listener.h"

#include <string>
#include <utility>

#include "tamsel/capture/command_lines.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

struct EscapeCommandListener::State {
  NDJSONEmitter& emitter;
  ArmChangeHandler onArmChange;
  platform::Queue& deliveryQueue;

  void deliver(bool armed) {
    deliveryQueue.async([onArmChange = onArmChange, armed] { onArmChange(armed); });
  }

  void handle(const std::string& line) {
    if (line == "arm" || line == "disarm") {
      deliver(line == "arm");
      return;
    }
    emitter.emitError(PictavFailure("invalid_request", "Unknown Escape monitor request."),
                      pictavTimestamp());
  }
};

EscapeCommandListener::EscapeCommandListener(NDJSONEmitter& emitter, ArmChangeHandler onArmChange,
                                             int fd, platform::Queue* deliveryQueue)
    : state_(std::make_shared<State>(
          State{emitter, std::move(onArmChange),
                deliveryQueue != nullptr ? *deliveryQueue : platform::mainQueue()})),
      fd_(fd) {}

void EscapeCommandListener::start() {
  std::weak_ptr<State> weak = state_;
  readCommandLines(
      fd_,
      [weak](const std::string& line) {
        if (std::shared_ptr<State> state = weak.lock()) state->handle(line);
      },
      [weak] {
        if (std::shared_ptr<State> state = weak.lock()) state->deliver(false);
      });
}

}  // namespace tamsel

#pragma once

#include <functional>
#include <memory>

#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/overlays/activation_shield_controller.h"

// The activation shield's standard-input commands, one per line (framed by command_lines.h),
// fields separated by spaces:
//   engage <id> <x> <y> <width> <height> [label]  -> engage (the label is the rest of the line)
//   release <id>                                  -> release with "explicit"
//   release-all                                   -> releaseAll with "explicit"
//   quit                                          -> releaseAll with "quit", then onQuit
// A valid command runs on the main queue, in the order of the lines; a malformed one is answered
// at once, from the reading thread, with an "error" event of code "invalid_request", except an
// engage whose rectangle has no finite frame on screen: the main queue answers that one, since
// only the main thread reads the screens. End of input releases every shield with
// "host-disconnected" and stops the reading; the process goes on.
//
// Thread-safety: construct and start() on the main thread, start() once. Reading runs on a
// thread of its own, which holds the listener's state weakly. Not copyable.

namespace tamsel {

class ShieldCommandListener {
 public:
  // Reads fd (standard input by default). onQuit runs on the main thread after a "quit" released
  // the shields; by default the emitter ends the process with status 0. The emitter and the
  // controller must outlive the reading.
  ShieldCommandListener(NDJSONEmitter& emitter, ActivationShieldController& controller, int fd = 0,
                        std::function<void()> onQuit = {});
  ShieldCommandListener(const ShieldCommandListener&) = delete;
  ShieldCommandListener& operator=(const ShieldCommandListener&) = delete;

  // Starts reading, then writes {"type":"ready"}.
  void start();

 private:
  struct State;
  std::shared_ptr<State> state_;
  const int fd_;
};

}  // namespace tamsel

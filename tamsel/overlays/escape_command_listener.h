#pragma once

#include <functional>
#include <memory>

#include "platform/queue.h"
#include "tamsel/capture/ndjson_emitter.h"

// The Escape monitor's standard-input commands, one per line (framed by command_lines.h): the
// whole line "arm" arms the monitor and "disarm" disarms it, case-sensitively; any other line is
// answered at once, from the reading thread, with an "error" event of code "invalid_request".
// End of input disarms and stops the reading; the process goes on.
//
// Thread-safety: construct and start() on one thread, start() once. Reading runs on a thread of
// its own, which holds the listener's state weakly: once the listener is destroyed, whatever is
// still read is dropped. Not copyable.

namespace tamsel {

class EscapeCommandListener {
 public:
  using ArmChangeHandler = std::function<void(bool armed)>;

  // Reads fd (standard input by default) and delivers on the main queue by default, in the
  // order of the lines. The emitter must outlive the reading.
  EscapeCommandListener(NDJSONEmitter& emitter, ArmChangeHandler onArmChange, int fd = 0,
                        platform::Queue* deliveryQueue = nullptr);
  EscapeCommandListener(const EscapeCommandListener&) = delete;
  EscapeCommandListener& operator=(const EscapeCommandListener&) = delete;

  // Starts reading. Writes no "ready": the monitor does once it listens.
  void start();

 private:
  struct State;
  std::shared_ptr<State> state_;
  const int fd_;
};

}  // namespace tamsel

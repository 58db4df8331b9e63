#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/queue.h"
#include "tamsel/capture/ndjson_emitter.h"

// Watch mode's standard-input commands, one per line (framed by command_lines.h):
//   trigger                                  -> onTrigger()
//   list-windows <request id>                -> onListWindows(request id)
//   capture-window <request id> <window id>  -> onCaptureWindow(request id, window id)
// Keywords are exact and case-sensitive; pieces are separated by spaces (U+0020 only). A
// recognised command runs on the delivery queue, in the order of the lines; a malformed one is
// answered at once, from the reading thread, with an "error" event of code "invalid_request".
// End of input stops the reading and nothing else; a last line without its line feed is never
// handled.
//
// Thread-safety: construct and start() on one thread, start() once. Reading runs on a thread of
// its own, which holds the listener's state weakly: once the listener is destroyed, whatever
// is still read is dropped. Not copyable.

namespace tamsel {

class ExternalTriggerListener {
 public:
  using TriggerHandler = std::function<void()>;
  using ListWindowsHandler = std::function<void(const std::string& requestId)>;
  using CaptureWindowHandler =
      std::function<void(const std::string& requestId, std::uint32_t windowID)>;

  // Reads fd (standard input by default) and delivers on the main queue by default. The
  // emitter must outlive the reading.
  ExternalTriggerListener(NDJSONEmitter& emitter, bool emitsReady, TriggerHandler onTrigger,
                          ListWindowsHandler onListWindows, CaptureWindowHandler onCaptureWindow,
                          int fd = 0, platform::Queue* deliveryQueue = nullptr);
  ExternalTriggerListener(const ExternalTriggerListener&) = delete;
  ExternalTriggerListener& operator=(const ExternalTriggerListener&) = delete;

  // Starts reading, then writes {"type":"ready"} when emitsReady.
  void start();

 private:
  struct State;
  std::shared_ptr<State> state_;
  const bool emitsReady_;
  const int fd_;
};

}  // namespace tamsel

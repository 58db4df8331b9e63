#pragma once

// The process's application object: its activation policy and its main loop.
//
// Thread-safety: main thread only (checked; a call from another thread aborts the process).

namespace platform {

enum class ActivationPolicy { regular, accessory, prohibited };

class Application {
 public:
  static Application& shared();

  void setActivationPolicy(ActivationPolicy policy);
  ActivationPolicy activationPolicy() const;

  // Runs the application's main loop until terminate(): the main run loop (which drains the
  // main queue) with the application's event handling for its panels. Never returns.
  [[noreturn]] void run();
  // Ends the process with exit status 0 after flushing standard output.
  [[noreturn]] void terminate();

 private:
  Application() = default;
  ActivationPolicy policy_ = ActivationPolicy::regular;
};

}  // namespace platform

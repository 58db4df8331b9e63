#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/accessibility.h"

// What an AXElement holds on the simulated desktop. The application element names a pid (as
// the system's does: it reaches whichever process has it); every other element names one
// element of one application instance, by its scenario id or, without one, by its place in the
// tree, so it turns invalid once its window closes or its process is replaced.
//
// Thread-safety: the fields are fixed, except the time-out, which is atomic.

struct platform::AXElement::Handle {
  pid_t pid = 0;
  bool application = false;
  std::uint64_t serial = 0;        // the application instance (not for the application element)
  std::string id;                  // the element's scenario id, when it has one
  std::string pointer;             // its JSON Pointer inside the app's "ui", when it has no id
  std::atomic<double> timeout{0};  // seconds; 0: the default
};

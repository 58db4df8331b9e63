#pragma once

// Keyboard-ownership protection around agent input. Protections come with the input work; until
// then none is ever retained.
//
// Thread-safety: awaitSafeShutdown() may be called from any thread but a protection's own.

namespace drevon {

class FocusProtection {
 public:
  // Retires every retained protection and returns once none is left (no time limit).
  static void awaitSafeShutdown();
};

}  // namespace drevon

#pragma once

// Background activation of a session's target without taking the user's foreground. Scopes come
// with the input work; until then none is ever registered.
//
// Thread-safety: awaitSafeShutdown() may be called from any thread but a scope's own.

namespace drevon {

class ActivationScope {
 public:
  // Finishes every registered scope and returns once none is left (no time limit).
  static void awaitSafeShutdown();
};

}  // namespace drevon

#pragma once

#include "drevon/core/failure.h"

// The failures of a guarded clipboard paste, and their replies.
//
// Thread-safety: pure.

namespace drevon {

// Thrown by ClipboardPasteTransaction as the value itself.
enum class ClipboardPasteError {
  snapshotUnavailable,
  tooLarge,
  writeFailed,
  restoreFailed,      // none of the backup was put back, none of the paste left
  restoreIncomplete,  // part of the backup was put back, none of the paste left
  conflict,
  notRead,
  timeout,
};

// The reply's code and message for the error.
Failure clipboardFailure(ClipboardPasteError error);

}  // namespace drevon

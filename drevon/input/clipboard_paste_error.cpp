#include "drevon/input/clipboard_paste_error.h"

namespace drevon {

Failure clipboardFailure(ClipboardPasteError error) {
  switch (error) {
    case ClipboardPasteError::snapshotUnavailable:
      return {"unsupported",
              "Clipboard representations could not be preserved; paste was not started."};
    case ClipboardPasteError::tooLarge:
      return {"unsupported",
              "Clipboard snapshot exceeds the supported item, type or retained-byte bounds."};
    case ClipboardPasteError::writeFailed:
      return {"unsupported", "Clipboard data dispatch failed; target effect remains unverified."};
    case ClipboardPasteError::restoreFailed:
      return {"clipboard-restore-failed",
              "Clipboard restoration failed. Stop clipboard operations and report this; target "
              "effect remains unverified."};
    case ClipboardPasteError::restoreIncomplete:
      return {"clipboard-restore-failed",
              "Clipboard restoration was incomplete: some clipboard contents could not be "
              "restored. Stop clipboard operations and report this; target effect remains "
              "unverified."};
    case ClipboardPasteError::conflict:
      return {"clipboard-conflict",
              "Clipboard ownership changed. Cleanup preserved the newer owner at its checkpoint; "
              "inspect the target before retrying."};
    case ClipboardPasteError::notRead:
      return {"timeout",
              "No clipboard consumption was observed. Inspect the target before retrying."};
    case ClipboardPasteError::timeout:
      return {"timeout",
              "Clipboard consumption did not settle. Inspect the target before retrying."};
  }
  return {"internal", "Native operation failed"};
}

}  // namespace drevon

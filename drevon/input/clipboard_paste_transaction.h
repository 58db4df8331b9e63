#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drevon/input/clipboard_data_provider.h"
#include "drevon/input/clipboard_paste_error.h"
#include "platform/pasteboard.h"

// Borrows the user's clipboard for one paste and gives it back. Creation takes a complete,
// bounded backup of the pasteboard and writes nothing; install() puts the paste contents on it
// as promised data, so that their reads can be seen; waitForConsumption() returns once the reads
// have settled; finish() restores the backup unless somebody else wrote the pasteboard since,
// in which case the newer contents are left alone. A refused rebuild or write of the backup is
// tried again, up to three tries; when the backup still cannot be rebuilt whole, what could be
// rebuilt replaces the paste's contents, so that the pasteboard never keeps them.
//
// Calling order: create, install(), (the caller sends the paste keys), waitForConsumption(),
// finish(). finish() may come at any point after creation and must come once install() has been
// called; releasing the transaction restores nothing.
//
// Failures are thrown as a ClipboardPasteError value; those of the check closure pass through
// unchanged. The check runs between the steps, never while finishing.
//
// Thread-safety: used on the operation queue only; the provider serves reads on the platform's
// thread meanwhile. Not copyable.

namespace drevon {

// The pasteboard operations the transaction needs; the general pasteboard has them all.
using ClipboardPasteboard = platform::Pasteboard;

class ClipboardPasteTransaction {
 public:
  // Throws the creator's failure (session cancelled, human in control, window moved...).
  using Check = std::function<void()>;
  // Whether the target visibly changed since the last call; may throw.
  using Activity = std::function<bool()>;

  // Takes the backup. Throws tooLarge (contents or pasteboard beyond the bounds),
  // snapshotUnavailable (a user type without data), writeFailed (the promise refused), conflict
  // (the pasteboard changed meanwhile) or what check throws.
  ClipboardPasteTransaction(ClipboardPasteboard& board, ClipboardContents contents, Check check);
  ClipboardPasteTransaction(const ClipboardPasteTransaction&) = delete;
  ClipboardPasteTransaction& operator=(const ClipboardPasteTransaction&) = delete;

  // Makes the paste contents the pasteboard's contents. Throws writeFailed (already installed or
  // finished, or the write refused), conflict, or what check throws.
  void install();

  // Returns once the target's reads have settled: at least one read, none in progress, and
  // 100 ms without a read or a visible change. Throws notRead (no read within 2 s), timeout
  // (reads that did not settle within 2 s), writeFailed (not installed, finished, or a read that
  // could not be served), conflict, or what check or activity throws.
  void waitForConsumption(const Activity& activity = {});

  // Restores the backup when the pasteboard is still the paste's, and closes the provider.
  // Throws conflict (left to the newer owner, also when it came between two tries),
  // restoreIncomplete (only part of the backup could be rebuilt: that part is on the pasteboard)
  // or restoreFailed (nothing of the backup is back, every write or every rebuild refused: the
  // pasteboard is left cleared); a second call repeats the first call's failure or returns.
  void finish();

 private:
  using Backup = std::vector<std::vector<std::pair<std::string, platform::PasteboardData>>>;

  void readBackup();
  void restore();

  ClipboardPasteboard& board_;
  std::int64_t originalCount_;
  std::shared_ptr<ClipboardDataProvider> provider_;
  platform::PasteboardItem item_;
  Check check_;
  Backup backup_;
  std::optional<std::int64_t> ownedCount_;
  bool finished_ = false;
  std::optional<ClipboardPasteError> finishError_;
};

}  // namespace drevon

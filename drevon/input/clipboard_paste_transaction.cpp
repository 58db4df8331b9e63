#include "drevon/input/clipboard_paste_transaction.h"

#include <new>
#include <utility>

#include "platform/clock.h"

namespace drevon {

namespace {

constexpr std::size_t kMaxTypes = 64;
constexpr std::size_t kMaxBytes = 4194304;
constexpr std::size_t kMaxItems = 16;
constexpr std::uint64_t kWaitNs = 2'000'000'000;
constexpr std::uint64_t kSettleNs = 100'000'000;
constexpr double kPollSeconds = 0.025;
constexpr int kRestoreTries = 3;  // a refused rebuild or write is tried again
constexpr auto kContentsOptions = platform::PasteboardContentsOptions::currentHostOnly;

}  // namespace

ClipboardPasteTransaction::ClipboardPasteTransaction(ClipboardPasteboard& board,
                                                     ClipboardContents contents, Check check)
    : board_(board),
      originalCount_(board.changeCount()),
      provider_(std::make_shared<ClipboardDataProvider>(contents)),
      check_(std::move(check)) {
  std::size_t bytes = 0;
  for (const auto& [type, data] : contents) bytes += data.size();
  if (contents.empty() || contents.size() > kMaxTypes || bytes > kMaxBytes) {
    throw ClipboardPasteError::tooLarge;
  }
  std::vector<std::string> types;  // the map keeps them sorted by identifier
  for (const auto& entry : contents) types.push_back(entry.first);
  if (!item_.setDataProvider(provider_, types)) throw ClipboardPasteError::writeFailed;
  check_();
  readBackup();
  if (board_.changeCount() != originalCount_) throw ClipboardPasteError::conflict;
  check_();
}

void ClipboardPasteTransaction::readBackup() {
  const std::vector<platform::PasteboardItem> items =
      board_.pasteboardItems().value_or(std::vector<platform::PasteboardItem>{});
  if (items.size() > kMaxItems) throw ClipboardPasteError::tooLarge;
  std::size_t typeCount = 0;
  std::size_t bytes = 0;
  for (const platform::PasteboardItem& item : items) {
    check_();
    const std::vector<std::string> types = item.types();
    typeCount += types.size();
    if (types.empty() || typeCount > kMaxTypes) throw ClipboardPasteError::tooLarge;
    Backup::value_type pairs;
    for (const std::string& type : types) {
      check_();
      std::optional<platform::PasteboardData> data = item.dataForType(type);
      if (!data) throw ClipboardPasteError::snapshotUnavailable;
      check_();
      if (data->size() > kMaxBytes - bytes) throw ClipboardPasteError::tooLarge;
      bytes += data->size();
      pairs.emplace_back(type, std::move(*data));
    }
    backup_.push_back(std::move(pairs));
  }
}

void ClipboardPasteTransaction::install() {
  check_();
  if (finished_ || ownedCount_) throw ClipboardPasteError::writeFailed;
  if (board_.changeCount() != originalCount_) throw ClipboardPasteError::conflict;
  ownedCount_ = board_.prepareForNewContents(kContentsOptions);
  check_();
  if (board_.changeCount() != *ownedCount_) throw ClipboardPasteError::conflict;
  if (!board_.writeObjects({item_})) throw ClipboardPasteError::writeFailed;
  if (board_.changeCount() != *ownedCount_) throw ClipboardPasteError::conflict;
}

void ClipboardPasteTransaction::waitForConsumption(const Activity& activity) {
  if (!ownedCount_ || finished_) throw ClipboardPasteError::writeFailed;
  const std::uint64_t deadline = platform::uptimeNanoseconds() + kWaitNs;
  std::uint64_t lastActivity = 0;
  check_();
  for (;;) {
    if (board_.changeCount() != *ownedCount_) throw ClipboardPasteError::conflict;
    if (activity && activity()) lastActivity = platform::uptimeNanoseconds();
    check_();
    const ClipboardDataProvider::Progress progress = provider_->progress();
    const std::uint64_t now = platform::uptimeNanoseconds();
    if (progress.failed) throw ClipboardPasteError::writeFailed;
    if (progress.reads >= 1 && progress.active == 0 && progress.lastEnd) {
      const std::uint64_t since = std::max(*progress.lastEnd, lastActivity);
      if (now >= since && now - since >= kSettleNs) return;
    }
    if (now >= deadline) {
      throw progress.reads > 0 ? ClipboardPasteError::timeout : ClipboardPasteError::notRead;
    }
    platform::sleepFor(kPollSeconds);
    check_();
  }
}

void ClipboardPasteTransaction::finish() {
  if (finished_) {
    if (finishError_) throw *finishError_;
    return;
  }
  finished_ = true;
  std::optional<ClipboardPasteError> failure;
  if (ownedCount_) {
    try {
      restore();
    } catch (ClipboardPasteError error) {
      failure = error;
    } catch (...) {
      failure = ClipboardPasteError::restoreFailed;
    }
  }
  backup_.clear();
  provider_->close();
  ownedCount_.reset();
  if (failure) {
    finishError_ = failure;
    throw *failure;
  }
}

namespace {

struct Rebuilt {
  std::vector<platform::PasteboardItem> items;
  bool whole = true;  // no setData was refused
};

// New items of the backup's pairs, without those whose data was refused; an item left without
// any type is dropped. Consuming, the backup's data is moved into them rather than copied, so
// that no try can follow.
template <class Backup>
Rebuilt rebuild(Backup& backup, bool consume) {
  Rebuilt rebuilt;
  rebuilt.items.reserve(backup.size());
  for (auto& pairs : backup) {
    platform::PasteboardItem item;
    bool any = false;
    for (auto& [type, data] : pairs) {
      const bool set = consume ? item.setData(std::move(data), type) : item.setData(data, type);
      any = any || set;
      rebuilt.whole = rebuilt.whole && set;
    }
    if (any) rebuilt.items.push_back(std::move(item));
  }
  return rebuilt;
}

}  // namespace

void ClipboardPasteTransaction::restore() {
  // The pasteboard must still be the last one this transaction made: the paste's, or the clear
  // of a try whose write was refused. Otherwise it has a newer owner.
  std::int64_t made = *ownedCount_;
  for (int attempt = 1;; ++attempt) {
    bool lastTry = attempt == kRestoreTries;
    if (board_.changeCount() != made) throw ClipboardPasteError::conflict;
    Rebuilt rebuilt;
    try {
      rebuilt = rebuild(backup_, lastTry);
    } catch (const std::bad_alloc&) {
      // Without memory for a copy of the user's data, the backup itself goes back: it needs none
      // of that size, and it is the last try, as the backup is then spent.
      rebuilt = rebuild(backup_, true);
      lastTry = true;
    }
    // Until the last try, a partial rebuild leaves the paste's contents for the next one; on the
    // last, what could be rebuilt still replaces them.
    if (!rebuilt.whole && !lastTry) continue;
    if (board_.changeCount() != made) throw ClipboardPasteError::conflict;
    made = board_.prepareForNewContents(kContentsOptions);
    if (board_.changeCount() != made) throw ClipboardPasteError::conflict;
    // With nothing to write the clear is all: the user had nothing, or nothing was rebuilt.
    const bool written = rebuilt.items.empty() || board_.writeObjects(rebuilt.items);
    if (board_.changeCount() != made) throw ClipboardPasteError::conflict;
    // Nothing of a clipboard that had contents is back: the pasteboard was only cleared.
    if (written && !rebuilt.whole) {
      throw rebuilt.items.empty() ? ClipboardPasteError::restoreFailed
                                  : ClipboardPasteError::restoreIncomplete;
    }
    if (written) return;
    if (lastTry) throw ClipboardPasteError::restoreFailed;
  }
}

}  // namespace drevon

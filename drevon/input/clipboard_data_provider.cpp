#include "drevon/input/clipboard_data_provider.h"

#include "platform/clock.h"

namespace drevon {

ClipboardDataProvider::ClipboardDataProvider(ClipboardContents contents)
    : contents_(std::move(contents)) {}

void ClipboardDataProvider::provideData(platform::Pasteboard&, platform::PasteboardItem& item,
                                        const std::string& type) {
  std::optional<platform::PasteboardData> data;
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    ++progress_.active;
    auto it = contents_.find(type);
    if (it != contents_.end()) data = it->second;
  }
  const bool served = data && item.setData(std::move(*data), type);
  std::lock_guard lock(lock_);
  --progress_.active;
  ++progress_.reads;
  progress_.failed = progress_.failed || !served;
  progress_.lastEnd = platform::uptimeNanoseconds();
}

ClipboardDataProvider::Progress ClipboardDataProvider::progress() const {
  std::lock_guard lock(lock_);
  return progress_;
}

void ClipboardDataProvider::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
  contents_.clear();
}

}  // namespace drevon

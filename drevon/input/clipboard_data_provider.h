#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "drevon/input/clipboard_contents.h"
#include "platform/pasteboard.h"

// Serves the promised paste data of a clipboard paste transaction and counts the requests, so
// that the transaction can tell when and whether the target read its data.
//
// Thread-safety: provideData runs on the platform's thread while the transaction polls progress()
// from the operation queue; one lock guards all state and is not held while data is handed over.

namespace drevon {

class ClipboardDataProvider final : public platform::PasteboardItemDataProvider {
 public:
  explicit ClipboardDataProvider(ClipboardContents contents);
  ClipboardDataProvider(const ClipboardDataProvider&) = delete;
  ClipboardDataProvider& operator=(const ClipboardDataProvider&) = delete;

  void provideData(platform::Pasteboard& pasteboard, platform::PasteboardItem& item,
                   const std::string& type) override;

  struct Progress {
    std::int64_t reads = 0;                // completed requests
    std::int64_t active = 0;               // requests in progress
    std::optional<std::uint64_t> lastEnd;  // uptime (ns) at the end of the last request
    bool failed = false;                   // some request could not be served
  };
  Progress progress() const;

  // Serves nothing from now on and drops the contents.
  void close();

 private:
  mutable std::mutex lock_;
  ClipboardContents contents_;
  bool closed_ = false;
  Progress progress_;
};

}  // namespace drevon

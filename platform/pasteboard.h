#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The general pasteboard: the system-wide clipboard that every application reads and writes.
// Its contents are items; each item holds representations of one thing under ordered types
// (uniform type identifiers), each with its data, or promised: the data is asked of the item's
// data provider only when some application reads that type. The change count moves whenever the
// pasteboard gets a new owner (each clear, whoever makes it), so a program can tell that somebody
// else wrote it since it last looked.
//
// Thread-safety: every function and method may be called from any thread. Data providers are
// called on a thread of the platform's, never with any lock of the pasteboard held, possibly
// while the thread that wrote the item is blocked. Items are cheap handles; copies refer to the
// same item. Not copyable: Pasteboard.

namespace platform {

// Bytes of one representation (not necessarily text).
using PasteboardData = std::string;

// Types of the system's own representations.
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypeHTML = "public.html";

// Options of prepareForNewContents.
enum class PasteboardContentsOptions : std::uint32_t {
  none = 0,
  currentHostOnly = 1,  // the contents are not offered to other devices
};

class Pasteboard;
class PasteboardItem;

// Serves the promised data of an item.
class PasteboardItemDataProvider {
 public:
  virtual ~PasteboardItemDataProvider() = default;
  // A consumer asks for the promised type of the item (the item as written to the pasteboard).
  // Hand the data over with item.setData(data, type) before returning; returning without doing
  // so means the data cannot be produced, and the consumer gets none.
  virtual void provideData(Pasteboard& pasteboard, PasteboardItem& item,
                           const std::string& type) = 0;
};

// One item. A new item belongs to no pasteboard until written. An item read from the pasteboard
// (pasteboardItems) stands for the contents of that moment: once the pasteboard has been cleared
// it answers no types and no data.
class PasteboardItem {
 public:
  struct Handle;

  // A new, empty item.
  PasteboardItem();

  // The item's types in the order they were added.
  std::vector<std::string> types() const;
  // The data of the type: promised data is asked of its provider first. Absent when the item
  // has no such type, its data cannot be produced, or the item is no longer on the pasteboard.
  std::optional<PasteboardData> dataForType(const std::string& type) const;
  // Sets the type's data (a new type goes last). On an item written to the pasteboard, only a
  // type still promised may be given its data (a provider handing data over). Returns false when
  // the data was refused.
  bool setData(PasteboardData data, const std::string& type);
  // Promises the types, in order, to be served by the provider. REQUIRES: the item has not been
  // written. Returns false when refused.
  bool setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                       const std::vector<std::string>& types);

  explicit PasteboardItem(std::shared_ptr<Handle> handle);
  const std::shared_ptr<Handle>& handle() const { return handle_; }

 private:
  std::shared_ptr<Handle> handle_;
};

class Pasteboard {
 public:
  // The general pasteboard.
  static Pasteboard& general();

  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The change count now.
  std::int64_t changeCount() const;
  // The current items in order; absent when the pasteboard cannot list them.
  std::optional<std::vector<PasteboardItem>> pasteboardItems() const;
  // Clears the contents and makes the caller its owner, ready to write. Returns the new change
  // count.
  std::int64_t prepareForNewContents(PasteboardContentsOptions options);
  // Appends the items to the contents (the change count stays). Returns false, writing nothing,
  // when the write is refused or an item has already been written somewhere.
  bool writeObjects(const std::vector<PasteboardItem>& items);

 private:
  Pasteboard() = default;
};

}  // namespace platform

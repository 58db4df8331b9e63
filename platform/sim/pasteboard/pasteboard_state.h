#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"

// The general pasteboard of the simulated desktop: its items, its change count and the faults a
// test asks of it.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct PasteboardRepresentation {
  std::string type;
  // Absent while promised, or when the data cannot be produced (a promise of an application
  // that cannot keep it).
  std::optional<PasteboardData> data;
  // Who serves the data while it is promised by this program.
  std::shared_ptr<PasteboardItemDataProvider> provider;
};

struct PasteboardItemState {
  // Unique for the life of the world, so that an item read before a clear never sees a later one.
  std::uint64_t id = 0;
  std::vector<PasteboardRepresentation> types;  // in order

  PasteboardRepresentation* find(const std::string& type);
  const PasteboardRepresentation* find(const std::string& type) const;
};

// How many of the next calls of each kind are refused.
struct PasteboardFaults {
  std::int64_t writeObjects = 0;
  std::int64_t setData = 0;
  std::int64_t setDataProvider = 0;
};

struct PasteboardState {
  std::vector<PasteboardItemState> items{
      PasteboardItemState{1, {PasteboardRepresentation{kPasteboardTypeString, "hello", nullptr}}}};
  std::int64_t changeCount = 0;
  std::uint64_t nextItemId = 2;
  PasteboardFaults failNext;

  const PasteboardItemState* item(std::uint64_t id) const;
  PasteboardItemState* item(std::uint64_t id);
  // Position of the item on the pasteboard, or -1 when it is no longer there.
  std::int64_t indexOf(std::uint64_t id) const;
};

}  // namespace platform::sim

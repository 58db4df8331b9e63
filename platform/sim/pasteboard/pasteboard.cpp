#include "platform/pasteboard.h"

#include <algorithm>
#include <mutex>

#include "platform/queue.h"
#include "platform/sim/pasteboard/pasteboard_consumer.h"
#include "platform/sim/pasteboard/pasteboard_form.h"
#include "platform/sim/world/world.h"

// An item handle is either an item of its own (before it is written) or stands for one item of
// the world's pasteboard, by id. Lock order: the world's lock, then a handle's.
struct platform::PasteboardItem::Handle {
  std::mutex mutex;
  std::vector<platform::sim::PasteboardRepresentation> local;
  std::optional<std::uint64_t> boardItem;
};

namespace platform {

namespace {

using sim::Json;
using sim::PasteboardItemState;
using sim::PasteboardRepresentation;
using sim::World;
using sim::WorldState;

PasteboardItem boardItemView(std::uint64_t id) {
  auto handle = std::make_shared<PasteboardItem::Handle>();
  handle->boardItem = id;
  return PasteboardItem(std::move(handle));
}

std::optional<std::uint64_t> boardItemOf(PasteboardItem::Handle& handle) {
  std::lock_guard lock(handle.mutex);
  return handle.boardItem;
}

Json typeList(const std::vector<PasteboardRepresentation>& types) {
  Json list = Json::array();
  for (const PasteboardRepresentation& r : types) list.push_back(r.type);
  return list;
}

// One refusal of the kind asked for by the scenario's failNext, if any is left.
bool refused(std::int64_t& remaining) {
  if (remaining == 0) return false;
  --remaining;
  return true;
}

struct Found {
  std::optional<PasteboardData> data;
  std::shared_ptr<PasteboardItemDataProvider> provider;
  std::int64_t index = -1;
};

// A read of one type of a pasteboard item, as the call names it (dataForType of this program,
// pasteboardRead of another application). The item is found by id, or by position.
std::optional<PasteboardData> readBoardData(World& world, World::Call call,
                                            std::optional<std::uint64_t> id, std::size_t position,
                                            const std::string& type) {
  const Found found = world.perform(std::move(call), [&](WorldState& s, Json& args) {
    Found f;
    const PasteboardItemState* item = nullptr;
    if (id) {
      item = s.pasteboard.item(*id);
      f.index = s.pasteboard.indexOf(*id);
    } else if (position < s.pasteboard.items.size()) {
      item = &s.pasteboard.items[position];
      f.index = static_cast<std::int64_t>(position);
    }
    args["item"] = f.index;
    args["type"] = type;
    const PasteboardRepresentation* r = item ? item->find(type) : nullptr;
    if (r && r->data) {
      f.data = r->data;
      args["bytes"] = r->data->size();
    } else if (r && r->provider) {
      f.provider = r->provider;
      args["promised"] = true;
      if (!id) id = item->id;
    } else {
      args["data"] = nullptr;
    }
    return f;
  });
  if (found.data || !found.provider) return found.data;

  sim::pasteboardProviderQueue().sync([&] {
    world.perform({"provideData", Json{{"item", found.index}, {"type", type}}},
                  [](WorldState&, Json&) {});
    PasteboardItem item = boardItemView(*id);
    found.provider->provideData(Pasteboard::general(), item, type);
  });
  return world.read([&](const WorldState& s) -> std::optional<PasteboardData> {
    const PasteboardItemState* item = s.pasteboard.item(*id);
    const PasteboardRepresentation* r = item ? item->find(type) : nullptr;
    return r ? r->data : std::nullopt;
  });
}

}  // namespace

PasteboardItem::PasteboardItem() : handle_(std::make_shared<Handle>()) {}

PasteboardItem::PasteboardItem(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

std::vector<std::string> PasteboardItem::types() const {
  const std::optional<std::uint64_t> id = boardItemOf(*handle_);
  if (!id) {
    std::lock_guard lock(handle_->mutex);
    std::vector<std::string> types;
    for (const PasteboardRepresentation& r : handle_->local) types.push_back(r.type);
    return types;
  }
  return World::shared().perform({"types", Json::object(), {}, {}, false},
                                 [&](WorldState& s, Json&) {
                                   std::vector<std::string> types;
                                   if (const PasteboardItemState* item = s.pasteboard.item(*id)) {
                                     for (const PasteboardRepresentation& r : item->types)
                                       types.push_back(r.type);
                                   }
                                   return types;
                                 });
}

std::optional<PasteboardData> PasteboardItem::dataForType(const std::string& type) const {
  const std::optional<std::uint64_t> id = boardItemOf(*handle_);
  if (!id) {
    std::lock_guard lock(handle_->mutex);
    for (const PasteboardRepresentation& r : handle_->local) {
      if (r.type == type) return r.data;
    }
    return std::nullopt;
  }
  return readBoardData(World::shared(), {"dataForType"}, id, 0, type);
}

bool PasteboardItem::setData(PasteboardData data, const std::string& type) {
  const std::size_t size = data.size();
  return World::shared().perform(
      {"setData", Json{{"type", type}, {"bytes", size}}}, [&](WorldState& s, Json& args) {
        std::lock_guard lock(handle_->mutex);
        bool ok = false;
        if (!refused(s.pasteboard.failNext.setData)) {
          if (handle_->boardItem) {
            PasteboardItemState* item = s.pasteboard.item(*handle_->boardItem);
            PasteboardRepresentation* r = item ? item->find(type) : nullptr;
            args["item"] = s.pasteboard.indexOf(*handle_->boardItem);
            // Only a promise can be kept once the item is out.
            if (r && r->provider && !r->data) {
              r->data = std::move(data);
              r->provider = nullptr;
              ok = true;
            }
          } else {
            auto it =
                std::find_if(handle_->local.begin(), handle_->local.end(),
                             [&](const PasteboardRepresentation& r) { return r.type == type; });
            if (it == handle_->local.end()) {
              handle_->local.push_back({type, std::move(data), nullptr});
            } else {
              *it = {type, std::move(data), nullptr};
            }
            ok = true;
          }
        }
        args["ok"] = ok;
        return ok;
      });
}

bool PasteboardItem::setDataProvider(std::shared_ptr<PasteboardItemDataProvider> provider,
                                     const std::vector<std::string>& types) {
  return World::shared().perform(
      {"setDataProvider", Json{{"types", types}}}, [&](WorldState& s, Json& args) {
        std::lock_guard lock(handle_->mutex);
        const bool ok =
            provider && !handle_->boardItem && !refused(s.pasteboard.failNext.setDataProvider);
        if (ok) {
          for (const std::string& type : types) {
            std::erase_if(handle_->local,
                          [&](const PasteboardRepresentation& r) { return r.type == type; });
            handle_->local.push_back({type, std::nullopt, provider});
          }
        }
        args["ok"] = ok;
        return ok;
      });
}

Pasteboard& Pasteboard::general() {
  static Pasteboard* const board = new Pasteboard;  // never destroyed: other threads may call in
  return *board;
}

std::int64_t Pasteboard::changeCount() const {
  return World::shared().perform({"changeCount", Json::object(), {}, {}, false},
                                 [](WorldState& s, Json&) { return s.pasteboard.changeCount; });
}

std::optional<std::vector<PasteboardItem>> Pasteboard::pasteboardItems() const {
  return World::shared().perform({"pasteboardItems"}, [](WorldState& s, Json& args) {
    std::vector<PasteboardItem> items;
    for (const PasteboardItemState& item : s.pasteboard.items) {
      items.push_back(boardItemView(item.id));
    }
    args["items"] = items.size();
    return std::optional(std::move(items));
  });
}

std::int64_t Pasteboard::prepareForNewContents(PasteboardContentsOptions options) {
  return World::shared().perform(
      {"prepareForNewContents", Json{{"options", static_cast<std::uint32_t>(options)}}},
      [](WorldState& s, Json& args) {
        s.pasteboard.items.clear();
        args["changeCount"] = ++s.pasteboard.changeCount;
        return s.pasteboard.changeCount;
      });
}

bool Pasteboard::writeObjects(const std::vector<PasteboardItem>& items) {
  return World::shared().perform({"writeObjects"}, [&](WorldState& s, Json& args) {
    Json written = Json::array();
    std::vector<std::unique_lock<std::mutex>> locks;
    bool ok = !refused(s.pasteboard.failNext.writeObjects);
    for (const PasteboardItem& item : items) {
      // The same item twice in one write would lock its handle twice.
      const bool repeated =
          std::count_if(items.begin(), items.end(), [&](const PasteboardItem& other) {
            return other.handle() == item.handle();
          }) > 1;
      if (repeated) {
        ok = false;
        break;
      }
      locks.emplace_back(item.handle()->mutex);
      written.push_back(typeList(item.handle()->local));
      ok = ok && !item.handle()->boardItem;
    }
    args["items"] = written;
    if (ok) {
      for (const PasteboardItem& item : items) {
        // Handed over, as the platform's write hands its objects over: the bytes are not copied.
        PasteboardItemState state{s.pasteboard.nextItemId++, std::move(item.handle()->local)};
        item.handle()->boardItem = state.id;
        item.handle()->local.clear();
        s.pasteboard.items.push_back(std::move(state));
      }
    }
    args["ok"] = ok;
    return ok;
  });
}

}  // namespace platform

namespace platform::sim {

PasteboardRepresentation* PasteboardItemState::find(const std::string& type) {
  for (PasteboardRepresentation& r : types) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

const PasteboardRepresentation* PasteboardItemState::find(const std::string& type) const {
  return const_cast<PasteboardItemState*>(this)->find(type);
}

const PasteboardItemState* PasteboardState::item(std::uint64_t id) const {
  return const_cast<PasteboardState*>(this)->item(id);
}

PasteboardItemState* PasteboardState::item(std::uint64_t id) {
  for (PasteboardItemState& i : items) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

std::int64_t PasteboardState::indexOf(std::uint64_t id) const {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

std::vector<std::optional<PasteboardData>> readPasteboardAsConsumer(
    World& world, std::size_t item, const std::vector<std::string>& types) {
  std::vector<std::optional<PasteboardData>> results;
  for (const std::string& type : types) {
    results.push_back(readBoardData(world, {"pasteboardRead"}, std::nullopt, item, type));
  }
  return results;
}

// Providers run here, as the platform calls them: on its own thread, never under the world's
// lock, while the reader waits.
Queue& pasteboardProviderQueue() {
  static Queue* const queue = new Queue("simdesk.pasteboard.providers");  // never destroyed
  return *queue;
}

Json pasteboardReadAnswer(World& world, std::size_t item, const std::vector<std::string>& types) {
  Json data = Json::array();
  for (const std::optional<PasteboardData>& d : readPasteboardAsConsumer(world, item, types)) {
    data.push_back(pasteboardValueJson(d, false));
  }
  return Json{{"ok", true}, {"data", data}};
}

}  // namespace platform::sim

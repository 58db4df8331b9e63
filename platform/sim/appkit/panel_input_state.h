#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dragging.h"
#include "platform/local_event_monitor.h"

// What the user does inside this program's panels beyond buttons: a key pressed while a panel
// is the key window, a mouse-down in a panel, and the drag sessions the program's views start.
// Like the panels, the program's own: loading a scenario keeps it.
//
// Thread-safety: a plain value; World guards its one copy with its mutex. The commands run on
// the main thread and wait for it.

namespace platform::sim {

class World;

struct DragRecord {
  DraggingSessionId id = 0;
  std::uint64_t panel = 0;
  std::vector<std::size_t> view;
  std::vector<DraggingItem> items;
  DraggingSource source;
  std::uint64_t allowedOperations = dragoperation::kNone;
  ViewPoint screenPoint;  // where it began
  bool animatesToStartingPositions = false;
  std::optional<std::uint64_t> operation;  // once it ended
};

struct PanelInputState {
  std::map<LocalMonitorId, std::function<bool(const KeyDownEvent&)>> keyMonitors;
  LocalMonitorId nextMonitor = 1;
  std::vector<DragRecord> drags;  // oldest first
  DraggingSessionId nextDrag = 1;
};

// The user presses a key while the panel is key, or presses the left button at a point of the
// panel (its own coordinates).
struct PanelEventCommand {
  enum class Type { keyDown, leftMouseDown };
  std::uint64_t panel = 0;
  Type type = Type::keyDown;
  std::uint16_t keyCode = 0;
  std::string characters;
  ViewPoint location;
};

// The drop target of the drag in progress reads the types of its first item, then the drag
// ends with the operation (kNone: refused or cancelled; one the source does not allow ends it
// with kNone too).
struct EndDragCommand {
  std::vector<std::string> types;
  std::uint64_t operation = dragoperation::kNone;
};

// The name of a single drag operation ("copy"), and back; absent for an unknown name.
const char* dragOperationName(std::uint64_t operation);
std::optional<std::uint64_t> dragOperationNamed(const std::string& name);

// "drags" of a dump: every session, oldest first.
nlohmann::ordered_json dragsJson(const PanelInputState& state);

// Throw CommandError for a panel that is not there or not visible, a mouse-down on a panel that
// ignores the mouse, or an endDrag without a drag in progress.
void deliverPanelEvent(World& world, const PanelEventCommand& command);
nlohmann::ordered_json endDrag(World& world, const EndDragCommand& command);

}  // namespace platform::sim

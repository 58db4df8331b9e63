#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/panel.h"

// Drag sessions a view of this program starts from a mouse-down: the items it drags (each a
// pasteboard item of the drag pasteboard whose types are promised and provided on demand), the
// image that follows the pointer, and the source that says which operations it allows and hears
// when the session begins and ends.
//
// Thread-safety: main thread only (checked; another thread aborts the process). Every callback
// runs on the main thread.

namespace platform {

inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";

namespace dragoperation {
inline constexpr std::uint64_t kNone = 0;
inline constexpr std::uint64_t kCopy = 1;
inline constexpr std::uint64_t kLink = 2;
inline constexpr std::uint64_t kGeneric = 4;
inline constexpr std::uint64_t kPrivate = 8;
inline constexpr std::uint64_t kMove = 16;
inline constexpr std::uint64_t kDelete = 32;
}  // namespace dragoperation

enum class DraggingContext { outsideApplication, withinApplication };

// The image of a dragged item: the view, subviews included, drawn into an image of that size.
struct DragImage {
  double width = 0;
  double height = 0;
  View contents;
};

struct DraggingItem {
  std::vector<std::string> promisedTypes;
  // Asked when the drop target reads a promised type: the data, or nothing to give none.
  std::function<std::optional<std::string>(const std::string& type)> provideData;
  DisplayRect draggingFrame;  // in the coordinates of the view that starts the drag
  DragImage image;
};

struct DraggingSource {
  // The operations the source allows (dragoperation values, combined with |).
  std::function<std::uint64_t(DraggingContext)> sourceOperationMask;
  std::function<void(ViewPoint screenPoint)> willBegin;
  // The operation the drop ended with (kNone: refused or cancelled).
  std::function<void(ViewPoint screenPoint, std::uint64_t operation)> ended;
};

using DraggingSessionId = std::uint64_t;

// Begins a drag of the items from the view the mouse-down reached; the source's willBegin
// follows on a later pass of the main loop. REQUIRES: main thread; event is the mouse-down
// being handled.
DraggingSessionId beginDraggingSession(std::vector<DraggingItem> items, const MouseDownEvent& event,
                                       DraggingSource source);

// Whether the images slide back to where the drag began when it is cancelled or fails.
void setAnimatesToStartingPositionsOnCancelOrFail(DraggingSessionId session, bool animates);

}  // namespace platform

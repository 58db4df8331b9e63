#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/dragging.h"
#include "platform/icons.h"
#include "platform/panel.h"

// The permission guide's tile of the host application: a rounded row with a grip, the
// application's icon and its name, which the user drags onto a permission list. The drag starts
// on the first mouse-down, whether or not the panel is key, carries only the bundle's file URL
// (promised, provided when the drop target reads it) and allows only copying; the tile hides
// while the drag is on and never moves its panel.
//
// The tile is the view it shows plus this object behind its handlers: view() is the tile as a
// value for the panel's content view, and onChange asks the owner to show it again whenever it
// changes (hidden and shown around a drag).
//
// Thread-safety: main thread only. Not copyable; it must outlive every copy of view().

namespace tamsel {

class AppDragView {
 public:
  AppDragView(platform::DisplayRect frame, const std::string& appName, const std::string& appPath,
              const std::string& toolTipText, std::function<void()> onChange);
  AppDragView(const AppDragView&) = delete;
  AppDragView& operator=(const AppDragView&) = delete;

  // The tile with its three subviews laid out in its bounds.
  platform::View view();

  void mouseDown(const platform::MouseDownEvent& event);
  platform::DragImage dragImage();
  // Always copying, whatever the context.
  static std::uint64_t sourceOperationMask(platform::DraggingContext context);
  void draggingSessionWillBegin();
  void draggingSessionEnded(std::uint64_t operation);
  // The promised data of a type: the file URL's text for the file-URL type, else nothing.
  std::optional<std::string> provideData(const std::string& type) const;

  const std::string& dragURL() const { return dragURL_; }

 private:
  void setHidden(bool hidden);

  const std::string dragURL_;
  const platform::DisplayRect frame_;
  const std::string appName_;
  const std::string toolTip_;
  platform::View iconView_;
  const std::function<void()> onChange_;
  bool hidden_ = false;
};

// An image view of a system symbol in a tint, scaled proportionally up or down to its frame.
platform::View symbolImageView(const char* symbol, platform::SemanticColor tint);

// Whether a workspace icon is shown as it is: not a template image, and wider than 1 pt.
bool isUsableAppIcon(const platform::FileIcon& icon);

}  // namespace tamsel

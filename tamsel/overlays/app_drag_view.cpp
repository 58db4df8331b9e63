#include "tamsel/overlays/app_drag_view.h"

#include <algorithm>
#include <utility>

#include "tamsel/overlays/file_url.h"

namespace tamsel {

namespace {

using platform::SemanticColor;
using platform::View;

// The icon view: the workspace's icon of the bundle, or the generic application symbol.
View iconFor(const std::string& appPath) {
  const platform::FileIcon icon = platform::iconForFile(appPath);
  if (!isUsableAppIcon(icon)) return symbolImageView("app.fill", SemanticColor::label);
  View image;
  image.kind = View::Kind::image;
  image.imageWidth = icon.pixelsWide;
  image.imageHeight = icon.pixelsHigh;
  image.imageScaling = platform::imagescaling::kProportionallyUpOrDown;
  return image;
}

}  // namespace

View symbolImageView(const char* symbol, SemanticColor tint) {
  View image;
  image.kind = View::Kind::image;
  image.symbolName = symbol;
  image.tint = tint;
  image.imageScaling = platform::imagescaling::kProportionallyUpOrDown;
  return image;
}

bool isUsableAppIcon(const platform::FileIcon& icon) { return !icon.isTemplate && icon.width > 1; }

AppDragView::AppDragView(platform::DisplayRect frame, const std::string& appName,
                         const std::string& appPath, const std::string& toolTipText,
                         std::function<void()> onChange)
    : dragURL_(fileURLText(appPath)),
      frame_(frame),
      appName_(appName),
      toolTip_(toolTipText),
      iconView_(iconFor(appPath)),
      onChange_(std::move(onChange)) {}

View AppDragView::view() {
  const double w = frame_.width;
  const double h = frame_.height;
  View tile;
  tile.frame = frame_;
  tile.hidden = hidden_;
  tile.toolTip = toolTip_;
  tile.layer = platform::ViewLayer{};
  tile.layer->cornerRadius = 8;
  tile.layer->continuousCorners = true;
  tile.layer->backgroundColor = platform::resolvedColor(SemanticColor::controlBackground);
  tile.layer->borderColor = platform::resolvedColor(SemanticColor::separator);
  tile.layer->borderWidth = 0.5;
  tile.mouse = platform::MouseHandling{};
  tile.mouse->acceptsFirstMouse = true;
  tile.mouse->mouseDownCanMoveWindow = false;
  tile.mouse->claimsSubviewHits = true;
  tile.mouse->mouseDown = [this](const platform::MouseDownEvent& event) { mouseDown(event); };

  View grip = symbolImageView("line.3.horizontal", SemanticColor::tertiaryLabel);
  grip.frame = {8, (h - 12) / 2, 12, 12};
  View icon = iconView_;
  icon.frame = {26, (h - 16) / 2, 16, 16};
  View title;
  title.kind = View::Kind::text;
  title.text = appName_;
  title.font = platform::Font{13, platform::FontWeight::medium};
  title.textColor = SemanticColor::label;
  title.frame = {46, (h - 20) / 2, std::max(0.0, w - 46 - 8), 20};
  tile.subviews = {std::move(grip), std::move(icon), std::move(title)};
  return tile;
}

void AppDragView::mouseDown(const platform::MouseDownEvent& event) {
  platform::DraggingItem item;
  item.promisedTypes = {platform::kPasteboardTypeFileURL};
  item.provideData = [this](const std::string& type) { return provideData(type); };
  item.draggingFrame = {0, 0, frame_.width, frame_.height};
  item.image = dragImage();
  platform::DraggingSource source;
  source.sourceOperationMask = &AppDragView::sourceOperationMask;
  source.willBegin = [this](platform::ViewPoint) { draggingSessionWillBegin(); };
  source.ended = [this](platform::ViewPoint, std::uint64_t operation) {
    draggingSessionEnded(operation);
  };
  const platform::DraggingSessionId session =
      platform::beginDraggingSession({std::move(item)}, event, std::move(source));
  platform::setAnimatesToStartingPositionsOnCancelOrFail(session, true);
}

platform::DragImage AppDragView::dragImage() {
  // The whole tile as it looks now, subviews included.
  View contents = view();
  contents.frame.x = 0;
  contents.frame.y = 0;
  return platform::DragImage{frame_.width, frame_.height, std::move(contents)};
}

std::uint64_t AppDragView::sourceOperationMask(platform::DraggingContext) {
  return platform::dragoperation::kCopy;
}

void AppDragView::draggingSessionWillBegin() { setHidden(true); }

void AppDragView::draggingSessionEnded(std::uint64_t) { setHidden(false); }

std::optional<std::string> AppDragView::provideData(const std::string& type) const {
  if (type != platform::kPasteboardTypeFileURL) return std::nullopt;
  return dragURL_;
}

void AppDragView::setHidden(bool hidden) {
  hidden_ = hidden;
  if (onChange_) onChange_();
}

}  // namespace tamsel

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/displays.h"
#include "platform/queue.h"
#include "platform/view_style.h"

// Panels (floating windows of this program) and the views they show, with the alpha animations
// the application layer runs on them and the system's reduced-motion setting. Buttons run their
// action when clicked; custom views draw themselves when their panel displays; the title bar's
// close button asks the panel's delegate.
//
// Frames are in the application layer's screen coordinates: points, origin at the bottom-left
// corner of the main display, y growing upwards. View frames are in their parent's coordinates.
//
// Thread-safety: main thread only (every call checks; another thread aborts the process).
// Animation completions, button actions, drawing and the delegate's calls run on the main thread.
// Panel is not copyable.

namespace platform {

namespace panelstyle {
inline constexpr std::uint64_t kBorderless = 0;
inline constexpr std::uint64_t kTitled = 1 << 0;
inline constexpr std::uint64_t kClosable = 1 << 1;
inline constexpr std::uint64_t kNonactivatingPanel = 1 << 7;
}  // namespace panelstyle

namespace windowlevel {
inline constexpr int kNormal = 0;
inline constexpr int kFloating = 3;
inline constexpr int kStatus = 25;
inline constexpr int kScreenSaver = 1000;
}  // namespace windowlevel

namespace collectionbehavior {
inline constexpr std::uint64_t kCanJoinAllSpaces = 1 << 0;
inline constexpr std::uint64_t kStationary = 1 << 4;
inline constexpr std::uint64_t kIgnoresCycle = 1 << 6;
inline constexpr std::uint64_t kFullScreenAuxiliary = 1 << 8;
}  // namespace collectionbehavior

// How an image view fits its image into its frame.
namespace imagescaling {
inline constexpr int kProportionallyDown = 0;
inline constexpr int kAxesIndependently = 1;
inline constexpr int kNone = 2;
inline constexpr int kProportionallyUpOrDown = 3;
}  // namespace imagescaling

// How a text field cuts a string that does not fit.
namespace linebreak {
inline constexpr int kWordWrapping = 0;
inline constexpr int kTruncatingTail = 4;
inline constexpr int kTruncatingMiddle = 5;
}  // namespace linebreak

// The size of a one-line label of the text in the font, as sizing it to fit gives.
struct TextSize {
  double width = 0;
  double height = 0;
};

// Whether other programs' screen captures see the panel.
enum class SharingType { none = 0, readOnly = 1, readWrite = 2 };

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut };

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  static Color clear() { return {0, 0, 0, 0}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  // The system's orange in the light appearance.
  static Color systemOrange() { return {1, 149.0 / 255, 0, 1}; }
  Color withAlpha(double a) const { return {red, green, blue, a}; }
  bool operator==(const Color&) const = default;
};

// A point in a view's own coordinates.
struct ViewPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ViewPoint&) const = default;
};

enum class LineJoin { miter = 0, round = 1, bevel = 2 };

// One operation of a custom view's drawing, in the view's coordinates.
struct DrawCommand {
  enum class Op { strokeOval, fillPolygon, strokePolygon };
  Op op = Op::fillPolygon;
  DisplayRect rect;               // strokeOval: the rectangle the oval fits in
  std::vector<ViewPoint> points;  // polygons: the corners, closed back to the first
  Color color;
  double lineWidth = 1;  // strokes
  LineJoin lineJoin = LineJoin::miter;
};

using Drawing = std::vector<DrawCommand>;

// The backing layer of a layer-backed view. Its colours are fixed values: a layer does not
// follow an appearance change by itself.
struct ViewLayer {
  std::optional<Color> backgroundColor;
  double cornerRadius = 0;
  bool masksToBounds = false;
  std::optional<Color> borderColor;  // absent: no border
  double borderWidth = 0;
  bool continuousCorners = false;  // the continuous corner curve instead of circular arcs
};

// A mouse-down that reached a view: where in its panel (the panel's own coordinates, origin at
// its bottom-left corner) and which view it reached, as the system names them.
struct MouseDownEvent {
  ViewPoint locationInWindow;
  std::uint64_t panel = 0;
  std::vector<std::size_t> view;  // subview indexes from the content view
};

// How a view takes part in mouse handling.
struct MouseHandling {
  // A mouse-down that comes while its panel is not key reaches the view (else it only brings
  // the panel forward).
  bool acceptsFirstMouse = false;
  // A mouse-down on the view may start moving a panel that is movable by its background.
  bool mouseDownCanMoveWindow = true;
  // Hit testing answers the view itself for every point in its frame, never a subview.
  bool claimsSubviewHits = false;
  std::function<void(const MouseDownEvent&)> mouseDown;  // on the main thread
};

// A view and its subviews, as a value: a panel is given its whole content view at once, and a
// change is a new content view. The system keeps the closures with the panel until the next
// content view or the panel's end; they must not call the platform when destroyed.
struct View {
  enum class Kind { plain, text, button, image, custom };
  Kind kind = Kind::plain;
  DisplayRect frame;
  std::optional<ViewLayer> layer;  // present: layer-backed
  std::string text;                // a text field's string; a button's title
  std::optional<std::string> toolTip;
  int lineBreakMode = linebreak::kWordWrapping;  // text fields
  // An image view's image, in pixels; absent: no image.
  std::optional<std::uint32_t> imageWidth;
  std::optional<std::uint32_t> imageHeight;
  int imageScaling = imagescaling::kProportionallyDown;  // image views
  Block action;                   // a button's action, run on the main thread when clicked
  std::function<Drawing()> draw;  // a custom view's drawing, asked for on the main thread
  bool flipped = false;           // a custom view's origin is its top-left corner
  std::vector<View> subviews;     // in the order they were added, back to front
  bool hidden = false;            // neither drawn nor hit, with its subviews
  // An image view's or a button's image: a system symbol by name (requested without an
  // accessibility description), drawn in the tint when one is given.
  std::optional<std::string> symbolName;
  std::optional<SemanticColor> tint;
  std::optional<Font> font;  // text fields and buttons; absent: the system's 13 pt
  // Text fields; absent: the label colour. A semantic colour follows the appearance.
  std::optional<std::variant<SemanticColor, Color>> textColor;
  bool bordered = true;                // buttons; false: the image or title alone
  bool refusesFirstResponder = false;  // buttons
  std::optional<std::string> accessibilityLabel;
  std::optional<MouseHandling> mouse;  // absent: a plain view's handling, no mouse-down handler
};

// What a panel asks of its delegate when the user closes it with the title bar's close button.
struct PanelDelegate {
  std::function<bool()> shouldClose;  // false keeps the panel open; absent: it closes
  Block willClose;                    // runs before the panel is ordered out
};

struct AnimationGroup {
  double duration = 0.25;  // seconds
  TimingFunction timing = TimingFunction::easeInEaseOut;
};

// One panel. Created hidden; destroying it closes it.
class Panel {
 public:
  // A panel with the content rectangle and style mask (panelstyle), buffered, deferred or not.
  // REQUIRES: main thread.
  Panel(DisplayRect contentRect, std::uint64_t styleMask, bool deferred);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  void setTitle(const std::string& title);
  void setFrame(DisplayRect frame);
  DisplayRect frame() const;
  void setLevel(int level);  // windowlevel
  // A floating panel stays above ordinary windows: making one puts it at the floating level.
  void setFloatingPanel(bool floating);
  void setCollectionBehavior(std::uint64_t behavior);
  void setBackgroundColor(Color color);
  void setOpaque(bool opaque);
  void setHasShadow(bool shadow);
  void setHidesOnDeactivate(bool hides);
  void setIgnoresMouseEvents(bool ignores);
  void setSharingType(SharingType type);
  // A mouse-down on the panel's background (a view that allows it) starts moving the panel.
  void setMovableByWindowBackground(bool movable);
  void setAlphaValue(double alpha);
  double alphaValue() const;
  void setContentView(View view);
  // Moves the panel, keeping its size.
  void setFrameOrigin(double x, double y);
  void setDelegate(PanelDelegate delegate);
  // Whether closing the panel also frees it. Keep false for a panel this program owns: the user
  // can close any closable panel.
  void setReleasedWhenClosed(bool released);
  // Asks for a display: while the panel is visible its custom views draw on a later pass of the
  // main loop (several requests before it coalesce into one). Showing the panel asks too.
  void setNeedsDisplay();

  // Shows the panel in front, whether or not this program is active.
  void orderFrontRegardless();
  // Hides it at once; harmless when hidden.
  void orderOut() noexcept;
  bool isVisible() const;

  // Animates the alpha to the value over the group's duration with its timing curve; the
  // completion (when given) runs on the main thread once the animation ended, also when the panel
  // was destroyed meanwhile.
  void animateAlphaValue(double alpha, AnimationGroup group, Block completion);

 private:
  std::uint64_t id_;
};

// The system's reduced-motion accessibility setting. REQUIRES: main thread.
bool accessibilityDisplayShouldReduceMotion();

// The user's accent colour for controls, read now. REQUIRES: main thread.
Color controlAccentColor();

// The size a label text field with the text in the font takes once sized to fit. REQUIRES:
// main thread.
TextSize labelSizeToFit(const std::string& text, Font font);

}  // namespace platform

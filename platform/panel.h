#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.h"
#include "platform/queue.h"

// Panels (floating windows of this program) and the views they show, with the alpha animations
// the application layer runs on them and the system's reduced-motion setting.
//
// Frames are in the application layer's screen coordinates: points, origin at the bottom-left
// corner of the main display, y growing upwards. View frames are in their parent's coordinates.
//
// Thread-safety: main thread only (every call checks; another thread aborts the process).
// Animation completions run on the main thread. Panel is not copyable.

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
inline constexpr int kScreenSaver = 1000;
}  // namespace windowlevel

namespace collectionbehavior {
inline constexpr std::uint64_t kCanJoinAllSpaces = 1 << 0;
inline constexpr std::uint64_t kStationary = 1 << 4;
inline constexpr std::uint64_t kIgnoresCycle = 1 << 6;
inline constexpr std::uint64_t kFullScreenAuxiliary = 1 << 8;
}  // namespace collectionbehavior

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
  bool operator==(const Color&) const = default;
};

// The backing layer of a layer-backed view.
struct ViewLayer {
  std::optional<Color> backgroundColor;
  double cornerRadius = 0;
  bool masksToBounds = false;
};

// A view and its subviews, as a value: a panel is given its whole content view at once, and a
// change is a new content view.
struct View {
  enum class Kind { plain, text, button, image };
  Kind kind = Kind::plain;
  DisplayRect frame;
  std::optional<ViewLayer> layer;  // present: layer-backed
  std::string text;                // a text field's string; a button's title
  std::optional<std::string> toolTip;
  // An image view's image, in pixels; absent: no image.
  std::optional<std::uint32_t> imageWidth;
  std::optional<std::uint32_t> imageHeight;
  std::vector<View> subviews;  // in the order they were added, back to front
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
  void setCollectionBehavior(std::uint64_t behavior);
  void setBackgroundColor(Color color);
  void setOpaque(bool opaque);
  void setHasShadow(bool shadow);
  void setHidesOnDeactivate(bool hides);
  void setIgnoresMouseEvents(bool ignores);
  void setSharingType(SharingType type);
  void setAlphaValue(double alpha);
  double alphaValue() const;
  void setContentView(View view);

  // Shows the panel in front, whether or not this program is active.
  void orderFrontRegardless();
  // Hides it at once; harmless when hidden.
  void orderOut();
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

}  // namespace platform

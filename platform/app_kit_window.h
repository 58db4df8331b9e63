#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a plug-in loaded into the host needs of the host's own windows: a view, the window it is
// in, and the window's material (opacity, background colour, shadow). The host creates the
// views and windows; a plug-in is handed a view's address and changes the window in place.
//
// Thread-safety: none. Views and windows belong to the host's user-interface thread and are
// used only there.

namespace platform {

// The window server's number for a window.
using WindowNumber = std::int64_t;

// A colour as red, green, blue and alpha components, each 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  // Returns the fully transparent colour: every component 0.
  static Color clearColor();

  // Returns this colour with its alpha replaced by `alpha`.
  Color withAlphaComponent(double alpha) const;

  bool operator==(const Color&) const = default;
};

class Window;

// A view of the host's interface. It is in at most one window at a time.
class View {
 public:
  View() = default;
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Returns the window the view is in, or null when it is in none.
  Window* window() const;

 private:
  friend class Window;
  Window* window_ = nullptr;
};

// One window of the host. A new window is opaque, has the standard window background colour
// and no shadow, as a borderless window does.
//
// Every message a window receives (the readers of its material below excepted) is written to
// its record, in order, so that the host's tests can read back what was asked of it.
class Window {
 public:
  explicit Window(WindowNumber number);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes `view` the window's content view (taking it out of any window it was in); null
  // empties the window. REQUIRES: `view` stays alive while it is in the window or is removed
  // first.
  void setContentView(View* view);
  View* contentView() const;

  // Returns the window's number. Recorded as "windowNumber".
  WindowNumber windowNumber() const;

  // Recorded as "setOpaque:YES" or "setOpaque:NO".
  void setOpaque(bool opaque);
  bool isOpaque() const;

  // Recorded as "setBackgroundColor:" and the four components, e.g. "setBackgroundColor:0 0 0
  // 0.01".
  void setBackgroundColor(const Color& color);
  Color backgroundColor() const;

  // Recorded as "setHasShadow:YES" or "setHasShadow:NO".
  void setHasShadow(bool hasShadow);
  bool hasShadow() const;

  // Asks for the shadow to be drawn again from the window's current shape. Recorded as
  // "invalidateShadow".
  void invalidateShadow();

  // Returns every recorded message, oldest first.
  const std::vector<std::string>& record() const;

 private:
  WindowNumber number_;
  View* contentView_ = nullptr;
  bool opaque_ = true;
  Color backgroundColor_;
  bool hasShadow_ = false;
  mutable std::vector<std::string> record_;
};

}  // namespace platform

#include "frostel/background_blur.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace frostel {

namespace {

using MainConnectionID = std::int32_t (*)();
using SetWindowBackgroundBlurRadius = std::int32_t (*)(std::int32_t connection,
                                                       platform::WindowNumber window,
                                                       std::int32_t radius);

constexpr double minimumRadius = 0;
constexpr double maximumRadius = 100;

// Nearly clear rather than clear: a fully clear background lets clicks fall through the window
// to the ones behind it.
constexpr double backgroundAlpha = 0.01;

template <typename Function>
Function lookUp(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// Null where the process has no such function; a failed lookup is never tried again.
struct WindowServer {
  MainConnectionID mainConnectionID = lookUp<MainConnectionID>("CGSMainConnectionID");
  SetWindowBackgroundBlurRadius setWindowBlurRadius =
      lookUp<SetWindowBackgroundBlurRadius>("CGSSetWindowBackgroundBlurRadius");
};

}  // namespace

bool setBlurRadius(platform::View* view, double radius) {
  if (std::isnan(radius)) return false;
  platform::Window* window = view == nullptr ? nullptr : view->window();
  if (window == nullptr) return false;
  // Clamped as a number, before it becomes an integer: a conversion first would wrap around.
  const auto clamped = static_cast<std::int32_t>(std::clamp(radius, minimumRadius, maximumRadius));

  // Looked up by the first call that gets here; a call on another thread meanwhile waits for the
  // lookup to finish instead of seeing it half done.
  static const WindowServer server;
  if (server.mainConnectionID == nullptr || server.setWindowBlurRadius == nullptr) return false;

  window->setOpaque(false);
  window->setBackgroundColor(platform::Color::clearColor().withAlphaComponent(backgroundAlpha));
  const std::int32_t connection = server.mainConnectionID();
  const std::int32_t status =
      server.setWindowBlurRadius(connection, window->windowNumber(), clamped);
  window->setHasShadow(true);
  window->invalidateShadow();
  return status == 0;
}

}  // namespace frostel

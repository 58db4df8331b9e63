#include "frostel/background_blur.h"

#include <dlfcn.h>

#include <algorithm>

namespace frostel {

namespace {

using MainConnectionID = std::int32_t (*)();
using SetWindowBackgroundBlurRadius = std::int32_t (*)(std::int32_t connection,
                                                       platform::WindowNumber window,
                                                       std::int32_t radius);

constexpr std::int32_t minimumRadius = 0;
constexpr std::int32_t maximumRadius = 100;

// Nearly clear rather than clear: a fully clear background lets clicks fall through the window
// to the ones behind it.
constexpr double backgroundAlpha = 0.01;

template <typename Function>
Function lookUp(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool setBlurRadius(platform::View* view, std::int32_t radius) {
  // Plain statics without a lock: the host calls on its one JavaScript thread.
  static bool resolved = false;
  static MainConnectionID mainConnectionID = nullptr;
  static SetWindowBackgroundBlurRadius setWindowBlurRadius = nullptr;

  platform::Window* window = view == nullptr ? nullptr : view->window();
  if (window == nullptr) return false;
  radius = std::clamp(radius, minimumRadius, maximumRadius);

  if (!resolved) {
    resolved = true;
    mainConnectionID = lookUp<MainConnectionID>("CGSMainConnectionID");
    setWindowBlurRadius = lookUp<SetWindowBackgroundBlurRadius>("CGSSetWindowBackgroundBlurRadius");
  }
  if (mainConnectionID == nullptr || setWindowBlurRadius == nullptr) return false;

  window->setOpaque(false);
  window->setBackgroundColor(platform::Color::clearColor().withAlphaComponent(backgroundAlpha));
  std::int32_t connection = mainConnectionID();
  std::int32_t status = setWindowBlurRadius(connection, window->windowNumber(), radius);
  window->setHasShadow(true);
  window->invalidateShadow();
  return status == 0;
}

}  // namespace frostel

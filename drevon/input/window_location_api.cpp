#include "drevon/input/window_location_api.h"

#include "platform/dynamic_library.h"

namespace drevon {
namespace {

platform::SetWindowLocationFunction setter() {
  // The library handle is never closed.
  static const platform::SetWindowLocationFunction found = [] {
    void* library = platform::openLibrary(platform::kSkyLightLibraryPath);
    return reinterpret_cast<platform::SetWindowLocationFunction>(
        platform::findSymbol(library, "CGEventSetWindowLocation"));
  }();
  return found;
}

}  // namespace

bool WindowLocationAPI::setterAvailable() { return setter() != nullptr; }

bool WindowLocationAPI::setLocal(platform::Event& event, Point local) {
  const platform::SetWindowLocationFunction set = setter();
  if (!set) return false;
  set(&event, platform::EventPoint{local.x, local.y});
  return true;
}

}  // namespace drevon

#include "drevon/input/window_location_api.h"

#include "platform/runtime_functions.h"

namespace drevon {

bool WindowLocationAPI::setterAvailable() {
  static const bool available = platform::runtimeFunctionAvailable("CGEventSetWindowLocation");
  return available;
}

}  // namespace drevon

// The addon's one entry point and the JavaScript function it exports. Node-API is not linked:
// its functions are found in the host process that loads the addon.

#include <node_api.h>

#include <cstdint>
#include <cstring>

#include "frostel/background_blur.h"

namespace frostel {

namespace {

constexpr const char* functionName = "setBackgroundBlurRadius";

// The handle is a buffer holding the address of one of the host's views, in native byte order.
constexpr std::size_t handleLength = 8;
static_assert(sizeof(platform::View*) == handleLength);

bool blurFromArguments(napi_env env, napi_callback_info info) {
  std::size_t count = 2;
  napi_value arguments[2] = {};
  if (napi_get_cb_info(env, info, &count, arguments, nullptr, nullptr) != napi_ok || count != 2) {
    return false;
  }
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_get_buffer_info(env, arguments[0], &data, &length) != napi_ok ||
      length != handleLength) {
    return false;
  }
  // Read as the number it is: a 32-bit conversion would wrap large radii around before the clamp.
  double radius = 0;
  if (napi_get_value_double(env, arguments[1], &radius) != napi_ok) return false;

  platform::View* view = nullptr;
  std::memcpy(&view, data, handleLength);
  return setBlurRadius(view, radius);
}

napi_value SetBackgroundBlurRadius(napi_env env, napi_callback_info info) {
  napi_value result = nullptr;
  napi_get_boolean(env, blurFromArguments(env, info), &result);
  return result;
}

}  // namespace

}  // namespace frostel

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value function = nullptr;
  if (napi_create_function(env, frostel::functionName, NAPI_AUTO_LENGTH,
                           frostel::SetBackgroundBlurRadius, nullptr, &function) == napi_ok) {
    napi_set_named_property(env, exports, frostel::functionName, function);
  }
  return exports;
}

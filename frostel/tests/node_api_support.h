#pragma once

// Small Node-API helpers for the test-only addons. A failed call throws a JavaScript error
// (as a C++ exception here, turned into a JavaScript one at the callback boundary).

#include <node_api.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace frostel::test {

inline void check(napi_status status, const char* what) {
  if (status != napi_ok) throw std::runtime_error(std::string(what) + " failed");
}

inline std::vector<napi_value> arguments(napi_env env, napi_callback_info info,
                                         std::size_t expected) {
  std::size_t count = expected;
  std::vector<napi_value> values(expected);
  check(napi_get_cb_info(env, info, &count, values.data(), nullptr, nullptr), "napi_get_cb_info");
  if (count != expected) throw std::runtime_error("wrong argument count");
  return values;
}

inline std::int64_t integer(napi_env env, napi_value value) {
  std::int64_t result = 0;
  check(napi_get_value_int64(env, value, &result), "napi_get_value_int64");
  return result;
}

inline napi_value number(napi_env env, double value) {
  napi_value result = nullptr;
  check(napi_create_double(env, value, &result), "napi_create_double");
  return result;
}

inline napi_value boolean(napi_env env, bool value) {
  napi_value result = nullptr;
  check(napi_get_boolean(env, value, &result), "napi_get_boolean");
  return result;
}

inline napi_value string(napi_env env, const std::string& value) {
  napi_value result = nullptr;
  check(napi_create_string_utf8(env, value.data(), value.size(), &result),
        "napi_create_string_utf8");
  return result;
}

inline napi_value object(napi_env env) {
  napi_value result = nullptr;
  check(napi_create_object(env, &result), "napi_create_object");
  return result;
}

inline void set(napi_env env, napi_value target, const char* name, napi_value value) {
  check(napi_set_named_property(env, target, name, value), "napi_set_named_property");
}

inline napi_value array(napi_env env, const std::vector<napi_value>& elements) {
  napi_value result = nullptr;
  check(napi_create_array_with_length(env, elements.size(), &result), "napi_create_array");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    check(napi_set_element(env, result, static_cast<std::uint32_t>(i), elements[i]),
          "napi_set_element");
  }
  return result;
}

using Callback = napi_value (*)(napi_env, napi_callback_info);

// Wraps `body` so that a C++ exception becomes a thrown JavaScript error.
template <napi_value (*body)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) {
  try {
    return body(env, info);
  } catch (const std::exception& error) {
    napi_throw_error(env, nullptr, error.what());
    return nullptr;
  }
}

inline void exportFunction(napi_env env, napi_value exports, const char* name, Callback callback) {
  napi_value function = nullptr;
  check(napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function),
        "napi_create_function");
  set(env, exports, name, function);
}

}  // namespace frostel::test

// A test-only stand-in for the window server's two private functions, loaded into the test's
// Node process (globally, so that a process-wide lookup finds them). It records every blur
// request and answers with a status the test chooses. Built twice: with both functions, and
// with only the connection (FAKE_WINDOW_SERVER_CONNECTION_ONLY).

#include <mutex>

#include "frostel/tests/node_api_support.h"
#include "platform/app_kit_window.h"

namespace {

// The connection id this fake hands out; any value the caller could not guess.
constexpr std::int32_t connectionID = 0x5a17;

struct BlurRequest {
  std::int32_t connection;
  platform::WindowNumber window;
  std::int32_t radius;
};

// Requests come from every thread that loaded the addon.
struct Record {
  std::mutex lock;
  std::vector<BlurRequest> requests;
  std::int32_t status = 0;
};

Record& record() {
  static Record* instance = new Record;
  return *instance;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CGSMainConnectionID() {
  return connectionID;
}

#ifndef FAKE_WINDOW_SERVER_CONNECTION_ONLY
extern "C" __attribute__((visibility("default"))) std::int32_t CGSSetWindowBackgroundBlurRadius(
    std::int32_t connection, platform::WindowNumber window, std::int32_t radius) {
  std::lock_guard guard(record().lock);
  record().requests.push_back({connection, window, radius});
  return record().status;
}
#endif

namespace frostel::test {

namespace {

// requests(): every blur request so far, as {connection, window, radius}.
napi_value requests(napi_env env, napi_callback_info info) {
  arguments(env, info, 0);
  std::vector<BlurRequest> requests;
  {
    std::lock_guard guard(record().lock);
    requests = record().requests;
  }
  std::vector<napi_value> entries;
  for (const auto& request : requests) {
    napi_value entry = object(env);
    set(env, entry, "connection", number(env, request.connection));
    set(env, entry, "window", number(env, static_cast<double>(request.window)));
    set(env, entry, "radius", number(env, request.radius));
    entries.push_back(entry);
  }
  return array(env, entries);
}

// answerWith(status): the status later blur requests get.
napi_value answerWith(napi_env env, napi_callback_info info) {
  const auto status = static_cast<std::int32_t>(integer(env, arguments(env, info, 1)[0]));
  std::lock_guard guard(record().lock);
  record().status = status;
  return nullptr;
}

}  // namespace

}  // namespace frostel::test

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace frostel::test;
  set(env, exports, "connectionID", number(env, connectionID));
  exportFunction(env, exports, "requests", guarded<requests>);
  exportFunction(env, exports, "answerWith", guarded<answerWith>);
  return exports;
}

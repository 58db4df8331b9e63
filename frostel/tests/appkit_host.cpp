// A test-only addon that plays the host: it makes views and windows and hands a view to
// JavaScript as the host does, a Buffer holding the view's address.

#include <cstring>
#include <memory>
#include <mutex>

#include "frostel/tests/node_api_support.h"
#include "platform/app_kit_window.h"

namespace frostel::test {

namespace {

// The host's windows and views live as long as the process; worker threads make theirs too.
struct Host {
  std::mutex lock;
  std::vector<std::unique_ptr<platform::Window>> windows;
  std::vector<std::unique_ptr<platform::View>> views;
};

Host& host() {
  static Host* instance = new Host;
  return *instance;
}

napi_value handleOf(napi_env env, platform::View* view) {
  void* data = nullptr;
  napi_value buffer = nullptr;
  check(napi_create_buffer(env, sizeof view, &data, &buffer), "napi_create_buffer");
  std::memcpy(data, &view, sizeof view);
  return buffer;
}

platform::View* viewOf(napi_env env, napi_value handle) {
  void* data = nullptr;
  std::size_t length = 0;
  check(napi_get_buffer_info(env, handle, &data, &length), "napi_get_buffer_info");
  platform::View* view = nullptr;
  if (length != sizeof view) throw std::runtime_error("not a view handle");
  std::memcpy(&view, data, sizeof view);
  return view;
}

platform::View* newView() {
  std::lock_guard guard(host().lock);
  host().views.push_back(std::make_unique<platform::View>());
  return host().views.back().get();
}

// openWindow(number): the handle of the content view of a new window with that number.
napi_value openWindow(napi_env env, napi_callback_info info) {
  auto number = integer(env, arguments(env, info, 1)[0]);
  auto window = std::make_unique<platform::Window>(number);
  platform::View* view = newView();
  window->setContentView(view);
  {
    std::lock_guard guard(host().lock);
    host().windows.push_back(std::move(window));
  }
  return handleOf(env, view);
}

// detachedView(): the handle of a view that is in no window.
napi_value detachedView(napi_env env, napi_callback_info info) {
  arguments(env, info, 0);
  return handleOf(env, newView());
}

// windowOf(handle): the material and record of the handle's window.
napi_value windowOf(napi_env env, napi_callback_info info) {
  platform::Window* window = viewOf(env, arguments(env, info, 1)[0])->window();
  if (window == nullptr) throw std::runtime_error("the view is in no window");
  napi_value state = object(env);
  set(env, state, "opaque", boolean(env, window->isOpaque()));
  platform::Color color = window->backgroundColor();
  napi_value background = object(env);
  set(env, background, "red", number(env, color.red));
  set(env, background, "green", number(env, color.green));
  set(env, background, "blue", number(env, color.blue));
  set(env, background, "alpha", number(env, color.alpha));
  set(env, state, "backgroundColor", background);
  set(env, state, "hasShadow", boolean(env, window->hasShadow()));
  std::vector<napi_value> record;
  for (const auto& message : window->record()) record.push_back(string(env, message));
  set(env, state, "record", array(env, record));
  return state;
}

}  // namespace

}  // namespace frostel::test

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace frostel::test;
  exportFunction(env, exports, "openWindow", guarded<openWindow>);
  exportFunction(env, exports, "detachedView", guarded<detachedView>);
  exportFunction(env, exports, "windowOf", guarded<windowOf>);
  return exports;
}

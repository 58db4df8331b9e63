#include "common/detached_thread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace common {

void startDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    // The library's own text is the errno's alone; the reply says what could not be had.
    throw std::system_error(error.code(), "cannot start a thread");
  }
}

}  // namespace common

#include "vocalen/last_resort.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "vocalen/output.h"

namespace vocalen {

namespace {

std::terminate_handler previousHandler = nullptr;  // written once, before any thread starts

[[noreturn]] void lastResort() noexcept {
  // A failure inside it (the rethrow wants a little memory) ends the process as before.
  static thread_local bool entered = false;
  if (!entered) {
    entered = true;
    // Rethrown to be told apart: a copy or a message of it would want memory.
    if (const std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::bad_alloc&) {
        Output::failOutOfMemory();
      } catch (...) {
      }
    }
  }
  if (previousHandler) previousHandler();
  std::abort();
}

}  // namespace

void installLastResort() { previousHandler = std::set_terminate(lastResort); }

}  // namespace vocalen

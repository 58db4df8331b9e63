#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "drevon/core/bounds.h"

// A window as the window server lists it: its number, owner, title and frame.
//
// Thread-safety: a plain value.

namespace drevon {

struct Window {
  std::uint32_t id = 0;
  pid_t pid = 0;
  std::string title;  // empty when the window has none
  Rect rect;
};

}  // namespace drevon

#pragma once

#include <string>

// Random (version 4) UUIDs. Thread-safety: may be called from any thread.

namespace common {

// A fresh UUID in its 36-character upper-case text form.
std::string uuidString();

}  // namespace common

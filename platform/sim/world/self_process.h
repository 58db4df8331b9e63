#pragma once

#include <optional>
#include <string>

#include "platform/process_table.h"

// This program's own process, read from the real kernel: the desktop is simulated, the program
// is not.
//
// Thread-safety: may be called from any thread.

namespace platform::sim {

// The program's kernel record (start time, effective uid, parent), absent when /proc cannot be
// read.
std::optional<BsdProcessInfo> selfBsdInfo();

// The program's executable path, empty when it cannot be read.
std::string selfExecutablePath();

}  // namespace platform::sim

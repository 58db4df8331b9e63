#pragma once

#include "common/json.h"

// Diagnostic lines on standard error: one compact JSON object with sorted keys, written in one
// write; errors are ignored.
//
// Thread-safety: any thread.

namespace drevon {

void writeDiagnostic(const common::Json& line);

}  // namespace drevon

#pragma once

#include "common/json.h"

// The "apps.list" result: the running applications a session could target (not this program,
// not terminated, with a usable bundle identifier), at most 200, each with at most 100 of its
// layer-0 windows front to back. Names and titles are clipped to 512 UTF-16 units.
//
// Thread-safety: may be called from any thread.

namespace drevon {

common::Json appsList();

}  // namespace drevon

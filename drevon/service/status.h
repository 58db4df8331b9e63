#pragma once

#include "common/json.h"

// The "status" report: permissions, capabilities and the background actions on offer. Never
// prompts and never fails.
//
// Thread-safety: may be called from any thread.

namespace drevon {

class Service;

common::Json status(const Service& service);

}  // namespace drevon

#pragma once

#include <string_view>

// The "status" report: permissions, capabilities and the background actions on offer. Never
// prompts and never fails.
//
// Thread-safety: may be called from any thread.

namespace drevon {

class Service;

// The report's JSON text as replies write it; kept for the life of the process.
std::string_view statusText(const Service& service);

}  // namespace drevon

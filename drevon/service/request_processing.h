#pragma once

#include <optional>
#include <string_view>

#include "drevon/service/request_work.h"

// One request line from the host, from its bytes to its work item: the envelope and method
// checks, the owner epoch, the receipt time, and where the work runs (inline for "stop" and
// "activity.observe", else on the operation queue, at most 64 waiting or running).
//
// Thread-safety: called on the reader thread, one line at a time.

namespace drevon {

class Service;

// Handles one line (without its newline): every refusal becomes a reply, never an error.
void process(Service& service, std::string_view line);

// The checks of process() up to the work context. A refused line is answered here (id "invalid"
// until the id was read, method "status" until a known method was read) and gives nothing.
std::optional<WorkContext> acceptRequest(Service& service, std::string_view line);

}  // namespace drevon

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/queue.h"
#include "platform/sim/world/world.h"

// Another application reading the general pasteboard, as a paste into it would.
//
// Thread-safety: may be called from any thread but the one that serves data providers; blocks
// while a provider produces promised data.

namespace platform::sim {

// Reads the types of the item at that position, one after another and each as its own request
// (the same type may come twice): every read is recorded as "pasteboardRead", and a promised type
// is asked of its provider first. Returns the data of each read, absent when there was none.
std::vector<std::optional<PasteboardData>> readPasteboardAsConsumer(
    World& world, std::size_t item, const std::vector<std::string>& types);

// The answer of the pasteboardRead command: {"ok":true,"data":[value, ...]} with the values of
// the scenario form (string, {"base64": ...} or null).
Json pasteboardReadAnswer(World& world, std::size_t item, const std::vector<std::string>& types);

// The queue that serves data providers ("simdesk.pasteboard.providers"), as the system's own
// thread does. Made by platform::initialize(), so that a read never needs a new thread; throws
// std::system_error when a first call cannot start its thread.
Queue& pasteboardProviderQueue();

}  // namespace platform::sim

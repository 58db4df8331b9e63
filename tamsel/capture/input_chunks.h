#pragma once

#include <functional>
#include <string_view>

// Standard-input style reading for Tamsel's listeners: the bytes of a descriptor as the reads
// deliver them, on a thread of their own.

namespace tamsel {

// Reads fd on a new thread until end of input (a read error ends the input too): onChunk runs
// on that thread with the bytes of each read, in order, then onEnd once (when given). Returns
// at once; the thread is never joined and leaves fd open. Whatever the handlers use must
// outlive the thread, or be held weakly by them.
void readInputChunks(int fd, std::function<void(std::string_view chunk)> onChunk,
                     std::function<void()> onEnd = {});

}  // namespace tamsel

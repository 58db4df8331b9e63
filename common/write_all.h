#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Writes a whole buffer to a descriptor: a short write continues with the rest, an interrupted
// write is made again, and a descriptor that would block is waited on until it takes more.
// Returns 0 once every byte is written, else the errno of the write that failed (EIO for a write
// that took nothing); what was written before the failure stays written.
//
// Thread-safety: callers that share a descriptor serialise their writes themselves.

namespace common {

[[nodiscard]] int writeAll(int fd, std::string_view bytes);
[[nodiscard]] int writeAll(int fd, std::span<const std::uint8_t> bytes);

// The same, giving up with ECANCELED once stopped is set: it is read before each system call and
// after each return, so a signal that interrupts a blocked call ends the write (see
// stoppable_write.h). The last byte written makes the write whole, whatever stopped says then.
[[nodiscard]] int writeAll(int fd, std::string_view bytes, const std::atomic<bool>& stopped);

}  // namespace common

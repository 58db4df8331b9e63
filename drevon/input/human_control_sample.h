#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "drevon/core/bounds.h"

// One consistent reading of what the human controls: the foreground process, the cursor and the
// HID event counters of the pointer and of every input type. Consistent means nothing changed
// while it was read: the counters and the foreground read the same before and after the cursor.
//
// Thread-safety: a plain value; capture() may run on any thread and takes no lock.

namespace drevon {

struct HumanControlSample {
  // Event types: mouse moved and the three drags.
  static constexpr std::array<std::uint32_t, 4> pointerTypes{5, 6, 7, 27};
  // The pointer types, then buttons down and up, keys down and up, flags changed, scroll wheel.
  static constexpr std::array<std::uint32_t, 14> inputTypes{5, 6,  7,  27, 1,  2,  3,
                                                            4, 25, 26, 10, 11, 12, 22};

  // What a capture reads, in the order it reads it; the system's by default.
  struct Readings {
    std::function<std::uint64_t()> pointerCount;
    std::function<std::uint64_t()> inputCount;
    std::function<std::optional<std::int32_t>()> foreground;
    std::function<std::optional<Point>()> cursor;  // absent: no event could be made
    std::function<std::uint64_t()> uptimeNs;

    static Readings system();
  };

  std::int32_t foregroundPid = 0;
  Point cursor;
  std::uint64_t pointerCount = 0;
  std::uint64_t inputCount = 0;
  std::uint64_t observedAtNs = 0;

  bool operator==(const HumanControlSample&) const = default;

  // At most four tries. Throws HumanControlViolation unavailableSample at once without a
  // foreground process or a cursor, unstableSample after four readings that changed meanwhile.
  static HumanControlSample capture(const Readings& readings = Readings::system());
  // The sum of the HID counters of the pointer types now.
  static std::uint64_t pointerCounter();
};

}  // namespace drevon

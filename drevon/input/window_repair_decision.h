#pragma once

#include <cstdint>
#include <optional>

// Whether the victim's window must be raised again after the target's activation. It reads
// nothing from the system: window numbers and front-to-back positions (0 frontmost) come in.
//
// Thread-safety: a pure function.

namespace drevon {

enum class WindowRepairDecision { none, wait, handoff, raiseSaved };

// `saved` is the victim's focused window saved before the activation, `current` its focused
// window now; `targetIndex` and `savedIndex` are the positions of the target's window and of the
// saved window. Answers `handoff` when the foreground or a focused window is no longer the one
// the repair acts for, `wait` while the facts are incomplete, `raiseSaved` when the target's
// window stands in front of the saved one, and `none` when nothing needs raising.
WindowRepairDecision windowRepairDecision(std::int32_t victim,
                                          std::optional<std::int32_t> foreground,
                                          std::optional<std::uint32_t> saved,
                                          std::optional<std::uint32_t> current,
                                          std::optional<int> targetIndex,
                                          std::optional<int> savedIndex, bool identitiesValid);

}  // namespace drevon

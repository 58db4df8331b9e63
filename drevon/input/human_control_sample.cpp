#include "drevon/input/human_control_sample.h"

#include "drevon/core/live_foreground.h"
#include "drevon/input/human_control_violation.h"
#include "drevon/input/human_input_readings.h"
#include "platform/clock.h"

namespace drevon {
namespace {

constexpr int kTries = 4;

[[noreturn]] void violation(HumanControlViolation::Kind kind) { throw HumanControlViolation{kind}; }

}  // namespace

HumanControlSample::Readings HumanControlSample::Readings::system() {
  return Readings{
      [] { return hidCounterSum(pointerTypes); },
      [] { return hidCounterSum(inputTypes); },
      []() -> std::optional<std::int32_t> { return LiveForeground::pid(); },
      [] { return currentCursor(); },
      [] { return platform::uptimeNanoseconds(); },
  };
}

HumanControlSample HumanControlSample::capture(const Readings& readings) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::uint64_t pointerBefore = readings.pointerCount();
    const std::uint64_t inputBefore = readings.inputCount();
    const std::optional<std::int32_t> foreground = readings.foreground();
    if (!foreground) violation(HumanControlViolation::Kind::unavailableSample);
    const std::optional<Point> cursor = readings.cursor();
    if (!cursor) violation(HumanControlViolation::Kind::unavailableSample);
    const std::uint64_t observedAt = readings.uptimeNs();
    const std::uint64_t pointerAfter = readings.pointerCount();
    const std::uint64_t inputAfter = readings.inputCount();
    const std::optional<std::int32_t> foregroundAfter = readings.foreground();
    if (pointerAfter != pointerBefore || inputAfter != inputBefore ||
        foregroundAfter != foreground) {
      continue;
    }
    return HumanControlSample{*foreground, *cursor, pointerAfter, inputBefore, observedAt};
  }
  violation(HumanControlViolation::Kind::unstableSample);
}

std::uint64_t HumanControlSample::pointerCounter() { return hidCounterSum(pointerTypes); }

}  // namespace drevon

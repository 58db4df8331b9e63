#include "drevon/input/human_control_sample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "drevon/input/human_control_violation.h"

namespace drevon {
namespace {

using Kind = HumanControlViolation::Kind;

// Readings that change between the reads of a try for the first `unstable` tries: each try reads
// the pointer sum, the input sum, the foreground, the cursor, the time, then the three again.
struct Script {
  int unstable = 0;
  std::optional<std::int32_t> foreground = 4343;
  std::optional<Point> cursor = Point{5, 6};
  int reads = 0;
  int tries = 0;

  HumanControlSample::Readings readings() {
    return HumanControlSample::Readings{
        [this] { return std::uint64_t(100 + (reads++ % 2 == 1 && tries <= unstable ? 1 : 0)); },
        [this] { return std::uint64_t(200); },
        [this] {
          ++tries;
          return foreground;
        },
        [this] { return cursor; },
        [] { return std::uint64_t(777); },
    };
  }
};

std::optional<Kind> failure(Script& script) {
  try {
    HumanControlSample::capture(script.readings());
  } catch (const HumanControlViolation& violation) {
    return violation.kind;
  }
  return std::nullopt;
}

TEST(HumanControlSampleTest, ATryThatChangedMeanwhileIsReadAgainFourTimesAtMost) {
  for (int unstable : {0, 3}) {
    Script script{.unstable = unstable * 2};
    const HumanControlSample got = HumanControlSample::capture(script.readings());
    EXPECT_EQ(got, (HumanControlSample{4343, Point{5, 6}, 100, 200, 777})) << unstable;
  }
  Script script{.unstable = 8};
  EXPECT_EQ(failure(script), Kind::unstableSample);
}

TEST(HumanControlSampleTest, NoForegroundOrNoEventIsUnavailableAtOnce) {
  Script noFront{.foreground = std::nullopt};
  EXPECT_EQ(failure(noFront), Kind::unavailableSample);
  Script noEvent{.cursor = std::nullopt};
  EXPECT_EQ(failure(noEvent), Kind::unavailableSample);
  EXPECT_EQ(noEvent.tries, 1);
}

}  // namespace
}  // namespace drevon

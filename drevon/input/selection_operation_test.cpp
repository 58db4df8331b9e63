#include "drevon/input/selection_operation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drevon/core/failure.h"

namespace drevon {
namespace {

using Mode = SelectionText::Mode;
constexpr const char* kCheckpoint = "|";

// Steps that record what ran, in order. Each step is named with its call number where it runs
// twice ("read1", "validate2").
struct Recorder {
  std::vector<std::string> values{"say hello"};  // one per read; the last repeats
  std::string failing;                           // the step that throws
  int stopAt = 0;                                // the checkpoint call that throws (0: none)
  std::vector<std::string> log;
  std::optional<platform::AXRange> written;
  int reads = 0;
  int validations = 0;
  int checkpoints = 0;

  void step(const std::string& name) {
    log.push_back(name);
    if (name == failing) fail("unsupported", name);
  }

  SelectionOperation::Steps steps() {
    return {
        .readValue =
            [this] {
              ++reads;
              step("read" + std::to_string(reads));
              return values[std::min<std::size_t>(reads, values.size()) - 1];
            },
        .focus = [this] { step("focus"); },
        .validate = [this] { step("validate" + std::to_string(++validations)); },
        .write =
            [this](const platform::AXRange& range) {
              step("write");
              written = range;
            },
        .checkpoint =
            [this] {
              log.push_back(kCheckpoint);
              if (++checkpoints == stopAt) fail("cancelled", "Session stopped");
            },
    };
  }

  platform::AXRange perform(const std::string& text, Mode mode = Mode::text) {
    return SelectionOperation::perform(text, std::nullopt, std::nullopt, mode, steps());
  }

  // The log without the checkpoints.
  std::vector<std::string> stepsRun() const {
    std::vector<std::string> steps;
    for (const std::string& entry : log) {
      if (entry != kCheckpoint) steps.push_back(entry);
    }
    return steps;
  }
  // The log with each run of checkpoints as one.
  std::vector<std::string> sequence() const {
    std::vector<std::string> entries;
    for (const std::string& entry : log) {
      if (entry != kCheckpoint || entries.empty() || entries.back() != kCheckpoint) {
        entries.push_back(entry);
      }
    }
    return entries;
  }
};

template <typename Body>
std::optional<SelectionOperation::Failure> selectionFailureOf(Body&& body) {
  try {
    body();
  } catch (SelectionOperation::Failure failure) {
    return failure;
  }
  return std::nullopt;
}

template <typename Body>
std::optional<Failure> failureOf(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

const std::vector<std::string> kAllSteps{"read1", "focus",     "validate1",
                                         "read2", "validate2", "write"};

TEST(SelectionOperationTest, RunsTheStepsInOrderWithACheckpointBetweenEveryTwo) {
  Recorder run;
  const platform::AXRange range = run.perform("hello");
  EXPECT_EQ(range, (platform::AXRange{4, 5}));
  EXPECT_EQ(run.written, range);
  EXPECT_EQ(run.sequence(),
            (std::vector<std::string>{"|", "read1", "|", "focus", "|", "validate1", "|", "read2",
                                      "|", "validate2", "|", "write"}));
}

TEST(SelectionOperationTest, WritesTheRangeOfTheMode) {
  const std::pair<Mode, platform::AXRange> cases[] = {
      {Mode::text, {4, 5}}, {Mode::before, {4, 0}}, {Mode::after, {9, 0}}};
  for (const auto& [mode, expected] : cases) {
    Recorder run;
    EXPECT_EQ(run.perform("hello", mode), expected);
    EXPECT_EQ(run.written, expected);
  }
}

TEST(SelectionOperationTest, AMissingOrAmbiguousTextIsRefusedBeforeFocus) {
  const std::pair<std::string, std::string> cases[] = {
      {"say hello", "bye"}, {"hello hello", "hello"}, {"aaa", "aa"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value + " / " + text);
    Recorder run;
    run.values = {value};
    EXPECT_EQ(selectionFailureOf([&] { run.perform(text); }),
              SelectionOperation::Failure::missingOrAmbiguous);
    EXPECT_EQ(run.stepsRun(), (std::vector<std::string>{"read1"}));
  }
}

TEST(SelectionOperationTest, AValueChangedBetweenTheReadsIsNeverWritten) {
  // The second pair reads the same text in another normalisation form: still a change.
  const std::vector<std::string> cases[] = {
      {"say hello", "say hello!"}, {"caf\u00e9 hello", "cafe\u0301 hello"}, {"say hello", ""}};
  for (const std::vector<std::string>& values : cases) {
    SCOPED_TRACE(values[1]);
    Recorder run;
    run.values = values;
    EXPECT_EQ(selectionFailureOf([&] { run.perform("hello"); }),
              SelectionOperation::Failure::valueChanged);
    EXPECT_EQ(run.stepsRun(), (std::vector<std::string>{"read1", "focus", "validate1", "read2"}));
    EXPECT_FALSE(run.written);
  }
}

TEST(SelectionOperationTest, AStepsFailurePassesThroughAndEndsTheOperation) {
  for (std::size_t failing = 0; failing < kAllSteps.size(); ++failing) {
    SCOPED_TRACE(kAllSteps[failing]);
    Recorder run;
    run.failing = kAllSteps[failing];
    const std::optional<Failure> failure = failureOf([&] { run.perform("hello"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "unsupported");
    EXPECT_EQ(failure->message, kAllSteps[failing]);
    EXPECT_EQ(run.stepsRun(),
              std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + failing + 1));
    EXPECT_EQ(run.log.back(), kAllSteps[failing]);
    EXPECT_FALSE(run.written);
  }
}

TEST(SelectionOperationTest, AStopAtAnyCheckpointEndsTheOperationThere) {
  Recorder whole;
  whole.perform("hello");
  ASSERT_GT(whole.checkpoints, 6);
  for (int stop = 1; stop <= whole.checkpoints; ++stop) {
    SCOPED_TRACE(stop);
    Recorder run;
    run.stopAt = stop;
    const std::optional<Failure> failure = failureOf([&] { run.perform("hello"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "cancelled");
    EXPECT_EQ(failure->message, "Session stopped");
    // Everything up to the stopping checkpoint ran, and nothing after it.
    EXPECT_EQ(run.log, std::vector<std::string>(
                           whole.log.begin(),
                           whole.log.begin() + static_cast<std::ptrdiff_t>(run.log.size())));
    EXPECT_EQ(run.log.back(), kCheckpoint);
    EXPECT_EQ(run.checkpoints, stop);
    EXPECT_FALSE(run.written);
  }
}

TEST(SelectionOperationTest, ItsFailuresHaveTheirReplies) {
  const Failure missing = selectionFailure(SelectionOperation::Failure::missingOrAmbiguous);
  EXPECT_EQ(missing.code, "element-unavailable");
  EXPECT_EQ(missing.message, "Selection text is missing or ambiguous");
  const Failure changed = selectionFailure(SelectionOperation::Failure::valueChanged);
  EXPECT_EQ(changed.code, "stale-snapshot");
  EXPECT_EQ(changed.message, "Selection text changed before mutation; observe again");
}

}  // namespace
}  // namespace drevon

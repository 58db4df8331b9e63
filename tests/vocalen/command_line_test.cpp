// The command line: the table of commands and options, its exact messages, and the time-out
// option's strict number.

#include <gtest/gtest.h>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

const std::string kUnknownCommand =
    errorLine("badInput",
              "Unknown command. Use status, install-assets, transcribe or request-authorization.");
const std::string kBadTimeout = errorLine("badInput", "--timeout-ms must be a positive integer.");

struct Refused {
  std::vector<std::string> arguments;
  std::string line;
};

TEST(CommandLineTest, RefusedCommandLinesEndWithOneBadInputLine) {
  const std::vector<std::string> transcribe{"transcribe", "--input", "/a.wav",
                                            "--locale",   "en",      "--timeout-ms"};
  auto withTimeout = [&](std::string value) {
    std::vector<std::string> arguments = transcribe;
    arguments.push_back(std::move(value));
    return arguments;
  };
  const std::vector<Refused> cases{
      {{}, kUnknownCommand},
      {{"--locale", "en"}, kUnknownCommand},
      {{"Status", "--locale", "en"}, kUnknownCommand},
      {{"transcribe"}, errorLine("badInput", "transcribe requires --input.")},
      {{"transcribe", "--input", "/a.wav"}, errorLine("badInput", "transcribe requires --locale.")},
      {{"status"}, errorLine("badInput", "status requires --locale.")},
      {{"install-assets"}, errorLine("badInput", "install-assets requires --locale.")},
      {{"status", "--locale"}, errorLine("badInput", "--locale requires a value.")},
      {{"status", "--locale", ""}, errorLine("badInput", "--locale requires a value.")},
      {{"status", "--input", "/a.wav"},
       errorLine("badInput", "Unknown argument for status: --input")},
      {{"status", "--timeout-ms", "5", "--locale", "en"},
       errorLine("badInput", "Unknown argument for status: --timeout-ms")},
      {{"status", "--locale=en"},
       errorLine("badInput", "Unknown argument for status: --locale=en")},
      {{"request-authorization", "--input", "/a.wav"},
       errorLine("badInput", "Unknown argument for request-authorization: --input")},
      // Left to right: the unknown option before the missing value after it.
      {{"transcribe", "--bogus", "--input"},
       errorLine("badInput", "Unknown argument for transcribe: --bogus")},
      {{"transcribe", "--input", "/a.wav", "--locale"},
       errorLine("badInput", "--locale requires a value.")},
      {withTimeout("0"), kBadTimeout},
      {withTimeout("-3"), kBadTimeout},
      {withTimeout("12ms"), kBadTimeout},
      {withTimeout(" 5"), kBadTimeout},
      {withTimeout("+"), kBadTimeout},
      {withTimeout("9223372036854775808"), kBadTimeout},
      {withTimeout("-9223372036854775809"), kBadTimeout},
      {withTimeout("1.5"), kBadTimeout},
  };
  for (const Refused& refused : cases) {
    std::string shown;
    for (const std::string& argument : refused.arguments) shown += " [" + argument + "]";
    SCOPED_TRACE(shown);
    const Finished finished = run(refused.arguments);
    EXPECT_EQ(finished.lines, std::vector<std::string>{refused.line});
    EXPECT_EQ(finished.exitStatus, 1);
  }
}

TEST(CommandLineTest, OptionValuesAreTakenAsTheyAreAndTheLastOneWins) {
  const std::string os = "Version 14.5";
  // A value that looks like an option is still the value.
  EXPECT_EQ(run({"status", "--locale", "--input"}).lines,
            std::vector<std::string>{
                statusLine(std::nullopt, false, "authorized", false, "--input", false, os)});
  const Finished repeated = run({"status", "--locale", "en_US", "--locale", "fr"});
  EXPECT_EQ(repeated.lines, std::vector<std::string>{statusLine(std::nullopt, false, "authorized",
                                                                false, "fr", false, os)});
  EXPECT_EQ(repeated.exitStatus, 0);
}

TEST(CommandLineTest, AcceptedTimeOutsReachTheTranscription) {
  // A valid time-out gets past the parser to the transcription's own first test.
  for (const char* timeout : {"+250000", "9223372036854775807"}) {
    SCOPED_TRACE(timeout);
    const Finished finished =
        run({"transcribe", "--input", "relative.wav", "--locale", "en", "--timeout-ms", timeout});
    EXPECT_EQ(finished.lines,
              std::vector<std::string>{errorLine("badInput", "--input must be an absolute path.")});
  }
}

TEST(CommandLineTest, ArgumentsThatAreNotUtf8AreRepairedBeforeTheyAreEchoed) {
  const Finished finished = run({"status", "--locale", "en", "--l\xC3\x28\xFF"});
  EXPECT_EQ(finished.lines,
            std::vector<std::string>{errorLine(
                "badInput", "Unknown argument for status: --l\xEF\xBF\xBD(\xEF\xBF\xBD")});
  EXPECT_EQ(finished.exitStatus, 1);
  const Finished status = run({"status", "--locale", "\xE2\x82"});
  EXPECT_EQ(status.lines,
            std::vector<std::string>{statusLine(std::nullopt, false, "authorized", false,
                                                "\xEF\xBF\xBD", false, "Version 14.5")});
}

}  // namespace
}  // namespace vocalen_e2e

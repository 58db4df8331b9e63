// "status" and "request-authorization": the engine chosen on each band of system versions, the
// locale reported, the permission and the models.

#include <signal.h>

#include <gtest/gtest.h>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

struct StatusCase {
  std::string os;
  std::string locale;
  std::string line;
};

TEST(StatusTest, SupportedAndUnsupportedLocalesOnEachSystemBand) {
  const std::vector<StatusCase> cases{
      // Before 13.0 the classic recognizer alone; its locale already has hyphens.
      {"12.6", "en_US",
       statusLine("sfSpeech", true, "authorized", true, "en-US", true, "Version 12.6")},
      {"12.6", "de_DE",
       statusLine(std::nullopt, false, "authorized", false, "de_DE", false, "Version 12.6")},
      {"14.5", "en-US",
       statusLine("sfSpeech", true, "authorized", true, "en-US", true, "Version 14.5")},
      {"14.5", "en",
       statusLine(std::nullopt, false, "authorized", false, "en", false, "Version 14.5")},
      {"25.9", "en_us",
       statusLine("sfSpeech", true, "authorized", true, "en-US", true, "Version 25.9")},
      // 26.0: the speech transcriber, with its equivalent locale; no model installed yet.
      {"26.0", "en",
       statusLine("speechTranscriber", false, "notRequired", true, "en-US", true, "Version 26.0")},
      {"26.0", "fr_FR",
       statusLine(std::nullopt, false, "authorized", false, "fr_FR", false, "Version 26.0")},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.os + " " + c.locale);
    const Finished finished = run({"status", "--locale", c.locale}, onSystem(c.os));
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(finished.exitStatus, 0);
  }
}

TEST(StatusTest, AutoIsTheCurrentLocale) {
  Json scenario = onSystem("14.5");
  scenario["system"]["locale"] = "de_DE";
  EXPECT_EQ(run({"status", "--locale", "auto"}, scenario).lines,
            std::vector<std::string>{statusLine(std::nullopt, false, "authorized", false, "de-DE",
                                                false, "Version 14.5")});
  scenario["system"]["locale"] = "en_US";
  EXPECT_EQ(run({"status", "--locale", "auto"}, scenario).lines,
            std::vector<std::string>{
                statusLine("sfSpeech", true, "authorized", true, "en-US", true, "Version 14.5")});
}

TEST(StatusTest, PermissionAndEngineStateShapeTheClassicRecognizersStatus) {
  struct Case {
    std::string permission;
    Json speech;
    std::string line;
  };
  const std::string os = "Version 14.5";
  const std::vector<Case> cases{
      {"notDetermined", Json::object(),
       statusLine("sfSpeech", true, "notDetermined", true, "en-US", true, os)},
      {"denied", Json::object(), statusLine("sfSpeech", true, "denied", false, "en-US", true, os)},
      {"restricted", Json::object(),
       statusLine("sfSpeech", true, "restricted", false, "en-US", true, os)},
      {"authorized", Json{{"recognizerOnDevice", false}},
       statusLine("sfSpeech", false, "authorized", true, "en-US", true, os)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permission + " " + c.speech.dump());
    Json scenario = onSystem("14.5");
    scenario["permissions"] = {{"speechRecognition", c.permission}};
    scenario["speech"] = c.speech;
    EXPECT_EQ(run({"status", "--locale", "en_US"}, scenario).lines,
              std::vector<std::string>{c.line});
  }
}

TEST(StatusTest, TranscribersNeedNoPermissionAndTheDictationTranscriberStandsIn) {
  Json scenario = onSystem("26.1");
  scenario["permissions"] = {{"speechRecognition", "denied"}};
  EXPECT_EQ(run({"status", "--locale", "en_US"}, scenario).lines,
            std::vector<std::string>{statusLine("speechTranscriber", false, "notRequired", true,
                                                "en-US", true, "Version 26.1")});
  scenario["speech"] = {{"speechTranscriberAvailable", false}};
  EXPECT_EQ(run({"status", "--locale", "en_US"}, scenario).lines,
            std::vector<std::string>{statusLine("dictationTranscriber", false, "notRequired", true,
                                                "en-US", true, "Version 26.1")});
}

TEST(StatusTest, RequestAuthorizationAsksThenReportsTheStatusOfItsLocale) {
  struct Case {
    std::string prompt;
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::string os = "Version 14.5";
  const std::vector<Case> cases{
      {"grant",
       {"request-authorization"},
       statusLine("sfSpeech", true, "authorized", true, "en-US", true, os)},
      {"deny",
       {"request-authorization", "--locale", "fr"},
       statusLine(std::nullopt, false, "denied", false, "fr", false, os)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    Json scenario = onSystem("14.5");
    scenario["permissions"] = {{"speechRecognition", "notDetermined"}};
    scenario["speech"] = {{"authorizationPrompt", c.prompt}};
    // Asked while not determined: the status after it carries the user's answer.
    const Finished finished = run(c.arguments, scenario);
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(finished.exitStatus, 0);
  }
}

TEST(StatusTest, AnUnansweredPromptWaitsUntilTerminationCancelsTwoSecondsLater) {
  Json scenario = onSystem("14.5");
  scenario["permissions"] = {{"speechRecognition", "notDetermined"}};
  scenario["speech"] = {{"authorizationPrompt", "ignore"}};
  TemporaryDirectory assets;
  harness::Program program(vocalen({"request-authorization"}, scenario, assets.path(), true));
  ASSERT_TRUE(
      program.waitForLog([](const Json& e) { return e["call"] == "requestSpeechAuthorization"; }));
  program.advance(3600);  // no time limit of its own
  EXPECT_TRUE(program.expectNoLine(0.2));
  expectCancelledAfterTermination(program);
}

}  // namespace
}  // namespace vocalen_e2e

#include <gtest/gtest.h>

#include "platform/sim/world/scenario.h"
#include "platform/sim/world/world.h"

namespace platform::sim {
namespace {

TEST(SpeechScenario, KeysNotGivenTakeTheirDefaultsAndADumpReadsBack) {
  World world;
  world.load(Json::parse(R"({"speech": {"authorizationPrompt": "ignore", "recognitionDelay": 5,
                                        "downloadError": "offline"}})"));
  const Json speech = world.dump()["speech"];
  EXPECT_EQ(speech, Json::parse(R"({"recognizerAvailable": true, "recognizerOnDevice": true,
      "speechTranscriberAvailable": true, "authorizationPrompt": "ignore",
      "recognitionDelay": 5.0, "downloadBytesPerSecond": 20000000.0, "downloadError": "offline"})"));
  World again;
  again.load(world.dump());
  EXPECT_EQ(again.dump()["speech"], speech);

  EXPECT_EQ(world.execute(Json::parse(R"({"op": "set", "path": "/speech/downloadError",
                                           "value": null})"))["ok"],
            true);
  EXPECT_EQ(world.dump()["speech"]["downloadError"], nullptr);
}

TEST(SpeechScenario, IsReadStrictly) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"speech": []})", "/speech: expected an object"},
      {R"({"speech": {"recognizerOnDevise": true}})", "/speech/recognizerOnDevise: unknown key"},
      {R"({"speech": {"recognizerAvailable": 1}})",
       "/speech/recognizerAvailable: expected a boolean"},
      {R"({"speech": {"authorizationPrompt": "allow"}})",
       "/speech/authorizationPrompt: expected one of \"grant\", \"deny\", \"ignore\""},
      {R"({"speech": {"downloadBytesPerSecond": 0}})",
       "/speech/downloadBytesPerSecond: expected a number > 0"},
      {R"({"speech": {"recognitionDelay": -1}})",
       "/speech/recognitionDelay: expected a number >= 0"},
      {R"({"speech": {"downloadError": 3}})", "/speech/downloadError: expected a string or null"},
  };
  for (const auto& [scenario, message] : cases) {
    World world;
    try {
      world.load(Json::parse(scenario));
      ADD_FAILURE() << "accepted " << scenario;
    } catch (const ScenarioError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace
}  // namespace platform::sim

// drevon whose memory runs out while the desktop loads its scenario at start: start-up ends with
// the one line that says so, not with a complaint about the file.

#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/program.h"
#include "tests/harness/temporary_directory.h"

namespace drevon_e2e {
namespace {

// platform::(anonymous namespace)::loadScenario(std::string const&): reading, parsing and loading.
constexpr const char* kLoadScenario =
    "_ZN8platform12_GLOBAL__N_112loadScenarioERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE"
    "E";
// common::parseJsonValueOrThrowBadAlloc[abi:cxx11](std::string_view): parsing alone.
constexpr const char* kParse =
    "_ZN6common29parseJsonValueOrThrowBadAllocB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE";
// platform::sim::World::load(common::Json const&): the world made from the parsed scenario.
constexpr const char* kWorldLoad =
    "_ZN8platform3sim5World4loadERKN8nlohmann16json_abi_v3_11_210basic_jsonINS3_11ordered_"
    "mapESt6vectorNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEblmdSaNS3_14adl_"
    "serializerES6_IhSaIhEEEE";

TEST(ScenarioMemoryTest, MemoryRunningOutWhileTheScenarioLoadsIsSaidAsSuch) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  harness::TemporaryDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  const std::string scenario = directory.path() + "/scenario.json";
  std::ofstream(scenario) << R"({"windows": [{"id": 5, "title": "From file"}]})";
  const std::string said = "simdesk: scenario " + scenario + " cannot be loaded: out of memory\n";
  const struct {
    const char* where;
    std::string rule;
  } cases[] = {
      {"the first allocation of loading", std::string("within:1:") + kLoadScenario},
      {"every allocation of loading", std::string("within:") + kLoadScenario},
      {"every allocation of parsing", std::string("within:") + kParse},
      {"the first allocation of the world's load", std::string("within:1:") + kWorldLoad},
      {"every allocation of the world's load", std::string("within:") + kWorldLoad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    harness::Program drevon(harness::ProgramOptions{.environment = {{"SIMDESK_SCENARIO", scenario}},
                                                    .control = false,
                                                    .failAllocations = c.rule,
                                                    .countAllocations = true});
    const std::optional<int> status = drevon.waitExit();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 70) << "wait status " << *status;
    EXPECT_EQ(drevon.stderrText(), said);
    const std::optional<harness::AllocationCount> allocations = drevon.allocationCount();
    ASSERT_TRUE(allocations);
    EXPECT_GT(allocations->failed, 0u);
  }
}

}  // namespace
}  // namespace drevon_e2e

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/world/world.h"
#include "platform/window_list.h"

namespace platform {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("simdesk-init-" + std::to_string(getpid()) + "-" + name))
      .string();
}

// The death-test child makes its own files and removes them when it exits, whatever the status.
std::vector<std::string>& childFiles() {
  static auto* const files = new std::vector<std::string>;
  return *files;
}

void removeChildFiles() {
  for (const std::string& path : childFiles()) unlink(path.c_str());
}

std::string childFile(const std::string& name, const char* text) {
  const std::string path = tempPath(name);
  if (childFiles().empty()) std::atexit(removeChildFiles);
  childFiles().push_back(path);
  if (text) std::ofstream(path) << text;
  return path;
}

// One command over the control socket; the answer's line, or "" when it cannot be had.
std::string ask(const std::string& socketPath, const std::string& command) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  }
  close(fd);
  return answer;
}

class InitializeDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InitializeDeathTest, LoadsTheScenarioAndListensBeforeReturning) {
  EXPECT_EXIT(
      {
        const std::string control = childFile("control.sock", nullptr);
        setenv("SIMDESK_SCENARIO",
               childFile("good.json", R"({"windows": [{"id": 5, "title": "From file"}]})").c_str(),
               1);
        setenv("SIMDESK_CONTROL", control.c_str(), 1);
        initialize();
        const bool loaded =
            copyWindowInfo(windowlist::kAll, 0).value().at(0)[windowlist::kName] == "From file";
        const sim::Json answer = sim::Json::parse(ask(control, "{\"op\":\"dump\"}\n"));
        std::fprintf(stderr, "loaded=%d answered=%d\n", loaded,
                     answer["world"]["windows"][0]["id"] == 5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "loaded=1 answered=1");
}

// Held from the start, the clocks stand still while real time runs, and move by an advance alone.
TEST_F(InitializeDeathTest, ClocksHeldFromTheStartMoveOnlyByAdvances) {
  EXPECT_EXIT(
      {
        setenv("SIMDESK_CLOCKS", "held", 1);
        initialize();
        const std::uint64_t start = uptimeNanoseconds();
        const auto real = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - real < std::chrono::milliseconds(20)) {
        }
        const std::uint64_t still = uptimeNanoseconds();
        sim::World::shared().execute(sim::Json{{"op", "advance"}, {"seconds", 1}});
        std::fprintf(stderr, "still=%d advanced=%d\n", still == start,
                     uptimeNanoseconds() - start == 1'000'000'000);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "still=1 advanced=1");
}

TEST_F(InitializeDeathTest, EndsWithStatus70WhenTheDesktopCannotBeSetUp) {
  // An element tree nested past the parser's depth limit, which reading would walk recursively.
  std::string deep = R"({"apps": [{"pid": 1, "ui": )";
  for (int i = 0; i < 100000; ++i) deep += R"({"children": [)";
  deep += "{}";
  for (int i = 0; i < 100000; ++i) deep += "]}";
  deep += "}]}";
  const struct {
    const char* scenarioName;
    const char* scenario;  // nullptr: the file does not exist
    const char* control;
    const char* recordLimit;
    const char* clocks;
    const char* message;
  } cases[] = {
      {"deep.json", deep.c_str(), nullptr, nullptr, nullptr,
       "deep.json nests deeper than 512 levels"},
      {"missing.json", nullptr, nullptr, nullptr, nullptr, "simdesk: cannot read scenario"},
      {"bad.json", "{\"windows\": [", nullptr, nullptr, nullptr, "is not JSON"},
      {"typo.json", R"({"windw": []})", nullptr, nullptr, nullptr,
       "typo.json: /windw: unknown key"},
      {nullptr, nullptr, "/nonexistent-dir/simdesk.sock", nullptr, nullptr,
       "simdesk: control socket /nonexistent-dir/simdesk.sock"},
      {nullptr, nullptr, nullptr, "0", nullptr,
       "simdesk: SIMDESK_RECORD_LIMIT must be a whole number of entries from 1, not \"0\""},
      {nullptr, nullptr, nullptr, "-1", nullptr, "SIMDESK_RECORD_LIMIT must be"},
      {nullptr, nullptr, nullptr, "12x", nullptr, "SIMDESK_RECORD_LIMIT must be"},
      {nullptr, nullptr, nullptr, "99999999999999999999999", nullptr,
       "SIMDESK_RECORD_LIMIT must be"},
      {nullptr, nullptr, nullptr, nullptr, "stopped", "simdesk: SIMDESK_CLOCKS must be \"held\""},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.scenarioName) {
            setenv("SIMDESK_SCENARIO", childFile(c.scenarioName, c.scenario).c_str(), 1);
          }
          if (c.control) setenv("SIMDESK_CONTROL", c.control, 1);
          if (c.recordLimit) setenv("SIMDESK_RECORD_LIMIT", c.recordLimit, 1);
          if (c.clocks) setenv("SIMDESK_CLOCKS", c.clocks, 1);
          initialize();
        },
        ::testing::ExitedWithCode(70), c.message);
  }
}

// Past its limit the record answers only for the entries it keeps, and the mirror file still
// has every entry, byte for byte as the log gave it.
TEST_F(InitializeDeathTest, TheRecordKeepsItsLimitAndTheMirrorFileEveryEntry) {
  EXPECT_EXIT(
      {
        const std::string control = childFile("limit.sock", nullptr);
        const std::string record = childFile("record.jsonl", nullptr);
        setenv("SIMDESK_CONTROL", control.c_str(), 1);
        setenv("SIMDESK_RECORD", record.c_str(), 1);
        setenv("SIMDESK_RECORD_LIMIT", "2", 1);
        initialize();
        for (int i = 0; i < 5; ++i) copyWindowInfo(windowlist::kAll, 0);
        const sim::Json refused = sim::Json::parse(ask(control, "{\"op\":\"log\"}\n"));
        const std::size_t next =
            sim::Json::parse(ask(control, "{\"op\":\"log\",\"since\":99}\n"))["next"];
        const sim::Json kept = sim::Json::parse(ask(
            control, "{\"op\":\"log\",\"since\":" + std::to_string(next - 2) + "}\n"))["entries"];
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        bool numbered = lines.size() == next;
        for (std::size_t i = 0; numbered && i < lines.size(); ++i) {
          numbered = sim::Json::parse(lines[i])["seq"] == i;
        }
        const bool same = numbered && kept.size() == 2 && lines[next - 2] == kept[0].dump() &&
                          lines[next - 1] == kept[1].dump();
        std::fprintf(stderr, "next>=5:%d refused:%s numbered=%d same=%d\n", next >= 5,
                     refused.value("error", "").substr(0, 17).c_str(), numbered, same);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "next>=5:1 refused:log: entries 0 to numbered=1 same=1");
}

}  // namespace
}  // namespace platform

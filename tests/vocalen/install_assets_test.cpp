// "install-assets": progress while the model is copied into the asset store, the bare result
// line, and every refusal.

#include <signal.h>

#include <gtest/gtest.h>
#include <filesystem>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

const std::string kNoDownloads = errorLine(
    "unavailable",
    "This macOS version cannot download speech models on request. Add the language under System "
    "Settings > Keyboard > Dictation.");
const std::string kResult = "{\"type\":\"result\"}";

// The copy of the model (some 36 MB) takes about ten seconds of platform time.
Json slowDownload() {
  Json scenario = onSystem("26.0");
  scenario["speech"] = {{"downloadBytesPerSecond", 4e6}};
  return scenario;
}

double fractionOf(const std::string& line) {
  const Json parsed = Json::parse(line);
  EXPECT_EQ(parsed.size(), 2u) << line;
  EXPECT_EQ(parsed.value("type", ""), "progress") << line;
  EXPECT_EQ(line.rfind("{\"fraction\":", 0), 0u) << line;
  return parsed.value("fraction", -1.0);
}

TEST(InstallAssetsTest, ProgressLinesThenTheResultAndTheModelIsInstalled) {
  TemporaryDirectory assets;
  harness::Program program(
      vocalen({"install-assets", "--locale", "en"}, slowDownload(), assets.path(), true));
  std::vector<std::string> lines;
  for (int step = 0; step < 200 && (lines.empty() || lines.back() != kResult); ++step) {
    // The result may be written and the program gone before its line is read here.
    const bool running = program.advanceUnlessEnded(1);
    while (std::optional<std::string> line = program.readLine(0.1)) lines.push_back(*line);
    if (!running) break;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kResult);
  ASSERT_GE(lines.size(), 3u) << "expected progress lines before the result";
  double last = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const double fraction = fractionOf(lines[i]);
    EXPECT_GE(fraction, last) << lines[i];
    EXPECT_LE(fraction, 1.0) << lines[i];
    last = fraction;
  }
  const Finished rest = readToEnd(program);
  EXPECT_TRUE(rest.lines.empty());
  EXPECT_EQ(rest.exitStatus, 0);
  EXPECT_TRUE(std::filesystem::exists(assets.path() + "/en-US/en-us.lm.bin"));

  // Installed: status says so, and installing again has nothing to do (no progress at all).
  EXPECT_EQ(run({"status", "--locale", "en_US"}, onSystem("26.0"), assets.path()).lines,
            std::vector<std::string>{statusLine("speechTranscriber", true, "notRequired", true,
                                                "en-US", true, "Version 26.0")});
  const Finished again =
      run({"install-assets", "--locale", "en_US"}, slowDownload(), assets.path());
  EXPECT_EQ(again.lines, std::vector<std::string>{kResult});
  EXPECT_EQ(again.exitStatus, 0);
}

TEST(InstallAssetsTest, RefusedWithoutTheAnalyzerAndForUnsupportedLocales) {
  struct Case {
    std::string os;
    std::string locale;
    Json speech;
    std::string line;
  };
  const std::vector<Case> cases{
      {"12.6", "en_US", Json::object(), kNoDownloads},
      {"14.5", "en_US", Json::object(), kNoDownloads},
      {"25.4", "en-US", Json::object(), kNoDownloads},
      {"14.5", "fr", Json::object(),
       errorLine("localeUnsupported", "On-device speech recognition does not support fr.")},
      {"26.0", "auto", Json::object(),
       errorLine("localeUnsupported", "On-device speech recognition does not support auto.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os + " " + c.locale);
    Json scenario = onSystem(c.os);
    scenario["system"]["locale"] = "ja_JP";
    scenario["speech"] = c.speech;
    TemporaryDirectory assets;
    const Finished finished =
        run({"install-assets", "--locale", c.locale}, scenario, assets.path());
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(finished.exitStatus, 1);
    EXPECT_TRUE(std::filesystem::is_empty(assets.path()));
  }
}

TEST(InstallAssetsTest, AFailedDownloadIsUnavailableAndLeavesNothingInstalled) {
  Json scenario = onSystem("26.0");
  scenario["speech"] = {{"downloadError", "The Internet connection appears to be offline."}};
  TemporaryDirectory assets;
  const Finished finished = run({"install-assets", "--locale", "en_US"}, scenario, assets.path());
  ASSERT_FALSE(finished.lines.empty());
  EXPECT_EQ(finished.lines.back(),
            errorLine("unavailable", "The Internet connection appears to be offline."));
  EXPECT_EQ(finished.exitStatus, 1);
  EXPECT_TRUE(std::filesystem::is_empty(assets.path()));
}

TEST(InstallAssetsTest, TerminationStopsTheDownloadAndTheWorkAnswersCancelledAtOnce) {
  TemporaryDirectory assets;
  harness::Program program(
      vocalen({"install-assets", "--locale", "en"}, slowDownload(), assets.path(), true));
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "downloadAndInstall"; }));
  program.sendSignal(SIGTERM);
  // No clock moves: the download itself stops on the cancellation, well before the 2 s line.
  std::vector<std::string> lines;
  while (std::optional<std::string> line = program.readLine(10)) lines.push_back(*line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kCancelled);
  const Finished rest = readToEnd(program);
  EXPECT_EQ(rest.exitStatus, 1);
  EXPECT_TRUE(std::filesystem::is_empty(assets.path()));
}

}  // namespace
}  // namespace vocalen_e2e

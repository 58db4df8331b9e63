// The speech model store: where it is, what of it may be used, what makes a model count as
// installed, and what an installation leaves behind whatever ends it.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "tests/vocalen/vocalen_wire.h"

namespace vocalen_e2e {
namespace {

namespace fs = std::filesystem;

const std::string kResult = "{\"type\":\"result\"}";
const std::string kNotInstalled =
    errorLine("assetsMissing", "The on-device speech model for en-US is not installed.");

std::string statusWith(bool installed) {
  return statusLine("speechTranscriber", installed, "notRequired", true, "en-US", true,
                    "Version 26.0");
}

std::string refusal(const std::string& what, const std::string& path, const std::string& reason) {
  return errorLine("unavailable", what + " " + path + " cannot be used: " + reason + ".");
}

std::vector<std::string> transcribeWeather() {
  return {"transcribe", "--input", weatherRecording(), "--locale", "en_US"};
}

// The one status line of a run on the store.
std::string statusOf(const std::string& store) {
  const Finished finished = run({"status", "--locale", "en_US"}, onSystem("26.0"), store);
  EXPECT_EQ(finished.lines.size(), 1u);
  return finished.lines.empty() ? "" : finished.lines.front();
}

Finished install(const std::string& store) {
  return run({"install-assets", "--locale", "en_US"}, quickDownload(), store);
}

std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename());
  }
  return names;
}

std::size_t partialCopies(const std::string& store) {
  std::error_code error;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(store, error)) {
    if (entry.path().filename().string().starts_with(".partial-")) ++count;
  }
  return count;
}

struct stat statusOfPath(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t modeOf(const std::string& path) { return statusOfPath(path).st_mode & 07777; }
uid_t ownerOf(const std::string& path) { return statusOfPath(path).st_uid; }

const std::string kOtherUsers =
    "it belongs to another user (uid " + std::to_string(harness::kOtherUser) + ")";

// A store that cannot be used: the model does not count, and installing or transcribing answers
// only the line that says why.
void expectRefused(const std::string& store, const std::string& line) {
  EXPECT_EQ(statusOf(store), statusWith(false));
  for (const auto& arguments :
       {std::vector<std::string>{"install-assets", "--locale", "en_US"}, transcribeWeather()}) {
    SCOPED_TRACE(arguments.front());
    const Finished finished = run(arguments, quickDownload(), store);
    EXPECT_EQ(finished.lines, std::vector<std::string>{line});
    EXPECT_EQ(finished.exitStatus, 1);
  }
}

// A whole installation, made once by vocalen itself, that cases copy from.
class InstalledModel {
 public:
  InstalledModel() { installModel(store_.path()); }
  std::string locale() const { return store_.path() + "/en-US"; }
  // A store of its own holding a copy of the model.
  void copyInto(const std::string& store) const {
    fs::create_directories(store);
    fs::copy(locale(), store + "/en-US", fs::copy_options::recursive);
  }

 private:
  TemporaryDirectory store_;
};

TEST(AssetStoreTest, AStoreAnotherUserMadeIsNeverUsed) {
  if (!harness::Program::canStartAsOtherUser("vocalen")) {
    GTEST_SKIP() << "needs root, and a build that another user can run";
  }
  // A directory anyone can write to, as /tmp is: the other user plants the store in it with a
  // model that vocalen itself installed whole.
  TemporaryDirectory shared;
  fs::permissions(shared.path(), fs::perms(01777));
  const std::string store = shared.path() + "/store";
  harness::ProgramOptions planting =
      vocalen({"install-assets", "--locale", "en_US"}, quickDownload(), store);
  planting.user = harness::kOtherUser;
  planting.umask = 0;
  {
    harness::Program program(planting);
    const Finished planted = readToEnd(program);
    ASSERT_EQ(planted.exitStatus, 0) << planted.standardError;
    ASSERT_FALSE(planted.lines.empty());
    ASSERT_EQ(planted.lines.back(), kResult);
  }
  ASSERT_EQ(ownerOf(store), harness::kOtherUser);
  ASSERT_EQ(ownerOf(store + "/en-US/en-us.lm.bin"), harness::kOtherUser);
  EXPECT_EQ(modeOf(store + "/en-US/en-us.lm.bin"), 0600u);
  const std::set<std::string> planted = entries(store + "/en-US");

  const std::string line = refusal("The speech asset store", store, kOtherUsers);
  expectRefused(store, line);
  EXPECT_EQ(entries(store), std::set<std::string>{"en-US"});
  EXPECT_EQ(entries(store + "/en-US"), planted);
}

TEST(AssetStoreTest, ADirectoryOthersCouldChangeIsRefusedWithItsPathAndWhy) {
  const InstalledModel model;
  // Each case makes the store at <base>/store; refused names the directory that is refused.
  struct Case {
    std::string name;
    std::function<void(const std::string& base)> make;
    std::string refused;
    std::string reason;
    bool needsRoot = false;
  };
  auto withMode = [&](const std::string& directory, mode_t mode) {
    return [&model, directory, mode](const std::string& base) {
      model.copyInto(base + "/store");
      fs::permissions(base + directory, fs::perms(mode));
    };
  };
  auto linked = [&](const std::string& link) {
    return [&model, link](const std::string& base) {
      model.copyInto(base + "/elsewhere");
      fs::create_directories(fs::path(base + link).parent_path());
      fs::create_directory_symlink(base + "/elsewhere" + link.substr(6), base + link);
    };
  };
  const std::vector<Case> cases{
      {"the store is a symbolic link", linked("/store"), "/store", "it is a symbolic link"},
      {"others can write to the store", withMode("/store", 0777), "/store",
       "other users can write to it"},
      {"its group can write to the store", withMode("/store", 0770), "/store",
       "other users can write to it"},
      {"the store is a file",
       [](const std::string& base) { std::ofstream(base + "/store") << "not a directory"; },
       "/store", "it is not a directory"},
      {"the locale's directory is a symbolic link", linked("/store/en-US"), "/store/en-US",
       "it is a symbolic link"},
      {"others can write to the locale's directory", withMode("/store/en-US", 0757), "/store/en-US",
       "other users can write to it"},
      {"the locale's directory belongs to another user",
       [&](const std::string& base) {
         model.copyInto(base + "/store");
         EXPECT_EQ(
             ::chown((base + "/store/en-US").c_str(), harness::kOtherUser, harness::kOtherUser), 0);
       },
       "/store/en-US", kOtherUsers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TemporaryDirectory base;
    c.make(base.path());
    const std::string store = base.path() + "/store";
    const std::string line =
        refusal(c.refused == "/store" ? "The speech asset store" : "The speech model directory",
                base.path() + c.refused, c.reason);
    expectRefused(store, line);
  }
}

TEST(AssetStoreTest, AStoreThatIsASymbolicLinkIsRefusedHoweverItsPathIsSpelt) {
  const InstalledModel model;
  TemporaryDirectory base;
  model.copyInto(base.path() + "/real");
  fs::create_directory(base.path() + "/real/sub");
  fs::create_directory_symlink(base.path() + "/real", base.path() + "/link");
  const std::string line =
      refusal("The speech asset store", base.path() + "/link", "it is a symbolic link");
  for (const std::string spelling :
       {"/link/", "/link//", "/link/.", "/link/./", "/link/sub/..", "/real/../link/"}) {
    SCOPED_TRACE(spelling);
    expectRefused(base.path() + spelling, line);
  }
  // The same spellings of a real store reach it.
  for (const std::string spelling : {"/real/", "/real/.", "/real/sub/..", "/link/sub/../../real"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(statusOf(base.path() + spelling), statusWith(true));
  }
}

// Another user owns a directory above the store and may rename what is in it: once the store has
// been checked, they put a store of theirs in its place, holding a model that hears the recording
// otherwise. The decoder still reads the store that was checked.
TEST(AssetStoreTest, AStoreSwappedInAfterItsCheckIsNeverReadAsTheModel) {
  if (!harness::Program::canRunAsOtherUser()) GTEST_SKIP() << "needs root";
  const InstalledModel model;
  TemporaryDirectory base;
  fs::permissions(base.path(), fs::perms(0755));
  const std::string parent = base.path() + "/theirs";
  fs::create_directory(parent);
  const std::string store = parent + "/store";
  model.copyInto(store);
  // Theirs is the same model with "nice" gone from its dictionary, the file's size unchanged.
  const std::string planted = parent + "/planted";
  model.copyInto(planted);
  {
    const std::string dictionary = planted + "/en-US/cmudict-en-us.dict";
    std::ifstream in(dictionary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    for (const std::string word : {"\nnice ", "\nnice(2) "}) {
      const std::size_t at = text.find(word);
      ASSERT_NE(at, std::string::npos) << word;
      text[at + 4] = 'q';
    }
    std::ofstream(dictionary, std::ios::trunc) << text;
  }
  for (const std::string& path : {parent, planted}) {
    ASSERT_EQ(::chown(path.c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  }
  for (const auto& entry : fs::recursive_directory_iterator(planted)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  }

  // The recognition waits for the test's clock, so that the hook is in place before it goes on.
  Json scenario = onSystem("26.0");
  scenario["speech"] = {{"recognitionDelay", 1}};
  std::vector<std::string> arguments = transcribeWeather();
  arguments.insert(arguments.end(), {"--timeout-ms", "100000000"});  // past every step below
  harness::ProgramOptions options = vocalen(arguments, scenario, store, true);
  options.heldClocks = true;
  options.record = true;
  harness::Program program(options);
  ASSERT_TRUE(program.waitForLog([](const Json& e) { return e["call"] == "analyzeSequence"; }));
  const std::int64_t hook = program.hook({{"call", "loadSpeechModel"}}, Json::array(), 1000);
  program.advance(1);
  ASSERT_TRUE(
      program.waitForLog([&](const Json& e) { return e["call"] == "hook" && e["hook"] == hook; }));
  // The store is checked; the decoder has not begun to read.
  const std::string mine = parent + "/mine";
  EXPECT_EQ(harness::Program::exitStatusAsOtherUser([&] {
              return ::rename(store.c_str(), mine.c_str()) == 0 &&
                             ::rename(planted.c_str(), store.c_str()) == 0
                         ? 0
                         : 1;
            }),
            0);
  program.advance(1000);
  const Finished finished = readToEnd(program);
  EXPECT_EQ(finished.lines, std::vector<std::string>{resultLine("speechTranscriber", "en-US",
                                                                "The weather is nice today.")});
  const Json loaded = program.recordAtExit();
  const auto entry = std::find_if(loaded.begin(), loaded.end(),
                                  [](const Json& e) { return e["call"] == "loadSpeechModel"; });
  ASSERT_NE(entry, loaded.end());
  EXPECT_TRUE((*entry)["directory"].get<std::string>().starts_with("/proc/self/fd/")) << *entry;
  // Their store is where the path leads now, and it is refused as theirs.
  EXPECT_EQ(run(transcribeWeather(), onSystem("26.0"), store).lines,
            std::vector<std::string>{refusal("The speech asset store", store, kOtherUsers)});
}

// The decoder is handed the checked directory through /proc/self/fd. Without /proc the model is
// not claimed as installed, and what would read it says what is missing, rather than reopen it
// by its name; with /proc the same store serves again.
TEST(AssetStoreTest, WithoutProcTheModelIsNotClaimedAndWhatWouldReadItSaysWhatIsMissing) {
  if (!harness::Program::canRunWithoutProc()) GTEST_SKIP() << "needs root to take /proc away";
  TemporaryDirectory assets;
  installModel(assets.path());
  const std::string missing =
      refusal("The speech model directory", assets.path() + "/en-US",
              "/proc/self/fd is not available to read it through (No such file or directory)");
  struct Case {
    std::vector<std::string> arguments;
    Json scenario;
    std::string line;
    int exitStatus;
  };
  const Case cases[] = {
      {{"status", "--locale", "en_US"}, onSystem("26.0"), statusWith(false), 0},
      {transcribeWeather(), onSystem("26.0"), missing, 1},
      {{"install-assets", "--locale", "en_US"}, quickDownload(), missing, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    harness::ProgramOptions options = vocalen(c.arguments, c.scenario, assets.path());
    options.withoutProc = true;
    harness::Program program(options);
    const Finished finished = readToEnd(program);
    EXPECT_EQ(finished.lines, std::vector<std::string>{c.line}) << finished.standardError;
    EXPECT_EQ(finished.exitStatus, c.exitStatus);
  }
  EXPECT_EQ(statusOf(assets.path()), statusWith(true));
  EXPECT_EQ(run(transcribeWeather(), onSystem("26.0"), assets.path()).lines,
            std::vector<std::string>{
                resultLine("speechTranscriber", "en-US", "The weather is nice today.")});
}

TEST(AssetStoreTest, WhatTheInstallMakesIsTheUsersAloneWhateverTheUmask) {
  // As a user the file modes bind, where the superuser may run.
  const std::optional<uid_t> user = harness::Program::canStartAsOtherUser("vocalen")
                                        ? std::optional(harness::kOtherUser)
                                        : std::nullopt;
  for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {
    SCOPED_TRACE(mask);
    TemporaryDirectory base;
    if (user) fs::permissions(base.path(), fs::perms(01777));
    // Nothing of the store is there yet: every directory down to it is made.
    const std::string store = base.path() + "/data/kiv/store";
    auto options = [&](std::vector<std::string> arguments, Json scenario) {
      harness::ProgramOptions made = vocalen(std::move(arguments), std::move(scenario), store);
      made.umask = mask;
      made.user = user;
      return made;
    };
    harness::Program program(options({"install-assets", "--locale", "en_US"}, quickDownload()));
    const Finished finished = readToEnd(program);
    ASSERT_EQ(finished.exitStatus, 0) << ::testing::PrintToString(finished.lines);
    std::size_t files = 0;
    for (const std::string& directory : {base.path() + "/data", base.path() + "/data/kiv", store}) {
      EXPECT_EQ(modeOf(directory), 0700u) << directory;
    }
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
      const std::string path = entry.path();
      if (entry.is_directory()) {
        EXPECT_EQ(modeOf(path), 0700u) << path;
      } else {
        EXPECT_EQ(modeOf(path), 0600u) << path;
        ++files;
      }
    }
    EXPECT_GE(files, 10u);  // the model's files and the manifest
    harness::Program status(options({"status", "--locale", "en_US"}, onSystem("26.0")));
    EXPECT_EQ(readToEnd(status).lines, std::vector<std::string>{statusWith(true)});
  }
}

TEST(AssetStoreTest, WithoutANamedStoreTheModelGoesWithTheUsersData) {
  struct Case {
    std::string dataHome;  // relative to the case's directory when it starts with "@"
    std::string store;     // relative to the case's directory
  };
  const std::vector<Case> cases{
      {"@/data", "/data/simdesk/speech-assets"},
      // A relative or empty $XDG_DATA_HOME counts for nothing: ~/.local/share is used.
      {"data", "/home/.local/share/simdesk/speech-assets"},
      {"", "/home/.local/share/simdesk/speech-assets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataHome);
    TemporaryDirectory base;
    auto options = [&](std::vector<std::string> arguments, Json scenario) {
      harness::ProgramOptions made = vocalen(std::move(arguments), std::move(scenario), "");
      made.environment.erase("SIMDESK_SPEECH_ASSETS");
      made.environment["HOME"] = base.path() + "/home";
      made.environment["XDG_DATA_HOME"] =
          c.dataHome.starts_with("@") ? base.path() + c.dataHome.substr(1) : c.dataHome;
      return made;
    };
    harness::Program installing(options({"install-assets", "--locale", "en_US"}, quickDownload()));
    const Finished installed = readToEnd(installing);
    ASSERT_EQ(installed.exitStatus, 0) << ::testing::PrintToString(installed.lines);
    EXPECT_TRUE(fs::is_regular_file(base.path() + c.store + "/en-US/en-us.lm.bin"));
    harness::Program status(options({"status", "--locale", "en_US"}, onSystem("26.0")));
    EXPECT_EQ(readToEnd(status).lines, std::vector<std::string>{statusWith(true)});
  }
}

TEST(AssetStoreTest, AModelThatDoesNotMatchItsManifestIsNotInstalledAndInstallingRepairsIt) {
  const InstalledModel model;
  auto cut = [](const std::string& file) {
    return [file](const std::string& locale) {
      fs::resize_file(locale + "/" + file, fs::file_size(locale + "/" + file) / 2);
    };
  };
  auto remove = [](const std::string& file) {
    return [file](const std::string& locale) { fs::remove(locale + "/" + file); };
  };
  auto manifest = [](const std::string& text) {
    return [text](const std::string& locale) { std::ofstream(locale + "/.manifest") << text; };
  };
  // The file removed, and the manifest written again without it: what it lists still matches.
  auto leaveOut = [](const std::string& file) {
    return [file](const std::string& locale) {
      fs::remove(locale + "/" + file);
      std::ifstream in(locale + "/.manifest");
      Json listed = Json::parse(std::string{std::istreambuf_iterator<char>(in), {}});
      Json kept = Json::array();
      for (const Json& entry : listed["files"]) {
        if (entry["name"] != file) kept.push_back(entry);
      }
      ASSERT_EQ(kept.size() + 1, listed["files"].size()) << listed;
      std::ofstream(locale + "/.manifest", std::ios::trunc) << Json{{"files", kept}}.dump();
    };
  };
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases{
      {"the dictionary cut short", cut("cmudict-en-us.dict")},
      {"a file of the acoustic model cut short", cut("en-us/mdef")},
      {"a file missing", remove("en-us/means")},
      {"no manifest, as an installation made before them", remove(".manifest")},
      {"a manifest that cannot be read", manifest("{\"files\":")},
      {"a manifest naming a file outside the model",
       manifest("{\"files\":[{\"name\":\"../en-US/en-us.lm.bin\",\"size\":1}]}")},
      // Opening it must not wait for a writer.
      {"a manifest that is a named pipe",
       [](const std::string& locale) {
         fs::remove(locale + "/.manifest");
         ASSERT_EQ(::mkfifo((locale + "/.manifest").c_str(), 0600), 0);
       }},
      {"a file the decoder reads gone and left out of the manifest", leaveOut("en-us/noisedict")},
      {"the dictionary gone and left out of the manifest", leaveOut("cmudict-en-us.dict")},
      {"a file replaced by a link to one of the same size",
       [](const std::string& locale) {
         fs::remove(locale + "/en-us.lm.bin");
         fs::create_symlink("/usr/share/pocketsphinx/model/en-us/en-us.lm.bin",
                            locale + "/en-us.lm.bin");
       }},
  };
  bool transcribed = false;
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    TemporaryDirectory store;
    model.copyInto(store.path());
    damage(store.path() + "/en-US");
    EXPECT_EQ(statusOf(store.path()), statusWith(false));
    EXPECT_EQ(run(transcribeWeather(), onSystem("26.0"), store.path()).lines,
              std::vector<std::string>{kNotInstalled});

    const Finished repaired = install(store.path());
    ASSERT_FALSE(repaired.lines.empty());
    EXPECT_EQ(repaired.lines.back(), kResult);
    EXPECT_EQ(repaired.exitStatus, 0);
    EXPECT_EQ(entries(store.path()), std::set<std::string>{"en-US"});
    EXPECT_EQ(statusOf(store.path()), statusWith(true));
    if (!transcribed) {
      transcribed = true;
      EXPECT_EQ(run(transcribeWeather(), onSystem("26.0"), store.path()).lines,
                std::vector<std::string>{
                    resultLine("speechTranscriber", "en-US", "The weather is nice today.")});
    }
  }
}

// The copy takes about ten seconds of the program's clock, which moves only when the test says.
harness::ProgramOptions slowHeldInstall(const std::string& store) {
  Json scenario = onSystem("26.0");
  scenario["speech"] = {{"downloadBytesPerSecond", 4e6}};
  harness::ProgramOptions options =
      vocalen({"install-assets", "--locale", "en_US"}, scenario, store, true);
  options.heldClocks = true;
  return options;
}

TEST(AssetStoreTest, TheCopyOfAnInstallerThatIsGoneIsRemovedByTheNextInstallation) {
  for (const int signal : {SIGKILL, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TemporaryDirectory store;
    {
      harness::Program program(slowHeldInstall(store.path()));
      ASSERT_TRUE(platform::sim::runtime::testing::eventually(
          [&] { return partialCopies(store.path()) == 1; }, 10));
      program.sendSignal(signal);
      const std::optional<int> status = program.waitExit();
      ASSERT_TRUE(status && WIFSIGNALED(*status)) << status.value_or(-1);
      EXPECT_EQ(WTERMSIG(*status), signal);
    }
    ASSERT_EQ(partialCopies(store.path()), 1u) << "the killed installer left nothing to clean";

    const Finished next = install(store.path());
    ASSERT_FALSE(next.lines.empty());
    EXPECT_EQ(next.lines.back(), kResult);
    EXPECT_EQ(entries(store.path()), std::set<std::string>{"en-US"});
    EXPECT_EQ(statusOf(store.path()), statusWith(true));
  }
}

// An installer killed under umask 0777 between making a directory and setting its mode leaves
// one that nobody may enter; as a user the modes bind, the next installation removes it all
// the same.
TEST(AssetStoreTest, ALeftoverCopyLeftWithoutPermissionsIsRemovedByTheNextInstallation) {
  if (!harness::Program::canStartAsOtherUser("vocalen")) {
    GTEST_SKIP() << "needs root, and a build that another user can run";
  }
  TemporaryDirectory base;
  fs::permissions(base.path(), fs::perms(0755));
  const std::string store = base.path() + "/store";
  // Each leftover: its directories in making order, the mode each was left with.
  const std::vector<std::vector<std::pair<std::string, mode_t>>> leftovers{
      {{".partial-en-US-AAAAAA", 0}},
      {{".partial-en-US-BBBBBB", 0700}, {".partial-en-US-BBBBBB/en-us", 0}},
      {{".partial-en-US-CCCCCC", 0700},
       {".partial-en-US-CCCCCC/en-us", 0300},
       {".partial-en-US-CCCCCC/en-us/deeper", 0}},
  };
  fs::create_directory(store);
  std::vector<std::string> made{store};
  for (const auto& leftover : leftovers) {
    for (const auto& [name, mode] : leftover) {
      fs::create_directory(store + "/" + name);
      std::ofstream(store + "/" + name + "/mdef") << "part of a copy";
      made.push_back(store + "/" + name);
      made.push_back(store + "/" + name + "/mdef");
    }
  }
  for (const std::string& path : made) {
    ASSERT_EQ(::chown(path.c_str(), harness::kOtherUser, harness::kOtherUser), 0) << path;
  }
  // Modes last, deepest first: a parent without them would keep its entries from being reached.
  ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
  for (const auto& leftover : leftovers) {
    for (auto it = leftover.rbegin(); it != leftover.rend(); ++it) {
      ASSERT_EQ(::chmod((store + "/" + it->first).c_str(), it->second), 0) << it->first;
    }
  }

  harness::ProgramOptions options =
      vocalen({"install-assets", "--locale", "en_US"}, quickDownload(), store);
  options.user = harness::kOtherUser;
  harness::Program program(options);
  const Finished finished = readToEnd(program);
  ASSERT_FALSE(finished.lines.empty());
  EXPECT_EQ(finished.lines.back(), kResult);
  EXPECT_EQ(entries(store), std::set<std::string>{"en-US"});
}

TEST(AssetStoreTest, TwoInstallationsAtOnceEndWithOneWholeModelAndNothingElse) {
  TemporaryDirectory store;
  harness::Program first(slowHeldInstall(store.path()));
  harness::Program second(slowHeldInstall(store.path()));
  // Both copies are under way, each held by its own installer, before either can finish.
  ASSERT_TRUE(platform::sim::runtime::testing::eventually(
      [&] { return partialCopies(store.path()) == 2; }, 10));
  for (harness::Program* program : {&first, &second}) {
    SCOPED_TRACE(program == &first ? "first" : "second");
    // Its few progress lines wait in the pipe until it has ended.
    for (int step = 0; step < 20 && program->advanceUnlessEnded(5); ++step) {
    }
    const Finished finished = readToEnd(*program);
    ASSERT_FALSE(finished.lines.empty());
    EXPECT_EQ(finished.lines.back(), kResult);
    EXPECT_EQ(finished.exitStatus, 0);
  }
  EXPECT_EQ(entries(store.path()), std::set<std::string>{"en-US"});
  EXPECT_EQ(statusOf(store.path()), statusWith(true));
}

TEST(AssetStoreTest, AFileSizeLimitFailsTheInstallationInPlainWordsAndLeavesNothing) {
  TemporaryDirectory store;
  harness::ProgramOptions options =
      vocalen({"install-assets", "--locale", "en_US"}, quickDownload(), store.path());
  options.limits[RLIMIT_FSIZE] = 1 << 20;
  harness::Program program(options);
  const Finished finished = readToEnd(program);
  ASSERT_FALSE(finished.lines.empty());
  EXPECT_EQ(finished.lines.back(),
            errorLine("unavailable", "The speech model could not be copied: File too large."));
  EXPECT_EQ(finished.exitStatus, 1);
  EXPECT_TRUE(fs::is_empty(store.path()));
}

}  // namespace
}  // namespace vocalen_e2e

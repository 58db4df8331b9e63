// drevon whose desktop record runs out of memory while it works: the entries the record had no
// memory for are counted and the log says how many, the entries it kept are whole and numbered
// without gaps, a mirror file stops at the first entry lost rather than go on without it, and
// the work is answered as with memory to spare.

#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/masked_line.h"
#include "tests/drevon/session_actor.h"

namespace drevon_e2e {
namespace {

// The record's two ways in, as `nm bin/drevon | grep CallLog6append` names them.
// platform::sim::CallLog::append(platform::sim::MessageEntry)
constexpr char kAppendMessage[] = "_ZN8platform3sim7CallLog6appendENS0_12MessageEntryE";
// platform::sim::CallLog::append(std::string_view, nlohmann::ordered_json)
constexpr char kAppendFields[] =
    "_ZN8platform3sim7CallLog6appendESt17basic_string_viewIcSt11char_traitsIcEEN8nlohmann16json_"
    "abi_v3_11_210basic_jsonINS7_11ordered_mapESt6vectorNSt7__cxx1112basic_stringIcS4_SaIcEEEblmd"
    "SaNS7_14adl_serializerESA_IhSaIhEEEE";

// What one run of the work left: its replies (masked), the log's answer once they were all in, and,
// when mirrored, the record file as the run ended.
struct RecordRun {
  std::vector<std::string> replies;
  Json log;
  std::optional<int> status;
  std::string standardError;
  std::optional<harness::AllocationCount> allocations;
  std::string recordPath;
  std::string mirror;
};

// A session opened on Notes and observed, and the apps listed, each answered before the next; on
// held clocks, so that a run differs from another only in what its record could keep and in how
// far the session's overlay, on a queue of its own, has come. With untilPreview the log is read
// once the overlay's preview has started, the last call of the work, so that the run has made
// every call the work makes.
RecordRun runWork(harness::ProgramOptions options, bool untilPreview = false) {
  options.heldClocks = true;
  options.countAllocations = true;
  const bool mirrored = options.record;
  harness::Program drevon(std::move(options));
  RecordRun run;
  drevon.writeLine(request("open", "t", Json{{"method", "session.open"}, {"target", kNotes}}));
  const std::string opened = nextReply(drevon);
  run.replies.push_back(masked(opened));
  const Json answer = Json::parse(opened, nullptr, false);
  const std::string session =
      answer.is_object()
          ? answer.value(Json::json_pointer("/response/result/sessionId"), std::string())
          : std::string();
  drevon.writeLine(request("o", "t", Json{{"method", "session.observe"}, {"sessionId", session}}));
  run.replies.push_back(masked(nextReply(drevon)));
  drevon.writeLine(call("apps", "t", "apps.list"));
  run.replies.push_back(masked(nextReply(drevon)));
  if (untilPreview) {
    EXPECT_TRUE(drevon.waitForLog(
        [](const Json& entry) { return entry.value("call", "") == "SCStream.startCapture"; }));
  }
  run.log = drevon.control(Json{{"op", "log"}});
  drevon.closeStdin();
  run.status = drevon.waitExit();
  run.standardError = drevon.stderrText();
  run.allocations = drevon.allocationCount();
  run.recordPath = drevon.recordPath();
  if (mirrored) {
    std::ifstream in(run.recordPath);
    run.mirror.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return run;
}

// An entry's keys in the order it has them.
std::vector<std::string> keysOf(const Json& entry) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  return keys;
}

// Each call's entries, by the keys they carry, as a run with memory to spare made them.
using KeysByCall = std::map<std::string, std::set<std::vector<std::string>>>;

// The log's entries are whole, each with the keys an entry of its call carries (what the work
// puts in them varies with how far the overlay has come), and numbered from 0 without a gap or
// a repeat.
void expectWholeEntries(const Json& entries, const KeysByCall& made) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Json& entry = entries[i];
    ASSERT_TRUE(entry.is_object()) << entry;
    EXPECT_EQ(entry.value("seq", Json()), Json(i)) << entry;
    const auto call = made.find(entry.value("call", ""));
    EXPECT_TRUE(call != made.end() && call->second.contains(keysOf(entry)))
        << "an entry no run with memory makes: " << entry;
  }
}

// The mirror's lines: each whole and the log's entry of its number, the file ending where the
// record lost its first entry.
void expectMirrorStoppedAtTheFirstLost(const RecordRun& run) {
  const Json& entries = run.log["entries"];
  ASSERT_TRUE(run.mirror.empty() || run.mirror.back() == '\n') << run.mirror;
  std::istringstream lines(run.mirror);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_LT(count, entries.size()) << "a line the log has no entry for: " << line;
    EXPECT_EQ(Json::parse(line, nullptr, false), entries[count]) << "line " << count;
  }
  EXPECT_GT(count, 0u) << "the work's first entries were kept before any was lost";
  EXPECT_LT(count, entries.size()) << "the mirror went on past an entry the record lost";
  EXPECT_EQ(run.standardError,
            "simdesk: the record " + run.recordPath + " stops here: Cannot allocate memory\n");
}

// How the record is made to run short, and what it is to show for it.
struct Shortage {
  const char* name;
  std::string rule;
  bool mirrored;
  // One failed call, and with it one entry. A lost entry's bad_alloc is itself allocated within
  // append, so a rule of more calls fails some entries twice over; with every call failing, the
  // entries lost are as many as needed memory, each of them at least one failed call.
  bool exactlyOne;
};

void expectLostCounted(const Shortage& shortage, const RecordRun& ample, const KeysByCall& made) {
  const RecordRun run = runWork(
      harness::ProgramOptions{.record = shortage.mirrored, .failAllocations = shortage.rule});
  ASSERT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0)
      << "wait status " << run.status.value_or(-1) << "\n"
      << run.standardError;
  // The record is no part of the calls: the work is answered as with memory to spare.
  EXPECT_EQ(run.replies, ample.replies);
  ASSERT_EQ(run.log.value("ok", false), true) << run.log;
  const Json& entries = run.log["entries"];
  EXPECT_EQ(run.log.value("next", Json()), Json(entries.size()));
  expectWholeEntries(entries, made);

  ASSERT_TRUE(run.allocations);
  const std::uint64_t lost = run.log.value("lost", std::uint64_t{0});
  if (shortage.exactlyOne) {
    EXPECT_EQ(run.allocations->failed, 1u) << "the rule never reached its allocation";
    EXPECT_EQ(lost, 1u) << run.log;
  } else {
    EXPECT_GT(lost, 0u) << run.log;
    EXPECT_LE(lost, run.allocations->failed);
  }
  if (shortage.mirrored) {
    expectMirrorStoppedAtTheFirstLost(run);
  } else {
    EXPECT_EQ(run.standardError, "");
  }
}

TEST(RecordShortageTest, TheLogCountsTheEntriesLostForWantOfMemoryAndKeepsTheRestWhole) {
  if (!harness::canFailAllocations()) GTEST_SKIP() << "a sanitizer's runtime replaces malloc";
  const RecordRun ample = runWork(harness::ProgramOptions{.record = true}, true);
  ASSERT_TRUE(ample.status && WIFEXITED(*ample.status) && WEXITSTATUS(*ample.status) == 0);
  ASSERT_EQ(ample.log.value("ok", false), true) << ample.log;
  EXPECT_FALSE(ample.log.contains("lost")) << ample.log;
  // What the whole run recorded, the work's entries and those of its end.
  KeysByCall made;
  std::istringstream ampleLines(ample.mirror);
  for (std::string line; std::getline(ampleLines, line);) {
    const Json entry = Json::parse(line);
    made[entry.value("call", "")].insert(keysOf(entry));
  }
  ASSERT_FALSE(made.empty());

  const Shortage shortages[] = {
      {"a message's entry", std::string("within:1:") + kAppendMessage, false, true},
      {"an entry with fields", std::string("within:1:") + kAppendFields, false, true},
      {"a message's entry, mirrored", std::string("within:1:") + kAppendMessage, true, true},
      // No memory at all there: an entry lost for want of its call's name gives up its fields
      // without any, where destroying an object takes some.
      {"every entry with fields", std::string("within:") + kAppendFields, false, false},
  };
  for (const Shortage& shortage : shortages) {
    SCOPED_TRACE(shortage.name);
    expectLostCounted(shortage, ample, made);
  }
}

}  // namespace
}  // namespace drevon_e2e

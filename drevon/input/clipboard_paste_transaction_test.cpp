#include "drevon/input/clipboard_paste_transaction.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "common/sanitizer_test_support.h"
#include "platform/clock.h"
#include "platform/sim/runtime/runtime_test_support.h"
#include "platform/sim/world/world.h"

namespace drevon {
namespace {

using platform::sim::Json;
using platform::sim::World;
using platform::sim::runtime::testing::advanceUntil;

// Three items: text, rich text and binary image data; HTML with its text; a private binary type.
const char* const kUserClipboard = R"([
  {"public.utf8-plain-text": "hello", "public.rtf": "{\\rtf1 hello}", "public.png": {"base64": "iVBORw0KGgoA/w=="}},
  {"public.html": "<b>x</b>", "public.utf8-plain-text": "x"},
  {"com.example.private": {"base64": "AAECAwT/"}}])";

const ClipboardContents kPaste = {{"public.utf8-plain-text", "pasted"}};

Json run(const Json& command) { return World::shared().execute(command); }

void loadClipboard(const Json& items, const Json& failNext = Json::object()) {
  World::shared().load(Json{{"pasteboard", {{"items", items}, {"failNext", failNext}}}});
}

Json clipboardItems() { return World::shared().dump()["pasteboard"]["items"]; }

std::int64_t changeCount() { return platform::Pasteboard::general().changeCount(); }

// How often the record shows these calls.
int recorded(std::initializer_list<const char*> calls) {
  int n = 0;
  const Json log = run({{"op", "log"}});
  for (const Json& entry : log["entries"]) {
    for (const char* call : calls) n += entry["call"] == call;
  }
  return n;
}

Json consume(const Json& types) {
  return run({{"op", "pasteboardRead"}, {"types", types}})["data"];
}

void setFault(const char* call, int count) {
  ASSERT_EQ(run({{"op", "set"},
                 {"path", std::string("/pasteboard/failNext/") + call},
                 {"value", count}})["ok"],
            true);
}

// A check that fails on its Nth call (never when 0).
struct Check {
  int failOn = 0;
  int calls = 0;
  void operator()() {
    if (++calls == failOn) fail("cancelled", "Session stopped");
  }
};

struct Waited {
  std::optional<ClipboardPasteError> error;
  std::optional<Failure> failure;
  double seconds = 0;  // of platform time
};

// Waits on another thread while the clocks move on in steps.
Waited waitAdvancing(ClipboardPasteTransaction& transaction, double step,
                     const ClipboardPasteTransaction::Activity& activity = {}) {
  Waited waited;
  std::atomic<bool> done{false};
  const std::uint64_t start = platform::uptimeNanoseconds();
  std::thread waiter([&] {
    try {
      transaction.waitForConsumption(activity);
    } catch (ClipboardPasteError error) {
      waited.error = error;
    } catch (const Failure& failure) {
      waited.failure = failure;
    }
    waited.seconds = static_cast<double>(platform::uptimeNanoseconds() - start) / 1e9;
    done = true;
  });
  EXPECT_TRUE(advanceUntil([&] { return done.load(); }, step));
  waiter.join();
  return waited;
}

template <class Body>
std::optional<ClipboardPasteError> errorOf(Body&& body) {
  try {
    body();
  } catch (ClipboardPasteError error) {
    return error;
  }
  return std::nullopt;
}

class ClipboardPasteTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { loadClipboard(Json::parse(kUserClipboard)); }

  std::unique_ptr<ClipboardPasteTransaction> make(Check& check,
                                                  ClipboardContents contents = kPaste) {
    return std::make_unique<ClipboardPasteTransaction>(platform::Pasteboard::general(),
                                                       std::move(contents), std::ref(check));
  }
};

TEST_F(ClipboardPasteTransactionTest, AConsumedPasteSettlesAfterTheReadsAndRestoresByteForByte) {
  const Json before = clipboardItems();
  const std::int64_t count = changeCount();
  Check check;
  auto transaction = make(check);
  EXPECT_EQ(changeCount(), count);  // the backup writes nothing
  transaction->install();
  EXPECT_EQ(clipboardItems(), Json::parse(R"([{"public.utf8-plain-text": {"promised": true}}])"));

  // The target reads the text twice (served once) and an HTML type that was never promised.
  const std::uint64_t beforeRead = platform::uptimeNanoseconds();
  EXPECT_EQ(consume({"public.utf8-plain-text", "public.html", "public.utf8-plain-text"}),
            Json::parse(R"(["pasted", null, "pasted"])"));
  std::uint64_t lastChange = 0;
  int probes = 0;
  const Waited waited = waitAdvancing(*transaction, 0.02, [&] {
    // The target's text changes on the first three looks.
    if (++probes > 3) return false;
    lastChange = platform::uptimeNanoseconds();
    return true;
  });
  EXPECT_FALSE(waited.error);
  EXPECT_FALSE(waited.failure);
  const std::uint64_t end = platform::uptimeNanoseconds();
  EXPECT_GE(end - beforeRead, 100'000'000u);
  EXPECT_GE(end - lastChange, 100'000'000u);
  EXPECT_LT(waited.seconds, 2.0);

  transaction->finish();
  EXPECT_EQ(clipboardItems(), before);
  EXPECT_EQ(changeCount(), count + 2);
  transaction->finish();  // once finished, again is nothing
  EXPECT_EQ(changeCount(), count + 2);
  // The text was asked of the provider once; the second read came from the pasteboard.
  EXPECT_EQ(recorded({"provideData"}), 1);
}

TEST_F(ClipboardPasteTransactionTest, NoReadTimesOutAfterTwoSecondsAndStillRestores) {
  const Json before = clipboardItems();
  Check check;
  auto transaction = make(check);
  transaction->install();
  const Waited waited = waitAdvancing(*transaction, 0.25);
  EXPECT_EQ(waited.error, ClipboardPasteError::notRead);
  EXPECT_GE(waited.seconds, 2.0);
  transaction->finish();
  EXPECT_EQ(clipboardItems(), before);
}

TEST_F(ClipboardPasteTransactionTest, ReadsThatNeverSettleTimeOutAndStillRestore) {
  const Json before = clipboardItems();
  Check check;
  auto transaction = make(check);
  transaction->install();
  consume({"public.utf8-plain-text"});
  const Waited waited = waitAdvancing(*transaction, 0.05, [] { return true; });
  EXPECT_EQ(waited.error, ClipboardPasteError::timeout);
  EXPECT_GE(waited.seconds, 2.0);
  transaction->finish();
  EXPECT_EQ(clipboardItems(), before);
}

TEST_F(ClipboardPasteTransactionTest, ACheckThatThrowsPassesThroughAndFinishStillRestores) {
  const Json before = clipboardItems();
  const std::int64_t count = changeCount();
  // During creation: nothing is written.
  for (int failOn = 1; failOn <= 8; ++failOn) {
    Check check{failOn};
    EXPECT_THROW(make(check), Failure) << failOn;
  }
  EXPECT_EQ(recorded({"prepareForNewContents", "writeObjects"}), 0);
  EXPECT_EQ(changeCount(), count);

  // Between clearing the pasteboard and writing the paste data.
  Check check;
  auto transaction = make(check);
  check.failOn = check.calls + 2;
  try {
    transaction->install();
    ADD_FAILURE() << "install went on";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code, "cancelled");
  }
  EXPECT_TRUE(clipboardItems().empty());
  transaction->finish();
  EXPECT_EQ(clipboardItems(), before);

  // While waiting.
  Check later;
  auto waiting = make(later);
  waiting->install();
  later.failOn = later.calls + 3;
  EXPECT_EQ(waitAdvancing(*waiting, 0.02).failure->message, "Session stopped");
  waiting->finish();
  EXPECT_EQ(clipboardItems(), before);
}

TEST_F(ClipboardPasteTransactionTest, ANewerOwnerIsKeptOnConflict) {
  const Json newer = Json::parse(R"([{"public.utf8-plain-text": "copied meanwhile"}])");
  Check check;
  auto transaction = make(check);
  transaction->install();
  // Another application copies on the wait's second look at the change count.
  run({{"op", "hook"},
       {"when", {{"call", "changeCount"}, {"nth", 2}}},
       {"then", {{{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}}}}});
  EXPECT_EQ(waitAdvancing(*transaction, 0.02).error, ClipboardPasteError::conflict);
  const std::int64_t count = changeCount();
  EXPECT_EQ(errorOf([&] { transaction->finish(); }), ClipboardPasteError::conflict);
  EXPECT_EQ(errorOf([&] { transaction->finish(); }), ClipboardPasteError::conflict);
  EXPECT_EQ(clipboardItems(), newer);
  EXPECT_EQ(changeCount(), count);

  // A copy between creation and install: nothing is written at all.
  loadClipboard(Json::parse(kUserClipboard));
  auto early = make(check);
  run({{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}});
  EXPECT_EQ(errorOf([&] { early->install(); }), ClipboardPasteError::conflict);
  early->finish();
  EXPECT_EQ(clipboardItems(), newer);

  // A copy while the backup is read: the items read before it are gone, and so is the data.
  loadClipboard(Json::parse(kUserClipboard));
  run({{"op", "hook"},
       {"when", {{"call", "dataForType"}, {"nth", 2}}},
       {"then", {{{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}}}}});
  EXPECT_EQ(errorOf([&] { make(check); }), ClipboardPasteError::snapshotUnavailable);
  // A copy once the backup is read.
  loadClipboard(Json::parse(kUserClipboard));
  run({{"op", "hook"},
       {"when", {{"call", "changeCount"}, {"nth", 2}}},
       {"then", {{{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}}}}});
  EXPECT_EQ(errorOf([&] { make(check); }), ClipboardPasteError::conflict);
  EXPECT_EQ(recorded({"prepareForNewContents", "writeObjects"}), 0);

  // A copy right after the restore cleared the pasteboard (the third look at the count).
  loadClipboard(Json::parse(kUserClipboard));
  auto racing = make(check);
  racing->install();
  run({{"op", "hook"},
       {"when", {{"call", "changeCount"}, {"nth", 3}}},
       {"then", {{{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}}}}});
  EXPECT_EQ(errorOf([&] { racing->finish(); }), ClipboardPasteError::conflict);
  EXPECT_EQ(clipboardItems(), newer);
}

Json manyItems(int items, int typesEach, std::size_t bytesFirst = 1) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) {
    Json item = Json::object();
    for (int t = 0; t < typesEach; ++t) {
      item["com.example.t" + std::to_string(t)] =
          std::string(i == 0 && t == 0 ? bytesFirst : 1, 'x');
    }
    list.push_back(item);
  }
  return list;
}

ClipboardContents contentsOf(int types, std::size_t bytes) {
  ClipboardContents contents;
  for (int t = 0; t < types; ++t) {
    contents["com.example.t" + std::to_string(t)] = std::string(t == 0 ? bytes : 0, 'p');
  }
  return contents;
}

TEST_F(ClipboardPasteTransactionTest, EveryBoundHoldsAtItsEdgeAndFailsPastItWritingNothing) {
  constexpr std::size_t mib4 = 4194304;
  struct Case {
    const char* name;
    Json clipboard;
    ClipboardContents contents;
    std::optional<ClipboardPasteError> error;
  };
  const Case cases[] = {
      {"no paste types", manyItems(1, 1), {}, ClipboardPasteError::tooLarge},
      {"64 paste types", manyItems(1, 1), contentsOf(64, 1), std::nullopt},
      {"65 paste types", manyItems(1, 1), contentsOf(65, 1), ClipboardPasteError::tooLarge},
      {"4 MiB of paste data", manyItems(1, 1), contentsOf(2, mib4), std::nullopt},
      {"past 4 MiB of paste data", manyItems(1, 1), contentsOf(1, mib4 + 1),
       ClipboardPasteError::tooLarge},
      {"empty clipboard", Json::array(), kPaste, std::nullopt},
      {"16 items", manyItems(16, 4), kPaste, std::nullopt},
      {"17 items", manyItems(17, 1), kPaste, ClipboardPasteError::tooLarge},
      {"an item without types", Json::parse(R"([{"a": "x"}, {}])"), kPaste,
       ClipboardPasteError::tooLarge},
      {"64 types in all", manyItems(2, 32), kPaste, std::nullopt},
      {"65 types in all",
       [] {
         Json items = manyItems(1, 64);
         items.push_back(Json{{"a", "x"}});
         return items;
       }(),
       kPaste, ClipboardPasteError::tooLarge},
      {"4 MiB kept", manyItems(2, 1, mib4 - 1), kPaste, std::nullopt},
      {"past 4 MiB kept", manyItems(2, 1, mib4), kPaste, ClipboardPasteError::tooLarge},
      {"data that cannot be produced", Json::parse(R"([{"a": "x", "b": null}])"), kPaste,
       ClipboardPasteError::snapshotUnavailable},
      {"a promise of another application", Json::parse(R"([{"a": {"promised": true}}])"), kPaste,
       ClipboardPasteError::snapshotUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadClipboard(c.clipboard);
    const Json before = clipboardItems();
    const std::int64_t count = changeCount();
    Check check;
    std::unique_ptr<ClipboardPasteTransaction> transaction;
    EXPECT_EQ(errorOf([&] { transaction = make(check, c.contents); }), c.error);
    if (c.error) {
      EXPECT_EQ(recorded({"prepareForNewContents", "writeObjects"}), 0);
      EXPECT_EQ(changeCount(), count);
      continue;
    }
    transaction->install();
    transaction->finish();
    EXPECT_EQ(clipboardItems(), before);
  }
}

TEST_F(ClipboardPasteTransactionTest, RefusedWritesFailWithTheirOwnErrors) {
  const Json before = clipboardItems();
  Check check;
  // The promise refused: nothing is written.
  setFault("setDataProvider", 1);
  EXPECT_EQ(errorOf([&] { make(check); }), ClipboardPasteError::writeFailed);
  EXPECT_EQ(recorded({"prepareForNewContents"}), 0);

  // The paste write refused: the pasteboard was cleared, so finish puts the backup back.
  auto refused = make(check);
  setFault("writeObjects", 1);
  EXPECT_EQ(errorOf([&] { refused->install(); }), ClipboardPasteError::writeFailed);
  refused->finish();
  EXPECT_EQ(clipboardItems(), before);

  // A read that cannot be served fails the next look.
  auto unserved = make(check);
  unserved->install();
  setFault("setData", 1);
  EXPECT_EQ(consume({"public.utf8-plain-text"}), Json::parse("[null]"));
  EXPECT_EQ(waitAdvancing(*unserved, 0.02).error, ClipboardPasteError::writeFailed);
  unserved->finish();
  EXPECT_EQ(clipboardItems(), before);
}

// The user's clipboard has six types: a try of the restore asks setData six times.
TEST_F(ClipboardPasteTransactionTest, ARefusedRestoreIsTriedAgainAndNeverLeavesThePaste) {
  const Json before = clipboardItems();
  const auto without = [&](std::initializer_list<std::pair<int, const char*>> types) {
    Json items = before;
    for (const auto& [item, type] : types) items[item].erase(type);
    items.erase(std::remove(items.begin(), items.end(), Json::object()), items.end());
    return items;
  };
  struct Case {
    const char* name;
    int setData = 0;
    int writeObjects = 0;
    std::optional<ClipboardPasteError> error;
    Json items;
  };
  const Case cases[] = {
      {"one rebuild refused", 1, 0, std::nullopt, before},
      {"one write refused", 0, 1, std::nullopt, before},
      {"two tries' rebuilds refused", 12, 0, std::nullopt, before},
      {"a rebuild and a write refused", 1, 1, std::nullopt, before},
      {"every write refused", 0, 3, ClipboardPasteError::restoreFailed, Json::array()},
      {"a rebuild and every later write refused", 1, 2, ClipboardPasteError::restoreFailed,
       Json::array()},
      {"a type refused on the last try", 13, 0, ClipboardPasteError::restoreIncomplete,
       without({{0, "public.utf8-plain-text"}})},
      {"an item refused whole on the last try", 15, 0, ClipboardPasteError::restoreIncomplete,
       without({{0, "public.utf8-plain-text"}, {0, "public.rtf"}, {0, "public.png"}})},
      {"every rebuild refused", 18, 0, ClipboardPasteError::restoreFailed, Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadClipboard(Json::parse(kUserClipboard));
    Check check;
    auto restoring = make(check);
    restoring->install();
    setFault("setData", c.setData);
    setFault("writeObjects", c.writeObjects);
    EXPECT_EQ(errorOf([&] { restoring->finish(); }), c.error);
    EXPECT_EQ(errorOf([&] { restoring->finish(); }), c.error);  // said again, nothing redone
    EXPECT_EQ(clipboardItems(), c.items);
    // Every refusal asked for was met: no try more, none less.
    const Json failNext = World::shared().dump()["pasteboard"]["failNext"];
    EXPECT_EQ(failNext["setData"], 0);
    EXPECT_EQ(failNext["writeObjects"], 0);
  }
}

// A newer owner that comes between two tries keeps the pasteboard: after a refused rebuild (the
// retry's first look at the change count is the second of the restore) or a refused write (the
// fifth: before and after the rebuild, after the clear and after the write).
TEST_F(ClipboardPasteTransactionTest, ANewerOwnerBetweenTriesIsKept) {
  const Json newer = Json::parse(R"([{"public.utf8-plain-text": "copied meanwhile"}])");
  for (const auto& [call, nth] : {std::pair{"setData", 2}, std::pair{"writeObjects", 5}}) {
    SCOPED_TRACE(call);
    loadClipboard(Json::parse(kUserClipboard));
    Check check;
    auto restoring = make(check);
    restoring->install();
    setFault(call, 1);
    run({{"op", "hook"},
         {"when", {{"call", "changeCount"}, {"nth", nth}}},
         {"then", {{{"op", "set"}, {"path", "/pasteboard/items"}, {"value", newer}}}}});
    const std::int64_t since = run({{"op", "log"}})["next"];
    EXPECT_EQ(errorOf([&] { restoring->finish(); }), ClipboardPasteError::conflict);
    EXPECT_EQ(clipboardItems(), newer);
    int writes = 0;
    const Json log = run({{"op", "log"}, {"since", since}});
    for (const Json& entry : log["entries"]) {
      writes += entry["call"] == "prepareForNewContents" || entry["call"] == "writeObjects";
    }
    EXPECT_EQ(writes, std::string(call) == "setData" ? 0 : 2);  // the first try's alone
  }
}

TEST_F(ClipboardPasteTransactionTest, StepsOutOfOrderAreRefused) {
  const Json before = clipboardItems();
  Check check;
  auto transaction = make(check);
  EXPECT_EQ(errorOf([&] { transaction->waitForConsumption(); }), ClipboardPasteError::writeFailed);
  transaction->install();
  EXPECT_EQ(errorOf([&] { transaction->install(); }), ClipboardPasteError::writeFailed);
  transaction->finish();
  EXPECT_EQ(errorOf([&] { transaction->waitForConsumption(); }), ClipboardPasteError::writeFailed);
  EXPECT_EQ(errorOf([&] { transaction->install(); }), ClipboardPasteError::writeFailed);
  EXPECT_EQ(clipboardItems(), before);

  // Finished before it was installed: nothing to restore, nothing written.
  auto unused = make(check);
  unused->finish();
  EXPECT_EQ(recorded({"prepareForNewContents"}), 2);
}

// Gives the user's clipboard of a few MiB back, byte for byte, when the address space left holds
// no copy of it: the backup itself goes back. Exits 0 when it did, in a process of its own.
void restoreWithoutRoomForACopy() {
  // As the program sets it: each large block is mapped apart and unmapped when freed, rather
  // than kept in the heap for the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::string large(3 << 20, 'a');
  loadClipboard(Json::array({{{"public.utf8-plain-text", large}, {"public.rtf", "{\\rtf1 a}"}}}));
  const Json before = clipboardItems();
  Check check;
  auto transaction = std::make_unique<ClipboardPasteTransaction>(platform::Pasteboard::general(),
                                                                 kPaste, std::ref(check));
  transaction->install();
  rlimit unlimited{};
  ::getrlimit(RLIMIT_AS, &unlimited);
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit held{static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (1 << 20),
                    unlimited.rlim_max};
  if (::setrlimit(RLIMIT_AS, &held) != 0) std::_Exit(2);
  const std::optional<ClipboardPasteError> error = errorOf([&] { transaction->finish(); });
  ::setrlimit(RLIMIT_AS, &unlimited);
  if (error) {
    std::fprintf(stderr, "finish failed: %d\n", static_cast<int>(*error));
    std::_Exit(1);
  }
  if (clipboardItems() != before) {
    std::fprintf(stderr, "the clipboard is not the user's\n");
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(ClipboardPasteMemoryDeathTest, TheUsersClipboardComesBackWithoutMemoryForACopy) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer's runtime needs what the limit holds";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(restoreWithoutRoomForACopy(), testing::ExitedWithCode(0), "");
}

TEST(ClipboardFailureTest, MapsEveryErrorToItsReply) {
  const std::pair<ClipboardPasteError, Failure> table[] = {
      {ClipboardPasteError::snapshotUnavailable,
       {"unsupported", "Clipboard representations could not be preserved; paste was not started."}},
      {ClipboardPasteError::tooLarge,
       {"unsupported",
        "Clipboard snapshot exceeds the supported item, type or retained-byte bounds."}},
      {ClipboardPasteError::writeFailed,
       {"unsupported", "Clipboard data dispatch failed; target effect remains unverified."}},
      {ClipboardPasteError::restoreFailed,
       {"clipboard-restore-failed",
        "Clipboard restoration failed. Stop clipboard operations and report this; target effect "
        "remains unverified."}},
      {ClipboardPasteError::restoreIncomplete,
       {"clipboard-restore-failed",
        "Clipboard restoration was incomplete: some clipboard contents could not be restored. "
        "Stop clipboard operations and report this; target effect remains unverified."}},
      {ClipboardPasteError::conflict,
       {"clipboard-conflict",
        "Clipboard ownership changed. Cleanup preserved the newer owner at its checkpoint; "
        "inspect the target before retrying."}},
      {ClipboardPasteError::notRead,
       {"timeout", "No clipboard consumption was observed. Inspect the target before retrying."}},
      {ClipboardPasteError::timeout,
       {"timeout", "Clipboard consumption did not settle. Inspect the target before retrying."}},
  };
  for (const auto& [error, failure] : table) {
    EXPECT_EQ(clipboardFailure(error).code, failure.code);
    EXPECT_EQ(clipboardFailure(error).message, failure.message);
  }
}

}  // namespace
}  // namespace drevon

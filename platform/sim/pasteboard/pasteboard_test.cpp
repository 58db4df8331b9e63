#include "platform/pasteboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/world/world.h"

namespace platform {
namespace {

using sim::Json;
using sim::World;

Json run(const Json& command) { return World::shared().execute(command); }

Json board() { return World::shared().dump()["pasteboard"]; }

// The record's entries of these calls, from index since on, without "seq".
Json entries(std::size_t since, std::initializer_list<const char*> calls) {
  Json found = Json::array();
  const Json log = run({{"op", "log"}, {"since", since}});
  for (Json entry : log["entries"]) {
    for (const char* call : calls) {
      if (entry["call"] == call) {
        entry.erase("seq");
        found.push_back(entry);
      }
    }
  }
  return found;
}

std::size_t logSize() { return run({{"op", "log"}})["next"].get<std::size_t>(); }

Json readAs(const Json& types, int item = 0) {
  return run({{"op", "pasteboardRead"}, {"item", item}, {"types", types}});
}

// Serves "text" and "rich" from its own table, noting the thread it ran on and whether the
// world could be used meanwhile (it would deadlock under the world's lock).
class TableProvider : public PasteboardItemDataProvider {
 public:
  void provideData(Pasteboard&, PasteboardItem& item, const std::string& type) override {
    ++calls;
    thread = std::this_thread::get_id();
    (void)World::shared().dump();
    if (type == "text") served = item.setData("served text", type);
    if (type == "rich") served = item.setData(std::string("\x00\xff", 2), type);
  }
  std::atomic<int> calls{0};
  std::thread::id thread;
  bool served = false;
};

class PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override { World::shared().load(Json::object()); }
};

TEST_F(PasteboardTest, ScenarioItemsKeepTheirTypesInOrderWithTextBinaryAndUnproducibleData) {
  World::shared().load(Json::parse(R"({"pasteboard": {"items": [
    {"public.utf8-plain-text": "hello", "public.png": {"base64": "AP8="}, "com.example.lazy": null},
    {"public.html": "<b>x</b>"}]}})"));
  EXPECT_EQ(board()["items"], Json::parse(R"([
    {"public.utf8-plain-text": "hello", "public.png": {"base64": "AP8="}, "com.example.lazy": null},
    {"public.html": "<b>x</b>"}])"));
  const std::vector<PasteboardItem> items = Pasteboard::general().pasteboardItems().value();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].types(),
            (std::vector<std::string>{"public.utf8-plain-text", "public.png", "com.example.lazy"}));
  EXPECT_EQ(items[0].dataForType("public.png"), std::string("\x00\xff", 2));
  EXPECT_FALSE(items[0].dataForType("com.example.lazy"));
  EXPECT_FALSE(items[1].dataForType("public.png"));

  for (const char* bad : {R"({"pasteboard": {"items": [{"a": {"base64": "AP8"}}]}})",
                          R"({"pasteboard": {"items": [{"a": {"hex": "00"}}]}})",
                          R"({"pasteboard": {"failNext": {"writes": 1}}})"}) {
    EXPECT_THROW(World::shared().load(Json::parse(bad)), std::exception) << bad;
  }
}

TEST_F(PasteboardTest, EveryClearMovesTheChangeCountAndLeavesEarlierItemsEmpty) {
  Pasteboard& pb = Pasteboard::general();
  const std::int64_t start = pb.changeCount();
  const std::vector<PasteboardItem> before = pb.pasteboardItems().value();
  EXPECT_EQ(pb.prepareForNewContents(PasteboardContentsOptions::currentHostOnly), start + 1);
  EXPECT_EQ(pb.changeCount(), start + 1);
  EXPECT_TRUE(pb.pasteboardItems().value().empty());
  EXPECT_TRUE(before[0].types().empty());
  EXPECT_FALSE(before[0].dataForType("public.utf8-plain-text"));

  PasteboardItem mine;
  ASSERT_TRUE(mine.setData("one", "a"));
  ASSERT_TRUE(mine.setData("two", "b"));
  ASSERT_TRUE(mine.setData("three", "a"));  // replaces, keeps its place
  EXPECT_TRUE(pb.writeObjects({mine}));
  EXPECT_EQ(pb.changeCount(), start + 1);  // a write goes into the contents of the last clear
  EXPECT_FALSE(pb.writeObjects({mine}));   // an item is written once
  EXPECT_EQ(board()["items"], Json::parse(R"([{"a": "three", "b": "two"}])"));
  EXPECT_EQ(mine.types(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(mine.setData("late", "a"));  // only promises can be kept once written
  EXPECT_EQ(board()["changeCount"], start + 1);
}

TEST_F(PasteboardTest, AnotherApplicationsWriteThroughSetMovesTheCountAndOtherSetsKeepPromises) {
  Pasteboard& pb = Pasteboard::general();
  auto provider = std::make_shared<TableProvider>();
  pb.prepareForNewContents(PasteboardContentsOptions::currentHostOnly);
  PasteboardItem item;
  ASSERT_TRUE(item.setDataProvider(provider, {"text"}));
  ASSERT_TRUE(pb.writeObjects({item}));
  const std::int64_t count = pb.changeCount();
  EXPECT_EQ(board()["items"], Json::parse(R"([{"text": {"promised": true}}])"));

  // A change elsewhere in the world rebuilds it from its form: the promise survives.
  ASSERT_EQ(run({{"op", "set"}, {"path", "/system/locale"}, {"value", "de_DE"}})["ok"], true);
  ASSERT_EQ(run({{"op", "set"}, {"path", "/pasteboard/failNext/setData"}, {"value", 0}})["ok"],
            true);
  EXPECT_EQ(pb.changeCount(), count);
  EXPECT_EQ(readAs({"text"})["data"], Json::parse(R"(["served text"])"));

  // A hook makes another application copy at the next look at the count.
  run(Json::parse(R"({"op": "hook", "when": {"call": "changeCount"}, "then": [
    {"op": "set", "path": "/pasteboard/items", "value": [{"public.utf8-plain-text": "newer"}]}]})"));
  EXPECT_EQ(pb.changeCount(), count + 1);
  EXPECT_EQ(board()["items"], Json::parse(R"([{"public.utf8-plain-text": "newer"}])"));
  EXPECT_TRUE(item.types().empty());  // our item is gone with its promise
}

TEST_F(PasteboardTest, PromisedDataIsServedOnThePlatformsThreadOncePerTypeAndRecorded) {
  Pasteboard& pb = Pasteboard::general();
  auto provider = std::make_shared<TableProvider>();
  pb.prepareForNewContents(PasteboardContentsOptions::currentHostOnly);
  PasteboardItem item;
  ASSERT_TRUE(item.setDataProvider(provider, {"text", "rich", "none"}));
  ASSERT_TRUE(pb.writeObjects({item}));

  const std::size_t since = logSize();
  // Nothing read: nothing asked.
  EXPECT_EQ(readAs(Json::array())["data"], Json::array());
  EXPECT_EQ(provider->calls, 0);
  // Several types, the same one twice: the second read is served from the pasteboard.
  EXPECT_EQ(readAs({"text", "rich", "text"})["data"],
            Json::parse(R"(["served text", {"base64": "AP8="}, "served text"])"));
  EXPECT_EQ(provider->calls, 2);
  EXPECT_NE(provider->thread, std::this_thread::get_id());
  // A promise the provider does not keep gives nothing, and is asked again next time.
  EXPECT_EQ(readAs({"none", "none", "other"})["data"], Json::parse("[null, null, null]"));
  EXPECT_EQ(provider->calls, 4);
  EXPECT_EQ(readAs({"text"}, 3)["data"], Json::parse("[null]"));

  EXPECT_EQ(entries(since, {"pasteboardRead", "provideData", "setData"}), Json::parse(R"([
    {"call": "pasteboardRead", "item": 0, "type": "text", "promised": true},
    {"call": "provideData", "item": 0, "type": "text"},
    {"call": "setData", "type": "text", "bytes": 11, "item": 0, "ok": true},
    {"call": "pasteboardRead", "item": 0, "type": "rich", "promised": true},
    {"call": "provideData", "item": 0, "type": "rich"},
    {"call": "setData", "type": "rich", "bytes": 2, "item": 0, "ok": true},
    {"call": "pasteboardRead", "item": 0, "type": "text", "bytes": 11},
    {"call": "pasteboardRead", "item": 0, "type": "none", "promised": true},
    {"call": "provideData", "item": 0, "type": "none"},
    {"call": "pasteboardRead", "item": 0, "type": "none", "promised": true},
    {"call": "provideData", "item": 0, "type": "none"},
    {"call": "pasteboardRead", "item": 0, "type": "other", "data": null},
    {"call": "pasteboardRead", "item": -1, "type": "text", "data": null}])"));
  // The program's own reads of a promise go through its provider too.
  EXPECT_EQ(pb.pasteboardItems().value()[0].dataForType("rich"), std::string("\x00\xff", 2));

  EXPECT_EQ(run(Json::parse(R"({"op": "hook", "when": {"call": "setData"},
      "then": [{"op": "pasteboardRead", "types": []}]})"))["error"],
            "pasteboardRead: not allowed in a hook");
  EXPECT_EQ(run(Json::parse(R"({"op": "pasteboardRead", "types": [1]})"))["error"],
            "pasteboardRead: \"types\" must be an array of strings");
}

TEST_F(PasteboardTest, WritesAndPromisesFailOnDemandAndAreRecorded) {
  World::shared().load(Json::parse(
      R"({"pasteboard": {"failNext": {"writeObjects": 1, "setData": 1, "setDataProvider": 1}}})"));
  Pasteboard& pb = Pasteboard::general();
  PasteboardItem item;
  EXPECT_FALSE(item.setData("x", "a"));
  EXPECT_TRUE(item.setData("x", "a"));
  EXPECT_FALSE(item.setDataProvider(std::make_shared<TableProvider>(), {"b"}));
  const std::int64_t count = pb.prepareForNewContents(PasteboardContentsOptions::currentHostOnly);
  EXPECT_FALSE(pb.writeObjects({item}));
  EXPECT_TRUE(pb.pasteboardItems().value().empty());
  EXPECT_TRUE(pb.writeObjects({item}));
  EXPECT_EQ(board()["failNext"], Json::parse(R"({"writeObjects": 0, "setData": 0,
      "setDataProvider": 0})"));
  Json expected = Json::parse(R"([
    {"call": "setData", "type": "a", "bytes": 1, "ok": false},
    {"call": "setData", "type": "a", "bytes": 1, "ok": true},
    {"call": "setDataProvider", "types": ["b"], "ok": false},
    {"call": "prepareForNewContents", "options": 1, "changeCount": 0},
    {"call": "writeObjects", "items": [["a"]], "ok": false},
    {"call": "writeObjects", "items": [["a"]], "ok": true}])");
  expected[3]["changeCount"] = count;
  EXPECT_EQ(entries(0, {"setData", "setDataProvider", "prepareForNewContents", "writeObjects"}),
            expected);
  EXPECT_EQ(pb.changeCount(), count);
}

}  // namespace
}  // namespace platform

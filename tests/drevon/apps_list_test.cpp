// "apps.list": which applications and windows are listed, the caps, the clipping of texts and
// the reply that would be too long to write.

#include <gtest/gtest.h>

#include <string>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // one character of two UTF-16 units

std::string repeat(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

Json app(int pid, const Json& bundleId, const Json& name) {
  return Json{{"pid", pid}, {"bundleId", bundleId}, {"name", name}};
}

Json window(int id, int pid, const Json& title,
            const Json& bounds = {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 200}}) {
  return Json{{"id", id}, {"pid", pid}, {"title", title}, {"bounds", bounds}};
}

Json bounds(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json withInfo(Json entry, const Json& info) {
  entry["info"] = info;
  return entry;
}

std::string appsList(harness::Program& drevon, double timeoutSeconds = 10) {
  drevon.writeLine(call("apps", "t", "apps.list"));
  return drevon.readLine(timeoutSeconds).value_or("<no reply>");
}

TEST(AppsListTest, ListsTargetableAppsWithTheirSaneLayerZeroWindowsFrontToBack) {
  const std::string units256 = repeat(kEmoji, 128);  // 128 characters, 512 bytes
  harness::ProgramOptions options;
  options.scenario = Json{
      {"apps",
       {app(5001, "com.example.alpha", "Alpha"), app(5002, "com.example.gone", "Gone"),
        app(5003, nullptr, "No bundle"), app(5004, " \t", "Blank bundle"),
        app(5005, units256 + "a", "Bundle of 257 units"), app(5006, units256, nullptr),
        app(5007, " com.example.padded ", "Padded"), app(5008, "com.example.empty", "Empty")}},
      {"windows",
       {window(10, 5001, "Front", bounds(1.5, -20, 300, 200)),
        window(11, 5001, nullptr),
        window(12, 5001, "Layer"),
        window(13, 5001, "Zero width", bounds(0, 0, 0, 10)),
        window(14, 5001, "Too wide", bounds(0, 0, 100001, 10)),
        window(15, 5001, "Too far left", bounds(-100001, 0, 10, 10)),
        window(16, 5001, "At the limits", bounds(100000, -100000, 100000, 100000)),
        withInfo(window(17, 5001, "No number"), {{"kCGWindowNumber", nullptr}}),
        withInfo(window(18, 5001, "Number as text"), {{"kCGWindowNumber", "18"}}),
        withInfo(window(19, 5001, "Number zero"), {{"kCGWindowNumber", 0}}),
        withInfo(window(20, 5001, "No owner"), {{"kCGWindowOwnerPID", nullptr}}),
        withInfo(window(21, 5001, "Owner as text"), {{"kCGWindowOwnerPID", "5001"}}),
        withInfo(window(22, 5001, "No layer"), {{"kCGWindowLayer", nullptr}}),
        withInfo(window(23, 5001, "No bounds"), {{"kCGWindowBounds", nullptr}}),
        withInfo(window(24, 5001, "Bounds as text"), {{"kCGWindowBounds", "0 0 10 10"}}),
        withInfo(window(25, 5001, "Bounds without height"),
                 {{"kCGWindowBounds", {{"X", 0}, {"Y", 0}, {"Width", 10}}}}),
        withInfo(window(26, 5001, "Title as number"), {{"kCGWindowName", 42}}),
        withInfo(window(27, 5001, "Off screen"), {{"kCGWindowIsOnscreen", false}}),
        window(28, 5001, "Fractional", bounds(0, 0, 0.5, 0.25)),
        window(30, 5007, "a/b"),
        window(31, 5002, "Of the terminated app"),
        window(32, 5003, "Of the bundle-less app")}},
  };
  // Entry 12 sits on another layer; entry 5002 is terminated.
  (*options.scenario)["windows"][2]["layer"] = 3;
  (*options.scenario)["apps"][1]["terminated"] = true;

  harness::Program drevon(options);
  const std::string defaultBounds = "{\"height\":200,\"width\":300,\"x\":10,\"y\":20}";
  EXPECT_EQ(
      appsList(drevon),
      resultReply(
          "apps", "apps.list",
          "[{\"bundleId\":\"com.example.alpha\",\"name\":\"Alpha\",\"pid\":5001,\"windows\":["
          "{\"bounds\":{\"height\":200,\"width\":300,\"x\":1.5,\"y\":-20},\"title\":\"Front\","
          "\"windowId\":10},"
          "{\"bounds\":" +
              defaultBounds +
              ",\"title\":\"\",\"windowId\":11},"
              "{\"bounds\":{\"height\":100000,\"width\":100000,\"x\":100000,\"y\":-100000},"
              "\"title\":\"At the limits\",\"windowId\":16},"
              "{\"bounds\":" +
              defaultBounds +
              ",\"title\":\"\",\"windowId\":26},"
              "{\"bounds\":" +
              defaultBounds +
              ",\"title\":\"Off screen\",\"windowId\":27},"
              "{\"bounds\":{\"height\":0.25,\"width\":0.5,\"x\":0,\"y\":0},\"title\":"
              "\"Fractional\","
              "\"windowId\":28}]},"
              "{\"bundleId\":\"" +
              units256 +
              "\",\"name\":\"\",\"pid\":5006,\"windows\":[]},"
              "{\"bundleId\":\" com.example.padded "
              "\",\"name\":\"Padded\",\"pid\":5007,\"windows\":["
              "{\"bounds\":" +
              defaultBounds +
              ",\"title\":\"a\\/b\",\"windowId\":30}]},"
              "{\"bundleId\":\"com.example.empty\",\"name\":\"Empty\",\"pid\":5008,\"windows\":[]}"
              "]"));
}

TEST(AppsListTest, LeavesItselfOut) {
  harness::Program drevon;
  Json self = drevon.dump()["self"];
  ASSERT_EQ(self.value("pid", 0), drevon.pid()) << self.dump();
  ASSERT_TRUE(self["bundleId"].is_string()) << "the program would be left out anyway";
  const std::string reply = appsList(drevon);
  Json result = Json::parse(reply)["response"]["result"];
  ASSERT_TRUE(result.is_array()) << reply;
  EXPECT_FALSE(result.empty());
  for (const Json& entry : result) EXPECT_NE(entry["pid"], drevon.pid()) << entry.dump();
}

TEST(AppsListTest, ClipsNamesAndTitlesAt512UnitsWithoutSplittingACharacter) {
  harness::ProgramOptions options;
  options.scenario =
      Json{{"apps", {app(5001, "com.example.long", repeat("n", 511) + kEmoji + "tail")}},
           {"windows",
            {window(10, 5001, repeat("t", 511) + "e\xCC\x81" + "more"),
             window(11, 5001, repeat("x", 512)), window(12, 5001, repeat(kEmoji, 300))}}};
  harness::Program drevon(options);
  Json result = Json::parse(appsList(drevon))["response"]["result"];
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["name"], repeat("n", 511));
  ASSERT_EQ(result[0]["windows"].size(), 3u);
  EXPECT_EQ(result[0]["windows"][0]["title"], repeat("t", 511));
  EXPECT_EQ(result[0]["windows"][1]["title"], repeat("x", 512));
  EXPECT_EQ(result[0]["windows"][2]["title"], repeat(kEmoji, 256));
}

TEST(AppsListTest, ListsAtMost200AppsWithAtMost100WindowsEach) {
  Json apps = Json::array();
  for (int i = 0; i < 205; ++i)
    apps.push_back(app(6000 + i, "com.example.app" + std::to_string(i), "App"));
  Json windows = Json::array();
  for (int i = 0; i < 105; ++i) windows.push_back(window(1000 + i, 6000, "w" + std::to_string(i)));
  windows.push_back(window(2000, 6199, "last listed"));
  windows.push_back(window(2001, 6200, "first left out"));
  harness::ProgramOptions options;
  options.scenario = Json{{"apps", apps}, {"windows", windows}};
  harness::Program drevon(options);

  Json result = Json::parse(appsList(drevon))["response"]["result"];
  ASSERT_EQ(result.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(result[i]["pid"], 6000 + i);
  ASSERT_EQ(result[0]["windows"].size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(result[0]["windows"][i]["windowId"], 1000 + i);
  ASSERT_EQ(result[199]["windows"].size(), 1u);
  EXPECT_EQ(result[199]["windows"][0]["windowId"], 2000);
}

TEST(AppsListTest, ReplyTooLongToWriteIsAnsweredAsInternalFailure) {
  // 60 apps of 100 windows whose titles are 512 slashes, each written escaped: about 6.6 MB of
  // reply from half as much scenario.
  const std::string title(512, '/');
  Json apps = Json::array();
  Json windows = Json::array();
  for (int a = 0; a < 60; ++a) {
    apps.push_back(app(7000 + a, "com.example.big" + std::to_string(a), "Big"));
    for (int w = 0; w < 100; ++w) windows.push_back(window(10000 + a * 100 + w, 7000 + a, title));
  }
  harness::ProgramOptions options;
  options.scenario = Json{{"apps", apps}, {"windows", windows}};
  harness::Program drevon(options);
  // Writing megabytes of JSON is slow under the sanitizers.
  EXPECT_EQ(appsList(drevon, 60),
            errorReply("apps", "apps.list", "internal", "Native operation failed"));
  drevon.writeLine(call("after", "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("after", "status", statusResult(true, true, kAccessibilityActions)));
}

}  // namespace
}  // namespace drevon_e2e

// The session overlay end to end: the panel a session shows, a second session taking it over,
// its two buttons and its close button, and the hides of the session's end.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const Json kNotes{{"bundleId", "com.example.notes"}, {"pid", 4242}, {"windowId", 77}};
const Json kBrowser{{"bundleId", "com.example.browser"}, {"pid", 4343}, {"windowId", 88}};

std::string event(std::string_view type, std::string_view key, const std::string& value) {
  return "{\"event\":{\"" + std::string(key) + "\":\"" + value + "\",\"type\":\"" +
         std::string(type) + "\"}}";
}

class OverlayTest : public ::testing::Test {
 protected:
  // Opens a session of the thread and waits until the overlay has shown it.
  std::string open(std::string_view thread, const Json& target) {
    const std::int64_t since = drevon_.logSize();
    drevon_.writeLine(
        request("open", thread, Json{{"method", "session.open"}, {"target", target}}));
    const Json reply = Json::parse(drevon_.readLine().value_or("null"), nullptr, false);
    const Json* id = reply.is_object() ? &reply["response"]["result"]["sessionId"] : nullptr;
    EXPECT_TRUE(id && id->is_string()) << reply;
    if (!id || !id->is_string()) return "";
    EXPECT_TRUE(shown(since));
    return id->get<std::string>();
  }

  // Whether the session panel came to the front from log index since on.
  bool shown(std::int64_t since) {
    return drevon_
        .waitForLog(
            [](const Json& e) {
              return e["call"] == "NSPanel.orderFrontRegardless" && e["panel"] == 1;
            },
            since)
        .has_value();
  }

  // The one panel there is: the session panel.
  Json panel() {
    const Json panels = drevon_.dump()["panels"];
    EXPECT_EQ(panels.size(), 1u) << panels;
    return panels.empty() ? Json::object() : panels[0];
  }

  Json press(std::string_view button) {
    return drevon_.control(Json{{"op", "press"}, {"button", button}});
  }

  void call(std::string_view id, std::string_view thread, const Json& body,
            std::string_view method) {
    drevon_.writeLine(request(id, thread, body));
    const std::string line = drevon_.readLine().value_or("");
    EXPECT_NE(line.find("\"method\":\"" + std::string(method) + "\",\"result\""), std::string::npos)
        << line;
  }

  // The first "SCStream.startCapture" of window from log index since on.
  Json streamStart(std::uint32_t window, std::int64_t since) {
    return drevon_
        .waitForLog(
            [window](const Json& e) {
              return e["call"] == "SCStream.startCapture" && e["window"] == window;
            },
            since)
        .value_or(Json::object());
  }

  // Waits until the session panel's picture has the size.
  bool pictureBecomes(const Json& size) {
    for (int i = 0; i < 200; ++i) {
      const Json views = panel()["contentView"]["subviews"];
      if (!views.empty() && views[0].value("image", Json()) == size) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  harness::Program drevon_;
};

TEST_F(OverlayTest, SessionOpenShowsTheSessionPanelAndASecondSessionTakesItOver) {
  open("t", kNotes);
  const Json first = panel();
  EXPECT_EQ(first["visible"], true);
  EXPECT_EQ(first["frame"], (Json{{"x", 40}, {"y", 80}, {"width", 320}, {"height", 240}}));
  EXPECT_EQ(first["title"], "Drevon");
  EXPECT_EQ(first["styleMask"], 131);
  EXPECT_EQ(first["level"], 3);
  EXPECT_EQ(first["collectionBehavior"], 257);
  EXPECT_EQ(first["hidesOnDeactivate"], false);
  EXPECT_EQ(first["releasedWhenClosed"], false);
  EXPECT_EQ(first["texts"], (Json{"Notes", "com.example.notes"}));
  EXPECT_EQ(first["buttons"], (Json{"Open chat", "Stop"}));
  const Json& views = first["contentView"]["subviews"];
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[0]["kind"], "image");
  EXPECT_EQ(views[0]["frame"], (Json{{"x", 10}, {"y", 45}, {"width", 300}, {"height", 185}}));
  EXPECT_EQ(views[0]["imageScaling"], 3);
  EXPECT_EQ(views[1]["frame"], (Json{{"x", 10}, {"y", 12}, {"width", 125}, {"height", 25}}));
  EXPECT_EQ(views[1]["lineBreakMode"], 5);
  EXPECT_EQ(views[1]["toolTip"], "com.example.notes");
  EXPECT_EQ(views[2]["frame"], (Json{{"x", 140}, {"y", 10}, {"width", 90}, {"height", 28}}));
  EXPECT_EQ(views[3]["frame"], (Json{{"x", 235}, {"y", 10}, {"width", 75}, {"height", 28}}));

  // Another thread's session on another app: the same panel, now about that app.
  open("u", kBrowser);
  const Json second = panel();
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["visible"], true);
  EXPECT_EQ(second["texts"], (Json{"Browser", "com.example.browser"}));
}

TEST_F(OverlayTest, OpenChatAsksTheHostToShowTheActiveSessionsThread) {
  open("t", kNotes);
  const std::string id = open("u", kBrowser);
  EXPECT_EQ(press("Open chat"), (Json{{"ok", true}}));
  EXPECT_EQ(drevon_.readLine(), event("show-thread", "sessionId", id));
  EXPECT_TRUE(nothingBeforeStatus(drevon_));
  EXPECT_EQ(panel()["visible"], true);  // the overlay stays
}

TEST_F(OverlayTest, StopStopsTheShownSessionsThreadAsAHumanAndHides) {
  const std::string other = open("u", kBrowser);
  const std::string a = open("t", kNotes);
  const std::string b = open("t", kNotes);
  EXPECT_EQ(press("Stop"), (Json{{"ok", true}}));
  // The thread's sessions in the table's order, then the thread.
  const std::string first = drevon_.readLine().value_or("");
  const std::string second = drevon_.readLine().value_or("");
  EXPECT_TRUE(
      (first == event("stopped", "sessionId", a) && second == event("stopped", "sessionId", b)) ||
      (first == event("stopped", "sessionId", b) && second == event("stopped", "sessionId", a)))
      << first << "\n"
      << second;
  EXPECT_EQ(drevon_.readLine(), event("thread-stopped", "threadId", "t"));
  EXPECT_EQ(panel()["visible"], false);
  // A hidden panel has no button to press.
  EXPECT_EQ(press("Stop")["ok"], false);
  EXPECT_TRUE(nothingBeforeStatus(drevon_));

  // The other thread's session lives on.
  call("c", "u", Json{{"method", "session.close"}, {"sessionId", other}}, "session.close");
  drevon_.writeLine(request("c2", "t", Json{{"method", "session.close"}, {"sessionId", a}}));
  EXPECT_EQ(drevon_.readLine(), errorReply("c2", "session.close", "unauthorized-session",
                                           "Unknown session for this thread"));
}

TEST_F(OverlayTest, ClosingThePanelOnlyHidesItAndTheNextShowBringsItBack) {
  const std::string id = open("t", kNotes);
  const std::int64_t id1 = panel()["id"].get<std::int64_t>();
  const std::int64_t since = drevon_.logSize();
  EXPECT_EQ(drevon_.control(Json{{"op", "closePanel"}, {"id", id1}}), (Json{{"ok", true}}));
  EXPECT_EQ(panel()["visible"], false);
  const Json closed = drevon_.logSince(since);
  bool orderedOut = false;
  for (const Json& e : closed) orderedOut = orderedOut || e["call"] == "NSPanel.orderOut";
  EXPECT_TRUE(orderedOut) << closed;
  EXPECT_TRUE(nothingBeforeStatus(drevon_));  // no event: the session was not stopped
  EXPECT_EQ(press("Open chat")["ok"], false);
  EXPECT_EQ(drevon_.control(Json{{"op", "closePanel"}, {"id", id1}})["error"],
            "closePanel: panel " + std::to_string(id1) + " is not visible");

  // The session is still open, and showing a session brings the panel back.
  open("u", kBrowser);
  EXPECT_EQ(panel()["visible"], true);
  call("c", "t", Json{{"method", "session.close"}, {"sessionId", id}}, "session.close");
}

TEST_F(OverlayTest, SessionCloseHidesThePanelOnlyForTheShownSession) {
  const std::string a = open("t", kNotes);
  const std::string b = open("u", kBrowser);
  call("c1", "t", Json{{"method", "session.close"}, {"sessionId", a}}, "session.close");
  // a is not the shown session: its close leaves the overlay alone.
  EXPECT_EQ(panel()["visible"], true);
  const std::int64_t since = drevon_.logSize();
  call("c2", "u", Json{{"method", "session.close"}, {"sessionId", b}}, "session.close");
  EXPECT_TRUE(
      drevon_.waitForLog([](const Json& e) { return e["call"] == "NSPanel.orderOut"; }, since)
          .has_value());
  EXPECT_EQ(panel()["visible"], false);
}

TEST_F(OverlayTest, TheLivePreviewFeedsThePictureUntilItsSessionLeavesThePanel) {
  // 1000 x 800 points at most 640 pixels long, then 1100 x 760 the same way.
  const std::string a = open("t", kNotes);
  const Json first = streamStart(77, 0);
  EXPECT_EQ(first["configuration"]["width"], 640) << first;
  EXPECT_EQ(first["configuration"]["height"], 512);
  EXPECT_EQ(first["configuration"]["showsCursor"], false);
  EXPECT_TRUE(pictureBecomes(Json{{"width", 640}, {"height", 512}}));

  // Another session takes the panel: the first stream stops, the picture is the new window's.
  const std::int64_t since = drevon_.logSize();
  const std::string b = open("u", kBrowser);
  const Json second = streamStart(88, since);
  EXPECT_EQ(second["configuration"]["width"], 640) << second;
  EXPECT_EQ(second["configuration"]["height"], 442);
  EXPECT_TRUE(drevon_
                  .waitForLog(
                      [&](const Json& e) {
                        return e["call"] == "SCStream.stopCapture" &&
                               e["stream"] == first["stream"];
                      },
                      since)
                  .has_value());
  EXPECT_TRUE(pictureBecomes(Json{{"width", 640}, {"height", 442}}));

  // Closing the shown session ends its stream too.
  const std::int64_t closing = drevon_.logSize();
  call("c", "u", Json{{"method", "session.close"}, {"sessionId", b}}, "session.close");
  EXPECT_TRUE(drevon_
                  .waitForLog(
                      [&](const Json& e) {
                        return e["call"] == "SCStream.stopCapture" &&
                               e["stream"] == second["stream"];
                      },
                      closing)
                  .has_value());
  call("c2", "t", Json{{"method", "session.close"}, {"sessionId", a}}, "session.close");
}

TEST_F(OverlayTest, WithoutScreenRecordingThePanelHasNoLivePreview) {
  drevon_.control(
      Json{{"op", "set"}, {"path", "/permissions/screenRecording"}, {"value", "denied"}});
  open("t", kNotes);
  EXPECT_EQ(panel()["visible"], true);
  EXPECT_FALSE(panel()["contentView"]["subviews"][0].contains("image"));
  for (const Json& e : drevon_.logSince(0)) {
    EXPECT_NE(e["call"], "SCShareableContent.get") << e;
    EXPECT_NE(e["call"], "SCStream.startCapture") << e;
  }
}

}  // namespace
}  // namespace drevon_e2e

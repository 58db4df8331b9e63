// The activation shields end to end: shields put up and taken down from standard input, their
// panels as the desktop shows them, the limit of eight, every way a shield ends by itself (its
// 30 s on the simulated clock, a Space switch, a screen change, Escape in another application,
// the end of input, the host going away) and the answers to malformed commands.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/harness/program.h"
#include "tests/tamsel/event_lines.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

const Json kReady{{"type", "ready"}};

Json shield(const std::string& id, const char* state,
            std::optional<std::string> reason = std::nullopt) {
  Json event{{"type", "shield"}, {"id", id}, {"state", state}};
  if (reason) event["reason"] = *reason;
  return event;
}

Json invalid(const char* message, std::optional<std::string> id = std::nullopt) {
  Json event{{"type", "error"}, {"code", "invalid_request"}, {"message", message}};
  if (id) event["id"] = *id;
  return event;
}

const Json kUnknown = invalid("Unknown shield helper request.");

std::string engageLine(const std::string& id, int x = 100, int y = 50) {
  return "engage " + id + " " + std::to_string(x) + " " + std::to_string(y) + " 300 200";
}

Json rect(double x, double y, double width, double height) {
  return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

Json color(double red, double green, double blue, double alpha) {
  return Json{{"red", red}, {"green", green}, {"blue", blue}, {"alpha", alpha}};
}

class Shields {
 public:
  explicit Shields(harness::ProgramOptions options = {})
      : program_(withShieldMode(std::move(options))) {
    EXPECT_EQ(event(), kReady);
  }

  harness::Program& program() { return program_; }

  Json event(double timeout = 10) { return nextEvent(program_, timeout); }

  void command(const std::string& line) { program_.writeLine(line); }

  void engage(const std::string& id, int x = 100, int y = 50) {
    command(engageLine(id, x, y));
    EXPECT_EQ(event(), shield(id, "engaged"));
  }

  // The released events that follow, one per id, in any order.
  void expectReleased(const std::set<std::string>& ids, const std::string& reason) {
    std::set<std::string> released;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const Json next = event();
      EXPECT_EQ(next["state"], "released") << next;
      EXPECT_EQ(next["reason"], reason) << next;
      released.insert(next.value("id", "<none>"));
    }
    EXPECT_EQ(released, ids);
  }

  // True when nothing was written for what came before: a release of an id never engaged goes
  // through the main queue after everything queued earlier, and its answer is the next event.
  bool nothingBefore() {
    command("release marker");
    const Json next = event();
    EXPECT_EQ(next, shield("marker", "released", "already-gone")) << "instead of the marker";
    return next == shield("marker", "released", "already-gone");
  }

  // The visible panels of the program.
  Json shown() {
    const Json world = program_.dump();
    Json visible = Json::array();
    for (const Json& panel : world["panels"]) {
      if (panel["visible"] == true) visible.push_back(panel);
    }
    return visible;
  }

  Json control(Json command) {
    const Json answer = program_.control(command);
    EXPECT_EQ(answer, (Json{{"ok", true}})) << command;
    return answer;
  }

 private:
  static harness::ProgramOptions withShieldMode(harness::ProgramOptions options) {
    if (options.arguments.empty()) {
      options.binary = "tamsel";
      options.arguments = {"--shield"};
    }
    return options;
  }

  harness::Program program_;
};

TEST(ShieldTest, AShieldLiesOverItsRectangleLetsEverythingThroughAndNeverTakesFocus) {
  Shields shields;
  shields.command("engage s1 100 50 300 200 Notes is driven");
  EXPECT_EQ(shields.event(), shield("s1", "engaged"));

  const Json world = shields.program().dump();
  ASSERT_EQ(world["panels"].size(), 1u);
  const Json& panel = world["panels"][0];
  // 1440 x 900: the host's top-left rectangle flipped about the primary display's height.
  EXPECT_EQ(panel["frame"], rect(100, 650, 300, 200));
  EXPECT_EQ(panel["visible"], true);
  EXPECT_EQ(panel["styleMask"], 128);  // borderless, non-activating
  EXPECT_EQ(panel["floatingPanel"], true);
  EXPECT_EQ(panel["level"], 25);
  EXPECT_EQ(panel["collectionBehavior"], 320);
  EXPECT_EQ(panel["ignoresMouseEvents"], true);
  EXPECT_EQ(panel["canBecomeKey"], false);
  EXPECT_EQ(panel["hidesOnDeactivate"], false);
  EXPECT_EQ(panel["opaque"], false);
  EXPECT_EQ(panel["hasShadow"], false);
  EXPECT_EQ(panel["backgroundColor"], color(0, 0, 0, 0));
  EXPECT_EQ(panel["releasedWhenClosed"], false);
  EXPECT_EQ(panel["texts"], Json::array({"Notes is driven"}));

  // The default accent colour, #007aff: a faint tint and an outline.
  const Json& content = panel["contentView"];
  EXPECT_EQ(content["frame"], rect(0, 0, 300, 200));
  EXPECT_EQ(content["layer"]["backgroundColor"], color(0, 122.0 / 255, 1, 0.14));
  EXPECT_EQ(content["layer"]["borderColor"], color(0, 122.0 / 255, 1, 0.9));
  EXPECT_EQ(content["layer"]["borderWidth"], 2);
  EXPECT_EQ(content["layer"]["cornerRadius"], 8);
  EXPECT_EQ(content["layer"]["cornerCurve"], "continuous");
  // The label, 15 code points: 94 x 16, in a pill 114 x 24 whose top is 10 below the shield's.
  const Json& pill = content["subviews"][0];
  EXPECT_EQ(pill["frame"], rect(93, 166, 114, 24));
  EXPECT_EQ(pill["layer"]["backgroundColor"], color(0, 0, 0, 0.75));
  EXPECT_EQ(pill["layer"]["cornerRadius"], 12);
  const Json& text = pill["subviews"][0];
  EXPECT_EQ(text["frame"], rect(10, 4, 94, 16));
  EXPECT_EQ(text["font"], (Json{{"size", 12}, {"weight", "semibold"}}));
  EXPECT_EQ(text["textColor"], color(1, 1, 1, 1));
  EXPECT_EQ(text["drawnText"], "Notes is driven");

  // Tamsel stays an accessory that nobody activated; the user's app keeps the focus.
  EXPECT_EQ(world["self"]["activationPolicy"], "accessory");
  EXPECT_EQ(world["foreground"], (Json{{"pid", 4343}, {"keyFocusPid", 4343}}));

  // Engaging the same id again reports it and changes nothing.
  shields.command("engage s1 0 0 10 10 Other");
  EXPECT_EQ(shields.event(), shield("s1", "engaged"));
  const Json again = shields.shown();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["frame"], rect(100, 650, 300, 200));
  EXPECT_EQ(again[0]["texts"], Json::array({"Notes is driven"}));

  // The first shield went up once, the second engage made no panel.
  std::size_t made = 0;
  for (const Json& entry : shields.program().logSince(0)) made += entry["call"] == "NSPanel.init";
  EXPECT_EQ(made, 1u);
}

TEST(ShieldTest, LabelsAreShownAsGivenAndTruncatedInNarrowShields) {
  Shields shields({.binary = "tamsel",
                   .arguments = {"--shield"},
                   .scenario = Json{{"system", {{"accentColor", "#ff0000"}}}}});
  const struct {
    std::string line;
    std::string text;
    std::string drawn;
    double pillWidth;
  } cases[] = {
      {"engage a 0 0 300 100", "Kiv is activating this window", "Kiv is activating this window",
       198},
      {"engage b 0 0 300 100 two  words", "two  words", "two  words", 84},
      {"engage c 0 0 300 100   Hi", "  Hi", "  Hi", 48},
      {"engage d 0 0 100 100 a label far longer than the shield",
       "a label far longer than the shield", "a label\u2026", 76},
      {"engage e 0 0 24 100 Hi", "Hi", "", 0},
  };
  for (const auto& c : cases) {
    shields.command(c.line);
    EXPECT_EQ(shields.event()["state"], "engaged") << c.line;
    const Json panel = shields.shown().back();
    const Json& content = panel["contentView"];
    EXPECT_EQ(content["layer"]["backgroundColor"], color(1, 0, 0, 0.14)) << c.line;
    const Json& pill = content["subviews"][0];
    EXPECT_EQ(pill["frame"]["width"], c.pillWidth) << c.line;
    EXPECT_EQ(pill["subviews"][0]["text"], c.text) << c.line;
    EXPECT_EQ(pill["subviews"][0]["drawnText"], c.drawn) << c.line;
  }
}

TEST(ShieldTest, EightAtMostReleasesReportWhatTheyFoundAndReleaseAllTakesEveryOne) {
  Shields shields;
  std::set<std::string> ids;
  for (int i = 1; i <= 8; ++i) {
    shields.engage("s" + std::to_string(i), 10 * i, 10 * i);
    ids.insert("s" + std::to_string(i));
  }
  shields.command(engageLine("s9"));
  EXPECT_EQ(shields.event(), shield("s9", "refused", "shield-limit"));
  shields.engage("s3");  // one that is up is still reported
  EXPECT_EQ(shields.shown().size(), 8u);

  shields.command("release s4");
  EXPECT_EQ(shields.event(), shield("s4", "released", "explicit"));
  shields.command("release s4");
  EXPECT_EQ(shields.event(), shield("s4", "released", "already-gone"));
  shields.command("release ghost");
  EXPECT_EQ(shields.event(), shield("ghost", "released", "already-gone"));
  shields.engage("s9");
  ids.erase("s4");
  ids.insert("s9");
  EXPECT_EQ(shields.shown().size(), 8u);

  shields.command("release-all");
  shields.expectReleased(ids, "explicit");
  EXPECT_EQ(shields.program().dump()["panels"], Json::array());  // closed, not only hidden
  shields.command("release-all");
  EXPECT_TRUE(shields.nothingBefore());
}

TEST(ShieldTest, MalformedLinesAreAnsweredAtOnceAndChangeNothing) {
  Shields shields;
  const std::string id65(65, 'a');
  const struct {
    std::string line;
    Json error;
  } cases[] = {
      {"engage", invalid("engage requires an id and a frame.")},
      {"engage s1 1 2 3", invalid("engage requires an id and a frame.", "s1")},
      {"engage bad.id 1 2 3", invalid("engage requires an id and a frame.", "bad.id")},
      {"engage bad.id 1 2 3 4", invalid("engage requires a printable shield id.")},
      {"engage " + id65 + " 1 2 3 4", invalid("engage requires a printable shield id.")},
      {"engage s\u00e9 1 2 3 4", invalid("engage requires a printable shield id.")},
      {"engage s1 1 2 0 4", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 1 2 3 -1", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 nan 2 3 4", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 1 inf 3 4", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 x 2 3 4", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 1 2 3 4x", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 1 2 3\t 4", invalid("engage requires finite positive geometry.", "s1")},
      {"engage s1 1 2 1e999 4", invalid("engage requires finite positive geometry.", "s1")},
      {"release", kUnknown},
      {"release a b", kUnknown},
      {"release-all now", kUnknown},
      {"quit now", kUnknown},
      {"Engage s1 1 2 3 4", kUnknown},
      {"ENGAGE s1 1 2 3 4", kUnknown},
      {"engage\ts1 1 2 3 4", kUnknown},
      {"hello", kUnknown},
  };
  for (const auto& c : cases) {
    shields.command(c.line);
    EXPECT_EQ(shields.event(), c.error) << c.line;
  }
  // Not UTF-8: dropped without a word; blank lines are skipped.
  shields.program().writeBytes("engage s1 1 2 3 \xff\n\n   \t\n");
  EXPECT_TRUE(shields.nothingBefore());
  EXPECT_EQ(shields.program().dump()["panels"], Json::array());

  // What parses: signs, hexadecimal, exponents, negative places, an id of 64.
  const std::string id64(64, 'Z');
  for (const std::string& line : std::vector<std::string>{
           "engage s1 -50 -20 10 10", "engage s_2 0x10 +1 1e1 .5", "engage " + id64 + " 0 0 1 1",
           "  engage   s-3   1   2   3   4  "}) {
    shields.command(line);
    EXPECT_EQ(shields.event()["state"], "engaged") << line;
  }
  const Json panels = shields.shown();
  ASSERT_EQ(panels.size(), 4u);
  EXPECT_EQ(panels[0]["frame"], rect(-50, 910, 10, 10));
  EXPECT_EQ(panels[1]["frame"], rect(16, 900 - 1 - 0.5, 10, 0.5));
}

// Fields that are each finite can still add up past the largest double, on their own or once
// flipped about the primary display: such a rectangle has no frame for a panel and is answered as
// other bad geometry is. Huge rectangles whose frame stays finite still go up.
TEST(ShieldTest, GeometryWithoutAFiniteFrameIsRefusedAndHugeFiniteGeometryIsNot) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const std::string max = "1.7976931348623157e308";
  const Json bad = invalid("engage requires finite positive geometry.", "z");
  const struct {
    const char* name;
    std::optional<double> displayHeight;  // the primary display's, 900 when not given
    std::vector<std::string> lines;
    std::vector<Json> answers;
    std::vector<Json> frames;  // of the panels shown afterwards, in order
  } cases[] = {
      {"overflowing",
       std::nullopt,
       {"engage a 1 2 3 4", "engage z 1e308 1e308 1e308 1e308",
        "engage z " + max + " 0 1e292 10",  // x + width: the smallest step past the largest
        "engage z 0 1e308 10 1e308", "engage a 1e308 1e308 1e308 1e308"},
       {shield("a", "engaged"), bad, bad, bad,
        invalid("engage requires finite positive geometry.", "a")},
       {rect(1, 894, 3, 4)}},
      {"huge and finite",
       std::nullopt,
       {"engage a 1e308 1e308 10 10",
        "engage b " + max + " 0 9e291 10",  // x + width rounds down to the largest
        "engage c 0 -" + max + " 10 10",    // flipped, y rounds down to the largest
        "engage d -" + max + " 0 " + max + " 10"},
       {shield("a", "engaged"), shield("b", "engaged"), shield("c", "engaged"),
        shield("d", "engaged")},
       {rect(1e308, 900 - 1e308 - 10, 10, 10), rect(kMax, 890, 9e291, 10), rect(0, kMax, 10, 10),
        rect(-kMax, 890, kMax, 10)}},
      {"overflowing once flipped about a display 1e308 high",
       1e308,
       {"engage z 0 -1e308 10 10", "engage a 0 -1e307 10 10"},
       {bad, shield("a", "engaged")},
       {rect(0, 1e308 + 1e307 - 10, 10, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ProgramOptions options{.binary = "tamsel", .arguments = {"--shield"}};
    if (c.displayHeight) {
      options.scenario =
          Json{{"displays", {{{"id", 1}, {"bounds", rect(0, 0, 1440, *c.displayHeight)}}}}};
    }
    Shields shields(options);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      shields.command(c.lines[i]);
      EXPECT_EQ(shields.event(), c.answers[i]) << c.lines[i];
    }
    Json frames = Json::array();
    for (const Json& panel : shields.shown()) frames.push_back(panel["frame"]);
    EXPECT_EQ(frames, Json(c.frames));
    EXPECT_EQ(shields.program().dump()["panels"].size(), c.frames.size());
  }
}

TEST(ShieldTest, AShieldEndsAfterThirtySecondsUnlessReleasedBefore) {
  Shields shields;
  shields.engage("s1");
  shields.program().advance(29.9);
  EXPECT_TRUE(shields.nothingBefore());
  EXPECT_EQ(shields.shown().size(), 1u);
  shields.program().advance(0.1);
  EXPECT_EQ(shields.event(), shield("s1", "released", "ttl-expired"));
  EXPECT_EQ(shields.shown(), Json::array());

  // Released before its time: the expiry never comes.
  shields.engage("s2");
  shields.command("release s2");
  EXPECT_EQ(shields.event(), shield("s2", "released", "explicit"));
  shields.program().advance(30);
  EXPECT_TRUE(shields.nothingBefore());

  // The same id up again lives 30 s of its own.
  shields.engage("s1");
  shields.program().advance(29);
  EXPECT_TRUE(shields.nothingBefore());
  shields.program().advance(1);
  EXPECT_EQ(shields.event(), shield("s1", "released", "ttl-expired"));
}

// The expiry of a shield reaches the controller one hop after its timer fired. Here the timer
// fires while a release and a new engage of the same id already wait on the main queue (the
// main thread is held up in showing another shield as the clock passes the 30 s), so the expiry
// arrives after the new shield went up: it must leave that one alone.
TEST(ShieldTest, AnExpiryOnItsWayLeavesANewShieldUnderTheSameIdUp) {
  Shields shields;
  shields.engage("s1");
  shields.program().advance(29.9);
  EXPECT_TRUE(shields.nothingBefore());

  // Held clocks: neither the held call nor the 30 s end before the advance below.
  shields.program().holdClocks();
  shields.program().hook({{"call", "NSPanel.orderFrontRegardless"}}, Json::array(), 0.2);
  shields.command(engageLine("s2"));
  ASSERT_TRUE(shields.program().waitForLog([](const Json& e) {
    return e["call"] == "hook" && e["trigger"] == "NSPanel.orderFrontRegardless";
  }));
  shields.command("release s1");
  shields.command(engageLine("s1", 500, 500));
  // The reader answers this one once it has queued the two before it.
  shields.command("not-a-command");
  EXPECT_EQ(shields.event(), kUnknown);
  shields.program().advance(0.2);  // the held call ends and s1's 30 s are up
  shields.program().holdClocks(false);

  EXPECT_EQ(shields.event(), shield("s2", "engaged"));
  EXPECT_EQ(shields.event(), shield("s1", "released", "explicit"));
  EXPECT_EQ(shields.event(), shield("s1", "engaged"));
  EXPECT_TRUE(shields.nothingBefore());
  const Json panels = shields.shown();
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[1]["frame"], rect(500, 200, 300, 200));

  // The new s1 has its own 30 s.
  shields.program().advance(29.8);
  EXPECT_EQ(shields.event(), shield("s2", "released", "ttl-expired"));
  EXPECT_TRUE(shields.nothingBefore());
  shields.program().advance(0.2);
  EXPECT_EQ(shields.event(), shield("s1", "released", "ttl-expired"));
}

TEST(ShieldTest, TheDesktopTakesEveryShieldDownOnSpacesScreensAndEscapeElsewhere) {
  Shields shields;
  const struct {
    const char* name;
    Json command;
    const char* reason;
  } cases[] = {
      {"Space switch", {{"op", "switchSpace"}}, "space-changed"},
      {"screen change", {{"op", "changeScreens"}}, "display-changed"},
      {"display connected",
       {{"op", "changeScreens"},
        {"displays",
         {{{"id", 1}, {"bounds", rect(0, 0, 1440, 900)}},
          {{"id", 2}, {"bounds", rect(1440, 0, 1920, 1080)}}}}},
       "display-changed"},
      {"display disconnected",
       {{"op", "changeScreens"}, {"displays", {{{"id", 1}, {"bounds", rect(0, 0, 1440, 900)}}}}},
       "display-changed"},
      {"Escape in Browser",
       {{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}},
       "operator-escape"},
      {"Shift+Escape in Browser",
       {{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}, {"flags", 0x20002}},
       "operator-escape"},
      {"Escape another program posts to Notes",
       {{"op", "synthetic"},
        {"type", "keyDown"},
        {"keyCode", 53},
        {"sourcePid", 4343},
        {"pid", 4242}},
       "operator-escape"},
  };
  for (const auto& c : cases) {
    shields.engage("a");
    shields.engage("b");
    shields.control(c.command);
    shields.expectReleased({"a", "b"}, c.reason);
    EXPECT_EQ(shields.shown(), Json::array()) << c.name;
  }
  EXPECT_EQ(shields.program().dump()["displays"].size(), 1u);

  // With nothing up, the same changes write nothing.
  shields.control({{"op", "switchSpace"}});
  shields.control({{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}});
  EXPECT_TRUE(shields.nothingBefore());
}

TEST(ShieldTest, OtherKeysKeysToTamselAndKeysUnseenWithoutAccessibilityLeaveTheShieldsUp) {
  Shields shields;
  shields.engage("a");
  const Json self = shields.program().dump()["self"]["pid"];
  for (const Json& command :
       {Json{{"op", "human"}, {"type", "keyDown"}, {"keyCode", 12}},
        Json{{"op", "human"}, {"type", "keyUp"}, {"keyCode", 53}},
        Json{{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}, {"pid", self}}}) {
    shields.control(command);
  }
  // Monitors see no key events while Tamsel is not trusted for Accessibility.
  shields.control({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "denied"}});
  shields.control({{"op", "human"}, {"type", "keyDown"}, {"keyCode", 53}});
  // A Space switch after them comes after what they would have done.
  shields.control({{"op", "switchSpace"}});
  EXPECT_EQ(shields.event(), shield("a", "released", "space-changed"));
  // Only the letter reached the monitor; the rest never did.
  std::size_t seen = 0;
  for (const Json& entry : shields.program().logSince(0)) {
    seen += entry["call"] == "eventMonitorHandler";
  }
  EXPECT_EQ(seen, 1u);
}

TEST(ShieldTest, EndOfInputReleasesEveryShieldAndTheProcessStays) {
  Shields shields;
  shields.engage("a");
  shields.engage("b");
  shields.program().writeBytes("engage c 1 2 3 4");  // no line feed: never handled
  shields.program().closeStdin();
  shields.expectReleased({"a", "b"}, "host-disconnected");
  shields.program().advance(30);
  EXPECT_EQ(shields.program().dump()["panels"], Json::array());
  EXPECT_EQ(shields.program().waitExit(0.3), std::nullopt);
  // A Space switch now has nothing to take down and writes nothing.
  shields.control({{"op", "switchSpace"}});
  EXPECT_TRUE(shields.program().expectNoLine(0.3));
}

TEST(ShieldTest, QuitReleasesEveryShieldThenEndsWithStatusZero) {
  Shields shields;
  shields.engage("a");
  shields.engage("b");
  shields.command("quit");
  shields.expectReleased({"a", "b"}, "quit");
  const std::optional<int> status = shields.program().waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(shields.program().outputEnds());
}

TEST(ShieldTest, TheHostGoingAwayEndsTheProcessWithoutAWord) {
  // A shell between the test and Tamsel stands for the host: killing it orphans Tamsel.
  const std::string tamsel = std::string(std::getenv("KIV_BIN_DIR")) + "/tamsel";
  Shields shields({.binary = "/bin/sh", .arguments = {"-c", "'" + tamsel + "' --shield; :"}});
  shields.engage("a");
  shields.program().sendSignal(SIGKILL);
  ASSERT_TRUE(shields.program().waitExit());
  // Its next check, every 0.5 s, finds the parent gone.
  shields.program().advanceUnlessEnded(0.5);
  EXPECT_TRUE(shields.program().outputEnds());
}

}  // namespace
}  // namespace tamsel_e2e

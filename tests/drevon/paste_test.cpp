// "paste" end to end: the paste contents go on the general pasteboard only for the time the
// background target takes to read them after Command-V, and the user's own items come back byte
// for byte; a target that never reads, another writer, a window that moves and an unsafe
// clean-up each end the paste with their own answer, and the user's clipboard (or the newer
// owner's) is what stays. A restore the pasteboard refuses is tried again and never leaves the
// paste's contents behind. (A hang-up mid-paste is with the other signals, in lifecycle_test.cpp.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/paster.h"

namespace drevon_e2e {
namespace {

const std::string kConflict =
    "Clipboard ownership changed. Cleanup preserved the newer owner at its checkpoint; inspect "
    "the target before retrying.";

// Text, HTML and Markdown: Notes reads the types it asks for, each served by the transaction,
// takes the plain text at its caret, and the user's items are back afterwards.
TEST(PasteTest, TheTargetReadsWhatItAsksForAndTheUsersClipboardComesBack) {
  struct Case {
    const char* format;
    std::string text;
    Json types;
    std::string inserted;
  };
  const std::vector<Case> cases = {
      {"text", "pasted", Json{kPlain}, "pasted"},
      {"html", "<p>a</p><p>b</p>", Json{"public.html", kPlain}, "a\nb"},
      {"md", "*x* y", Json{kPlain, "public.html"}, "x y"},
  };
  Paster agent;
  std::string value = "hello";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    agent.reads(c.types);
    agent.observe();
    const std::int64_t since = agent.drevon.logSize();
    EXPECT_EQ(agent.perform(agent.paste(c.text, c.format)),
              resultReply("p", "session.perform", kAcknowledgement));

    std::vector<Json> read;
    for (const Json& entry : agent.calls("pasteboardRead", since)) read.push_back(entry["type"]);
    EXPECT_EQ(Json(read), c.types);
    const std::vector<Json> pasted = agent.calls("appPaste", since);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0]["text"], c.inserted);
    // Command-V went to Notes alone, after the contents were installed.
    std::int64_t installed = -1;
    std::int64_t keyDown = -1;
    for (const Json& entry : agent.drevon.logSince(since)) {
      if (entry.value("call", "") == "writeObjects" && installed < 0) installed = entry["seq"];
      if (entry.value("call", "") == "postEventToPid" && entry["event"].value("type", 0) == 10) {
        EXPECT_EQ(entry.value("pid", 0), 4242);
        EXPECT_EQ(field(entry["event"], 9), 9);
        EXPECT_EQ(entry["event"].value("flags", 0), 0x100000);
        keyDown = entry["seq"];
      }
    }
    EXPECT_GE(installed, 0);
    EXPECT_GT(keyDown, installed);
    EXPECT_EQ(agent.pasteboardItems(), kUserItems);
    value += c.inserted;
    agent.observe();
    EXPECT_EQ(agent.valueOf("AXTextField"), value);
  }
}

// A target that never reads: the wait ends on the simulated clock with "timeout", and the
// user's clipboard is restored.
void expectNotRead(Paster& agent) {
  agent.send(agent.paste("pasted", "text"));
  EXPECT_EQ(agent.replyWhileAdvancing(),
            agent.refusal("timeout",
                          "No clipboard consumption was observed. Inspect the target before "
                          "retrying."));
  EXPECT_EQ(agent.pasteboardItems(), kUserItems);
}

TEST(PasteTest, ATargetThatNeverReadsTimesOutAndTheClipboardIsRestored) {
  Paster agent;
  agent.reads(Json::array());
  expectNotRead(agent);
  agent.observe();
  EXPECT_EQ(agent.valueOf("AXTextField"), "hello");
}

// The known limit of the clean-up order: a reader that comes after the time-out finds the
// user's own clipboard back in place and pastes that. The user's clipboard itself stays whole.
TEST(PasteTest, AReadAfterTheTimeOutGetsTheUsersRestoredClipboard) {
  Paster agent;
  agent.reads(Json{kPlain}, 30);
  expectNotRead(agent);
  const std::int64_t since = agent.drevon.logSize();
  agent.drevon.advance(30);
  const std::optional<Json> pasted = agent.drevon.waitForLog(
      [](const Json& e) { return e.value("call", "") == "appPaste"; }, since);
  ASSERT_TRUE(pasted.has_value());
  EXPECT_EQ((*pasted)["text"], "mine");
  EXPECT_EQ(agent.pasteboardItems(), kUserItems);
}

// Another application copies as Notes reads: the newer owner keeps the pasteboard.
Json copyAtTheRead() {
  return Json::array({setCommand("/pasteboard/items", Json::parse(R"([{"public.utf8-plain-text":
                                                                     "newer"}])"))});
}

TEST(PasteTest, AnotherWriterAtCommandVKeepsTheClipboard) {
  Paster agent;
  agent.drevon.hook(Json{{"call", "pasteboardRead"}}, copyAtTheRead());
  EXPECT_EQ(agent.perform(agent.paste("pasted", "text")),
            agent.refusal("clipboard-conflict", kConflict));
  EXPECT_EQ(agent.pasteboardItems(), Json::parse(R"([{"public.utf8-plain-text":"newer"}])"));
}

TEST(PasteTest, AWindowMovedBeforeTheReadEndsThePasteAndRestoresTheClipboard) {
  Paster agent;
  agent.drevon.hook(Json{{"call", "pasteboardRead"}},
                    Json::array({setCommand("/windows/77/bounds/x", 150)}));
  EXPECT_EQ(agent.perform(agent.paste("pasted", "text")),
            agent.refusal("target-unavailable", "Window moved or resized during the operation"));
  EXPECT_EQ(agent.pasteboardItems(), kUserItems);
}

// A clipboard failure keeps its code when the clean-up of the focus was unsafe as well; both
// clean-ups are named.
TEST(PasteTest, AClipboardFailureWithAnUnsafeCleanupKeepsItsCode) {
  Paster agent(pasteDesktop(desktop(Json{{"reaction", "sticky"}})));
  agent.drevon.hook(Json{{"call", "pasteboardRead"}}, copyAtTheRead());
  EXPECT_EQ(
      agent.perform(agent.paste("pasted", "text")),
      agent.refusal("clipboard-conflict",
                    kConflict + " Temporary app-local focus cleanup failed; process quarantined"
                                " Keyboard protection was also retained; target quarantined."));
  EXPECT_EQ(agent.pasteboardItems(), Json::parse(R"([{"public.utf8-plain-text":"newer"}])"));
}

const std::string kRestoreFailed =
    "Clipboard restoration failed. Stop clipboard operations and report this; target effect "
    "remains unverified.";
const std::string kRestoreIncomplete =
    "Clipboard restoration was incomplete: some clipboard contents could not be restored. Stop "
    "clipboard operations and report this; target effect remains unverified.";

// The restore refused: once is made good by a later try; refused on every try, the answer says
// whether part of the clipboard or none of it is back, and the pasteboard keeps what could be
// rebuilt, never the paste's text.
TEST(PasteTest, ARefusedRestoreIsTriedAgainAndNeverLeavesThePastesText) {
  Json withoutText = kUserItems;
  withoutText[0].erase(kPlain);
  struct Case {
    const char* call;
    int refusals;
    std::string reply;  // "" for the paste's own acknowledgement
    Json items;
  };
  const std::vector<Case> cases = {
      {"writeObjects", 1, "", kUserItems},
      {"setData", 1, "", kUserItems},
      {"writeObjects", 10, kRestoreFailed, Json::array()},
      {"setData", 100, kRestoreFailed, Json::array()},
      // Two whole tries, then the first type of the last.
      {"setData", 9, kRestoreIncomplete, withoutText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " refused " + std::to_string(c.refusals));
    Paster agent;
    agent.refuseRestore(c.call, c.refusals);
    const std::int64_t since = agent.drevon.logSize();
    const std::string reply = agent.perform(agent.paste("pasted", "text"));
    if (c.reply.empty()) {
      EXPECT_EQ(reply, resultReply("p", "session.perform", kAcknowledgement));
    } else {
      EXPECT_EQ(reply, agent.refusal("clipboard-restore-failed", c.reply));
    }
    EXPECT_EQ(agent.pasteboardItems(), c.items);
    const std::vector<Json> pasted = agent.calls("appPaste", since);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0]["text"], "pasted");
  }
}

// Another application copies after a refused restore write, as the retry looks at the change
// count: the newer owner keeps the pasteboard.
TEST(PasteTest, ANewerOwnerBetweenRestoreTriesKeepsTheClipboard) {
  Paster agent;
  const Json newer = Json::parse(R"([{"public.utf8-plain-text":"newer"}])");
  const Json copyOnTheRetry{{"op", "hook"},
                            {"when", {{"call", "changeCount"}, {"nth", 2}}},
                            {"then", Json::array({setCommand("/pasteboard/items", newer)})}};
  agent.drevon.hook(
      Json{{"call", "writeObjects"}, {"nth", 2}},
      Json::array({setCommand("/pasteboard/failNext/writeObjects", 1), copyOnTheRetry}));
  EXPECT_EQ(agent.perform(agent.paste("pasted", "text")),
            agent.refusal("clipboard-conflict", kConflict));
  EXPECT_EQ(agent.pasteboardItems(), newer);
}

}  // namespace
}  // namespace drevon_e2e

// "selectText" end to end: the one occurrence of a text in the Notes field, anchored by what
// comes before and after it, becomes the field's "AXSelectedTextRange" in UTF-16 units, written
// inside the local input scope without a key; a text that is missing or ambiguous never
// activates Notes, and a stop or a change of the value between the steps writes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/native_agent.h"

namespace drevon_e2e {
namespace {

// The field holds value and can take a range.
Json selectionDesktop(const std::string& value) {
  Json scenario = desktop();
  Json& field = scenario["apps"][0]["ui"]["children"][0]["children"][0];
  field["value"] = value;
  field["settable"] = {"AXValue", "AXSelectedTextRange"};
  return scenario;
}

const Json* findId(const Json& node, const std::string& id) {
  if (node.value("id", "") == id) return &node;
  if (!node.contains("children")) return nullptr;
  for (const Json& child : node["children"]) {
    if (const Json* found = findId(child, id)) return found;
  }
  return nullptr;
}

class Selector : public Agent {
 public:
  explicit Selector(const std::string& value) : Agent(selectionDesktop(value)) {}

  Json select(const Json& keys) {
    Json action = keys;
    action["type"] = "selectText";
    action["target"] = element("AXTextField");
    return action;
  }
  // The field's range as the desktop holds it (null without one).
  Json range() {
    const Json world = drevon.dump();
    const Json* field = findId(world["apps"][0]["ui"], "field");
    if (!field || !field->contains("attributes")) return Json();
    return (*field)["attributes"].value("AXSelectedTextRange", Json());
  }
  bool rangeWritten(std::int64_t since) {
    for (const Json& entry : calls("setAttributeValue", since)) {
      if (entry.value("attribute", "") == "AXSelectedTextRange") return true;
    }
    return false;
  }
};

Json range(int location, int length) { return Json{{"location", location}, {"length", length}}; }

TEST(SelectTextTest, TheAnchoredOccurrenceBecomesTheRangeInUtf16Units) {
  struct Case {
    const char* name;
    std::string value;
    Json keys;
    Json range;
  };
  // "😀" is two UTF-16 units; "e" with a combining acute accent matches "é".
  const std::vector<Case> cases = {
      {"after a prefix", "one two one", Json{{"text", "one"}, {"prefix", "two "}}, range(8, 3)},
      {"before a suffix", "one two one", Json{{"text", "one"}, {"suffix", " two"}}, range(0, 3)},
      {"the cursor before it", "😀 café", Json{{"text", "café"}, {"selection", "cursor_before"}},
       range(3, 0)},
      {"the cursor after it", "😀 café", Json{{"text", "café"}, {"selection", "cursor_after"}},
       range(7, 0)},
      {"a canonically equivalent spelling", "the cafe\u0301 is open", Json{{"text", "caf\u00e9"}},
       range(4, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selector agent(c.value);
    const std::int64_t since = agent.drevon.logSize();
    EXPECT_EQ(agent.perform(agent.select(c.keys)),
              resultReply("p", "session.perform", kAcknowledgement));
    EXPECT_EQ(agent.range(), c.range);
    // No key and no click: the field already had the application's focus.
    EXPECT_TRUE(agentEvents(agent.postedToNotes(since)).empty());
    EXPECT_EQ(agent.drevon.dump()["foreground"], (Json{{"pid", 4343}, {"keyFocusPid", 4343}}));
  }
}

TEST(SelectTextTest, AMissingOrAmbiguousTextNeverActivatesTheTarget) {
  Selector agent("one two one");
  for (const Json& keys : {Json{{"text", "one"}}, Json{{"text", "three"}},
                           Json{{"text", "one"}, {"prefix", "one two one "}}}) {
    SCOPED_TRACE(keys.dump());
    agent.observe();
    const std::int64_t since = agent.drevon.logSize();
    EXPECT_EQ(agent.perform(agent.select(keys)),
              agent.refusal("element-unavailable", "Selection text is missing or ambiguous"));
    EXPECT_TRUE(agent.postedToNotes(since).empty());
    EXPECT_FALSE(agent.rangeWritten(since));
  }
  agent.observe();
  agent.drevon.control(setCommand("/elements/field/settable", {"AXValue"}));
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(agent.select(Json{{"text", "two"}})),
            agent.refusal("unsupported", "Target cannot set its text range"));
  EXPECT_TRUE(agent.postedToNotes(since).empty());
}

// A field that is not the application's focus is clicked once the target is active, and the
// range follows.
TEST(SelectTextTest, AFieldWithoutTheApplicationsFocusIsClickedFirst) {
  Selector agent("one two one");
  agent.drevon.control(setCommand("/elements/notes/attributes", Json::object()));
  agent.observe();
  const std::int64_t since = agent.drevon.logSize();
  EXPECT_EQ(agent.perform(agent.select(Json{{"text", "two"}})),
            resultReply("p", "session.perform", kAcknowledgement));
  const std::vector<Json> clicks = agentEvents(agent.postedToNotes(since));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].value("type", 0), 1);
  EXPECT_EQ(clicks[1].value("type", 0), 2);
  const std::vector<Json> hits = agent.calls("elementHit", since);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["element"], "field");
  EXPECT_EQ(agent.range(), range(4, 3));
}

// Between the steps: the value changes as the target is activated, or the session is stopped
// there. Nothing is written either way.
TEST(SelectTextTest, AChangeOrAStopBetweenTheStepsWritesNothing) {
  Selector changed("one two one");
  changed.drevon.hook(Json{{"call", "postEventToPid"}, {"pid", 4242}, {"nth", 1}},
                      Json::array({setCommand("/elements/field/value", "one two")}));
  std::int64_t since = changed.drevon.logSize();
  EXPECT_EQ(
      changed.perform(changed.select(Json{{"text", "two"}})),
      changed.refusal("stale-snapshot", "Selection text changed before mutation; observe again"));
  EXPECT_FALSE(changed.rangeWritten(since));

  // The stop comes once the target is active and the focusing click has gone out, while the
  // action reads whether the field has the focus.
  Selector stopped("one two one");
  stopped.drevon.control(setCommand("/elements/notes/attributes", Json::object()));
  stopped.observe();
  since = stopped.drevon.logSize();
  const std::vector<Json> clicks = agentEvents(
      stopAfterPosting(stopped, 2, "copyAttributeValue", stopped.select(Json{{"text", "two"}})));
  EXPECT_EQ(clicks.size(), 2u);
  EXPECT_FALSE(stopped.rangeWritten(since));
  EXPECT_EQ(stopped.range(), Json());
}

}  // namespace
}  // namespace drevon_e2e

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "drevon/history/history_reader.h"
#include "drevon/history/history_test_desktop.h"
#include "platform/sim/runtime/clock_control.h"

namespace drevon {
namespace {

using namespace historytest;

using platform::AXElement;
using Admission = HistoryReader::Admission;

Json field(const std::string& id, const std::string& title, const Json& more = Json::object()) {
  Json element{{"id", id},
               {"role", "AXTextField"},
               {"subrole", "AXStandardField"},
               {"title", title},
               {"value", "v"}};
  element.update(more);
  return element;
}

Json webArea(const Json& attributes) {
  return Json{{"id", "page"},
              {"role", "AXWebArea"},
              {"subrole", ""},
              {"attributes", attributes},
              {"children", {field("inPage", "Search")}}};
}

// While the walk reads the window's children; and once it owned the window and reads its title
// for the policy proof that follows.
const Json kWhileWalking{{"call", "getAttributeValueCount"}, {"element", "todo"}};
const Json kBeforeThePolicyProof{
    {"call", "copyAttributeValue"}, {"element", "todo"}, {"attribute", "AXTitle"}};

class HistoryWindowWalkTest : public ::testing::Test {
 protected:
  void bind(const Json& children = defaultChildren(), const Json& settings = Json::object(),
            const std::string& focused = "field") {
    Json scenario = notesInFront();
    scenario["apps"] = Json::array({notesApp(children, focused), browserApp()});
    World::shared().load(scenario);
    lease = observingLease(settings);
    window = focusedWindow();
    attachment = attachmentOf(lease, *window);
    reader = std::make_unique<HistoryReader>(lease, kNotes, ProcessIdentity(kNotes));
    reader->boundRoot = *window;
    reader->recoveryAttachment = attachment;
    // The platform clock runs with real time, which a slow build spends on these walks; the
    // budget is the reader tests' subject, not these.
    reader->deadline = platform::uptimeNanoseconds() + 60'000'000'000;
  }
  void start() {
    attachment->start();
    started = true;
    ASSERT_TRUE(eventually([] { return recorded("enableEventTap"); }));
  }
  void TearDown() override {
    // The attachment's loop ends on real time.
    if (held) platform::sim::holdClocks(false);
    held = false;
    if (!attachment) return;
    attachment->stop();
    if (started) {
      EXPECT_TRUE(eventually([] { return recorded("releaseObserver"); }));
    }
  }

  // The walk as the capture step runs it, or as the binding check does (no recovery, no keys).
  std::optional<Admission> walk(bool capture = false) {
    return reader->metadataProof(std::optional<Admission>(), [&] {
      return reader->preflightMetadata(attachment, capture, capture);
    });
  }

  // The capture step's walk, with the user's input made as the hooked call begins. The clocks
  // are held, so the input stays fresh however slow the machine, and the hooked call waits until
  // the capture thread has counted the input. A focus change the walk throws is caught into
  // recovery.
  std::optional<Admission> walkDuring(const std::vector<Json>& input, std::uint64_t sequence,
                                      std::uint64_t generation, const Json& when = kWhileWalking) {
    constexpr double kWait = 0.5;
    run({{"op", "hook"}, {"when", when}, {"then", input}, {"delay", kWait}});
    platform::sim::holdClocks(true);
    held = true;
    std::thread counted([&] {
      eventually([&] {
        if (!recorded("hook")) return false;
        std::lock_guard guard(attachment->lock());
        const HistoryAttachment::Stamp stamp = attachment->stampLocked();
        return stamp.sequence >= sequence && stamp.generation >= generation;
      });
      platform::sim::advanceClocks(kWait);
    });
    std::optional<Admission> admission;
    try {
      admission = walk(true);
    } catch (const HistoryFocusChange& change) {
      recovery = change.recovery;
    }
    counted.join();
    EXPECT_TRUE(recorded("hook"));
    std::lock_guard guard(attachment->lock());
    const HistoryAttachment::Stamp stamp = attachment->stampLocked();
    EXPECT_EQ(stamp.sequence, sequence);
    EXPECT_EQ(stamp.generation, generation);
    return admission;
  }

  std::shared_ptr<HistoryLease> lease;
  std::optional<AXElement> window;
  std::shared_ptr<HistoryAttachment> attachment;
  std::unique_ptr<HistoryReader> reader;
  std::shared_ptr<HistoryTabRecovery<HistoryElementKey>> recovery;
  bool started = false;
  bool held = false;
};

std::vector<std::string> pathsOf(const Admission& admission) {
  std::vector<std::string> paths;
  for (const HistoryReader::Node& node : std::get<HistoryReader::Context>(admission).nodes) {
    paths.push_back(node.path + " " + node.role + " " + node.title.value_or(""));
  }
  return paths;
}

Json key(std::int64_t code, std::uint64_t flags = 0) {
  return Json{{"op", "human"}, {"type", "keyDown"}, {"keyCode", code},
              {"pid", kNotes}, {"window", kWindow}, {"flags", flags}};
}

Json focus(const std::string& id) {
  return Json{{"op", "set"},
              {"path", "/elements/notes/attributes/AXFocusedUIElement"},
              {"value", {{"element", id}}}};
}

TEST_F(HistoryWindowWalkTest, TheNotesWindowIsAdmittedWithItsNodesAndPaths) {
  bind();
  const std::optional<Admission> admission = walk();
  ASSERT_TRUE(admission);
  EXPECT_EQ(pathsOf(*admission),
            (std::vector<std::string>{"0 AXWindow Todo", "0.0 AXTextField Subject",
                                      "0.1 AXButton Save"}));
  const auto& context = std::get<HistoryReader::Context>(*admission);
  EXPECT_FALSE(context.web);
  EXPECT_FALSE(context.domain);
  EXPECT_TRUE(reader->privacyAuthorized);
  EXPECT_EQ(reader->structuralVisits, 3);
}

TEST_F(HistoryWindowWalkTest, WindowsThatBreakAPrivacyRuleAreRefusedWhole) {
  struct Case {
    const char* name;
    Json extra;  // the window's third child
    Json settings;
    std::string focused;
  };
  const std::vector<Case> cases{
      {"a focused password field", field("secret", "PIN", {{"subrole", "AXSecureTextField"}}),
       Json::object(), "secret"},
      {"a focused credential label", field("login", "Password"), Json::object(), "login"},
      {"a private-browsing web area", webArea({{"AXPrivateBrowsing", true}}), Json::object(),
       "field"},
      {"a web area of unknown privacy", webArea(Json::object()), Json::object(), "field"},
      {"a denied host",
       webArea({{"AXPrivateBrowsing", false}, {"AXURL", {{"url", "https://bank.example/a"}}}}),
       {{"excludedDomains", {"bank.example"}}},
       "field"},
      {"a web area without a host under a domain list",
       webArea({{"AXPrivateBrowsing", false}}),
       {{"excludedDomains", {"bank.example"}}},
       "field"},
      {"a role the application invents",
       Json{{"id", "odd"}, {"role", "AXInventedThing"}, {"subrole", ""}}, Json::object(), "field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json children = defaultChildren();
    children.push_back(c.extra);
    bind(children, c.settings, c.focused);
    EXPECT_FALSE(walk());
  }
}

TEST_F(HistoryWindowWalkTest, SecretsElsewhereInTheWindowAreLeftOutOfAnAdmittedWindow) {
  Json children = defaultChildren();
  children.push_back(
      field("secret", "PIN",
            {{"subrole", "AXSecureTextField"}, {"children", {field("below", "Below")}}}));
  children.push_back(field("login", "Password"));
  children.push_back(
      webArea({{"AXPrivateBrowsing", false}, {"AXURL", {{"url", "https://Docs.Example/x"}}}}));
  bind(children);
  const std::optional<Admission> admission = walk();
  ASSERT_TRUE(admission);
  // The secure field goes with what is below it; the credential-labelled one is walked but not
  // projected.
  EXPECT_EQ(
      pathsOf(*admission),
      (std::vector<std::string>{"0 AXWindow Todo", "0.0 AXTextField Subject", "0.1 AXButton Save",
                                "0.4 AXWebArea ", "0.4.0 AXTextField Search"}));
  const auto& context = std::get<HistoryReader::Context>(*admission);
  EXPECT_TRUE(context.web);
  EXPECT_EQ(context.domain, "docs.example");
}

TEST_F(HistoryWindowWalkTest, TheWalkVisitsAtMost192Elements) {
  for (const std::size_t elements : {192u, 193u}) {
    SCOPED_TRACE(elements);
    Json children = defaultChildren();
    Json texts = Json::array();
    for (std::size_t i = 0; i + 4 < elements; ++i) {
      texts.push_back({{"role", "AXStaticText"}, {"subrole", ""}, {"value", std::to_string(i)}});
    }
    children.push_back({{"id", "list"}, {"role", "AXGroup"}, {"subrole", ""}, {"children", texts}});
    bind(children);
    const std::optional<Admission> admission = walk();
    // The structure alone decides here; whether the proofs of a window this large fit the
    // budget is the benchmark's question.
    if (elements == 192) {
      EXPECT_EQ(reader->candidateNodes.size(), 192u);
    } else {
      EXPECT_FALSE(admission);
      EXPECT_TRUE(reader->candidateNodes.empty());
    }
  }
}

TEST_F(HistoryWindowWalkTest, ATabThatMovedTheFocusIsProvenToItsOneKeyEvent) {
  bind();
  start();
  std::optional<Admission> admission =
      walkDuring({key(48), focus("save")}, 1, 1, kBeforeThePolicyProof);
  EXPECT_FALSE(admission);
  ASSERT_TRUE(recovery);
  EXPECT_EQ(recovery->newElement(), HistoryElementKey{child(*window, 1)});
  const std::optional<HistoryTabPacket> packet = reader->continueTab(recovery, attachment);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->key, 48);
  EXPECT_EQ(packet->sequence, 1u);
  EXPECT_EQ(packet->window, kWindow);
  EXPECT_FALSE(reader->continueTab(recovery, attachment));  // once per reader
}

TEST_F(HistoryWindowWalkTest, EachWayTheTabProofFails) {
  struct Case {
    const char* name;
    std::vector<Json> input;
    std::uint64_t sequence;
    bool recovered;  // the walk saw a move one Tab press may explain
  };
  const std::vector<Case> cases{
      {"a modified Tab", {key(48, 0x20000), focus("save")}, 1, true},
      {"another key", {key(36), focus("save")}, 1, true},
      {"two inputs", {key(48), key(48), focus("save")}, 2, false},
      {"a move out of the candidates", {key(48), focus("notes")}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    bind();
    recovery.reset();
    start();
    EXPECT_FALSE(walkDuring(c.input, c.sequence, 1, kBeforeThePolicyProof));
    EXPECT_EQ(recovery != nullptr, c.recovered);
    if (recovery) {
      EXPECT_FALSE(reader->continueTab(recovery, attachment));
    }
  }
}

TEST_F(HistoryWindowWalkTest, NavigationKeysAreProvenAndRefused) {
  bind();
  start();
  std::optional<Admission> admission = walkDuring({key(125)}, 1, 0);
  ASSERT_TRUE(admission);
  ASSERT_TRUE(std::holds_alternative<HistoryInput>(*admission));
  EXPECT_EQ(std::get<HistoryInput>(*admission).navigationName(), "ArrowDown");
  const std::optional<HistoryReader::Navigation> proven = reader->navigation(attachment);
  ASSERT_TRUE(proven);
  EXPECT_EQ(proven->input.key, 125);

  struct Case {
    const char* name;
    Json extra;
    std::vector<Json> input;
  };
  const std::vector<Case> refused{
      {"a modified key", Json(nullptr), {key(125, 0x20000)}},
      {"a key in web content",
       webArea({{"AXPrivateBrowsing", false}, {"AXURL", {{"url", "https://docs.example/"}}}}),
       {key(125)}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    TearDown();
    Json children = defaultChildren();
    if (!c.extra.is_null()) children.push_back(c.extra);
    bind(children);
    start();
    admission = walkDuring(c.input, 1, 0);
    ASSERT_TRUE(admission);
    EXPECT_TRUE(std::holds_alternative<HistoryReader::Context>(*admission));
    EXPECT_FALSE(reader->navigation(attachment));
  }
}

}  // namespace
}  // namespace drevon

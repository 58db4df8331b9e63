#include "drevon/history/history_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "drevon/history/history_test_desktop.h"
#include "platform/sim/runtime/clock_control.h"

namespace drevon {
namespace {

using namespace historytest;

using platform::AXElement;

// Runs the reader's work while the hooked call waits, makes the change the test gives there, then
// lets the call go on. The clocks are held meanwhile, so the call waits for the change however
// slow the machine.
template <typename Work>
void during(const Json& when, const std::function<void()>& change, Work&& work) {
  platform::sim::holdClocks(true);
  run({{"op", "hook"}, {"when", when}, {"delay", 0.01}});
  std::thread reader(std::forward<Work>(work));
  const bool fired = eventually([] { return recorded("hook"); });
  if (fired) change();
  run({{"op", "advance"}, {"seconds", 0.01}});
  reader.join();
  platform::sim::holdClocks(false);
  ASSERT_TRUE(fired);
}

class HistoryReaderTest : public ::testing::Test {
 public:
  void bind(const Json& children = defaultChildren(), const Json& more = Json::object(),
            const Json& settings = Json::object()) {
    loadNotes(children, more);
    lease = observingLease(settings);
    window = focusedWindow();
    attachment = attachmentOf(lease, *window);
    reader = fresh();
  }
  std::unique_ptr<HistoryReader> fresh() {
    auto made = std::make_unique<HistoryReader>(lease, kNotes, ProcessIdentity(kNotes));
    made->boundRoot = *window;
    return made;
  }
  void TearDown() override {
    if (attachment) attachment->stop();
  }

  std::shared_ptr<HistoryLease> lease;
  std::optional<AXElement> window;
  std::shared_ptr<HistoryAttachment> attachment;
  std::unique_ptr<HistoryReader> reader;
};

// The default children, the field's keys changed (a null removes one).
Json withField(const Json& keys) {
  Json children = defaultChildren();
  for (const auto& [key, value] : keys.items()) {
    if (value.is_null()) {
      children[0].erase(key);
    } else {
      children[0][key] = value;
    }
  }
  return children;
}

std::optional<std::string> textOf(const HistoryReader::Read& read) {
  if (!read.value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&read.value->value)) return *text;
  return std::nullopt;
}

TEST_F(HistoryReaderTest, EveryAdmissionFailureRefusesTheNextReadAndTheOneUnderWay) {
  struct Case {
    const char* name;
    std::function<void(HistoryReaderTest&)> change;
  };
  const std::vector<Case> cases{
      {"process replaced",
       [](auto&) {
         run({{"op", "replaceProcess"}, {"pid", kNotes}});
       }},
      {"another image executed",
       [](auto&) {
         run({{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", "/bin/other"}});
       }},
      {"executable unreadable",
       [](auto&) {
         run({{"op", "set"}, {"path", "/processes/4242/executable"}, {"value", nullptr}});
       }},
      {"another app in front",
       [](auto&) {
         run({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4343}});
       }},
      {"secure input",
       [](auto&) {
         run({{"op", "set"}, {"path", "/system/secureInput"}, {"value", true}});
       }},
      {"secure field focused",
       [](auto&) {
         run({{"op", "set"}, {"path", "/elements/field/subrole"}, {"value", "AXSecureTextField"}});
       }},
      {"revoked lease", [](HistoryReaderTest& t) { t.lease->revoke(); }},
      {"screen locked",
       [](auto&) {
         run({{"op", "set"}, {"path", "/system/screenLocked"}, {"value", true}});
       }},
      {"another window focused",
       [](auto&) {
         run({{"op", "set"},
              {"path", "/elements/notes/attributes/AXFocusedWindow"},
              {"value", {{"element", "save"}}}});
       }},
      {"budget spent",
       [](auto&) {
         run({{"op", "advance"}, {"seconds", 1}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bind();
    const AXElement field = child(*window, 0);
    EXPECT_EQ(textOf(reader->read(field, "AXValue")), "hello");
    EXPECT_FALSE(reader->navigationFatal);
    // A change while the read is under way drops what it read.
    HistoryReader::Read during_;
    during(
        {{"call", "copyAttributeValue"}, {"element", "field"}, {"attribute", "AXValue"}},
        [&] { c.change(*this); }, [&] { during_ = reader->read(field, "AXValue"); });
    EXPECT_EQ(during_.error, platform::kAXErrorCannotComplete);
    EXPECT_FALSE(during_.value);
    EXPECT_TRUE(reader->navigationFatal);
    // And every read after it is refused without a message to the application.
    const int before = recordedCount("copyAttributeValue", {{"attribute", "AXTitle"}});
    const HistoryReader::Read after = reader->readMetadata(field, "AXTitle");
    EXPECT_EQ(after.error, platform::kAXErrorCannotComplete);
    EXPECT_EQ(recordedCount("copyAttributeValue", {{"attribute", "AXTitle"}}), before);
  }
}

TEST_F(HistoryReaderTest, AnElementOfAnotherProcessIsInvalid) {
  bind();
  const HistoryReader::Read read =
      reader->read(AXElement::application(4343), platform::kAXTitleAttribute);
  EXPECT_EQ(read.error, platform::kAXErrorInvalidUIElement);
  EXPECT_TRUE(reader->navigationFatal);
}

TEST_F(HistoryReaderTest, AProofThatSawARefusalIsDeniedEvenWhenItsBodyAgrees) {
  bind();
  const AXElement field = child(*window, 0);
  EXPECT_TRUE(reader->metadataProof(false, [&] { return reader->metadata(field).has_value(); }));
  bool inner = true;
  const bool outer = reader->metadataProof(false, [&] {
    inner = reader->metadataProof(
        false, [&] { return !reader->read(AXElement::application(4343), "AXTitle").value; });
    run({{"op", "set"}, {"path", "/foreground/pid"}, {"value", 4343}});
    reader->metadata(field);
    run({{"op", "set"}, {"path", "/foreground/pid"}, {"value", kNotes}});
    return true;
  });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(outer);
  EXPECT_FALSE(reader->metadataProofFailed);  // cleared once the outermost level ended
}

TEST_F(HistoryReaderTest, StructuralMetadataReadsOneGroupOrFallsBackToSingleReads) {
  struct Case {
    const char* name;
    Json fields;
    std::optional<HistoryReader::Metadata> expected;
    int singleReads;
  };
  const std::vector<Case> cases{
      {"one message", Json::object(),
       HistoryReader::Metadata{"AXTextField", "AXStandardField", false}, 0},
      {"no multiple-attribute reads",
       {{"errors", {{"AXMultipleAttributeValues", -25208}}}},
       HistoryReader::Metadata{"AXTextField", "AXStandardField", false},
       3},
      {"a null entry read alone",
       {{"nullInMultiple", {"AXSubrole"}}},
       HistoryReader::Metadata{"AXTextField", "AXStandardField", false},
       1},
      {"no subrole", {{"subrole", nullptr}}, HistoryReader::Metadata{"AXTextField", "", false}, 0},
      {"no role", {{"role", nullptr}}, std::nullopt, 0},
      {"a failing attribute", {{"errors", {{"AXProtectedContent", -25204}}}}, std::nullopt, 0},
      {"protected of another type",
       {{"attributes", {{"AXProtectedContent", "yes"}}}},
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json children = withField(c.fields);
    bind(children);
    const int before = recordedCount("copyAttributeValue", {{"element", "field"}});
    const std::optional<HistoryReader::Metadata> read = reader->metadata(child(*window, 0));
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(read->role, c.expected->role);
      EXPECT_EQ(read->subrole, c.expected->subrole);
      EXPECT_EQ(read->protectedContent, c.expected->protectedContent);
    }
    EXPECT_EQ(recordedCount("copyAttributeValue", {{"element", "field"}}) - before, c.singleReads);
  }
}

TEST_F(HistoryReaderTest, AncestryIsProvenOrBroken) {
  const Json group = {
      {"id", "group"},
      {"role", "AXGroup"},
      {"subrole", ""},
      {"children",
       {{{"id", "inner"}, {"role", "AXTextField"}, {"subrole", ""}, {"title", "Inner"}}}}};
  struct Case {
    const char* name;
    Json groupFields;
    std::optional<std::size_t> length;
  };
  const std::vector<Case> cases{
      {"proven", Json::object(), 3},
      {"through a secure element", {{"subrole", "AXSecureTextField"}}, std::nullopt},
      {"a cycle", {{"attributes", {{"AXParent", {{"element", "inner"}}}}}}, std::nullopt},
      {"an ancestor that fails to read", {{"errors", {{"AXRole", -25204}}}}, std::nullopt},
      {"outside the window",
       {{"attributes", {{"AXParent", {{"element", "start"}}}}}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json children = defaultChildren();
    Json g = group;
    g.update(c.groupFields);
    children.push_back(g);
    bind(children);
    const AXElement inner = child(child(*window, 2), 0);
    const std::optional<std::vector<AXElement>> path =
        reader->structuralAncestry(inner, *window, false);
    ASSERT_EQ(path.has_value(), c.length.has_value());
    if (path) {
      EXPECT_EQ(path->size(), *c.length);
      EXPECT_EQ(path->front(), *window);
      EXPECT_EQ(path->back(), inner);
    }
  }
  // Web content is left out of native-only ancestry.
  Json children = defaultChildren();
  Json web = group;
  web["role"] = "AXWebArea";
  children.push_back(web);
  bind(children);
  const AXElement inner = child(child(*window, 2), 0);
  EXPECT_TRUE(reader->structuralAncestry(inner, *window, false));
  EXPECT_FALSE(reader->structuralAncestry(inner, *window, true));
}

TEST_F(HistoryReaderTest, LabelsComeFromTheElementOrAProvenTitleElement) {
  using Kind = HistoryLabelAssessment::Kind;
  struct Case {
    const char* name;
    Json field;  // merged over the field
    Json label;  // the window's third child
    Kind kind;
    std::vector<std::string> labels;
  };
  const Json staticText{
      {"id", "label"}, {"role", "AXStaticText"}, {"subrole", ""}, {"value", "Recipient"}};
  const Json titled{{"title", nullptr},
                    {"attributes", {{"AXTitleUIElement", {{"element", "label"}}}}}};
  Json unsafe = staticText;
  unsafe["attributes"] = {{"AXProtectedContent", true}};
  Json empty = staticText;
  empty["value"] = "";
  Json group = staticText;
  group["role"] = "AXGroup";
  const std::vector<Case> cases{
      {"its own title", Json::object(), staticText, Kind::trusted, {"Subject"}},
      {"a safe title element", titled, staticText, Kind::trusted, {"Recipient"}},
      {"an unsafe title element", titled, unsafe, Kind::denied, {}},
      {"an empty title element", titled, empty, Kind::denied, {}},
      {"a title element that is no text", titled, group, Kind::excludedAssociation, {}},
      {"a credential title", {{"title", "Password"}}, staticText, Kind::trusted, {"Password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json children = withField(c.field);
    children.push_back(c.label);
    bind(children);
    reader->privacyAuthorized = true;
    const HistoryLabelAssessment assessment = reader->labelAssessment(child(*window, 0));
    EXPECT_EQ(assessment.kind, c.kind);
    if (c.kind == Kind::trusted) {
      EXPECT_EQ(assessment.labels, c.labels);
    }
  }
}

}  // namespace
}  // namespace drevon

#include "drevon/history/history_metadata.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drevon/history/history_web_host.h"

namespace drevon {
namespace {

using Value = HistoryAttributeValue;
using Group = HistoryMetadata::Group;
using Reads = std::vector<HistoryAttributeRead>;
using BulkAnswer = std::pair<std::int32_t, std::optional<std::vector<Value>>>;

// A scripted element: the bulk answer, each scalar answer, and how many current() calls answer
// true before the read stops being wanted.
struct Script {
  BulkAnswer bulk;
  std::map<std::string, HistoryAttributeRead> scalars;
  int currentAnswers = 1000;
};

struct Outcome {
  std::optional<Reads> reads;
  std::vector<std::string> scalarsRead;
};

Outcome run(Group group, const Script& script) {
  Outcome outcome;
  int current = script.currentAnswers;
  outcome.reads = HistoryMetadata::read(
      group, [&] { return current-- > 0; },
      [&](const std::vector<std::string>& names) {
        EXPECT_EQ(names.size(), HistoryMetadata::names(group).size());
        return script.bulk;
      },
      [&](const std::string& name) {
        outcome.scalarsRead.push_back(name);
        const auto found = script.scalars.find(name);
        return found == script.scalars.end() ? HistoryAttributeRead{kAXNoValue, std::nullopt}
                                             : found->second;
      });
  return outcome;
}

const Value kRole = Value::string("AXButton");
const Value kSubrole = Value::string("AXStandard");
const Value kUnprotected = Value::boolean(false);

TEST(HistoryMetadataTest, GroupsNameTheirAttributesInOrder) {
  std::vector<std::string> structural, privacy;
  for (const auto& attribute : HistoryMetadata::names(Group::structural)) {
    structural.push_back(attribute.name);
  }
  for (const auto& attribute : HistoryMetadata::names(Group::privacy)) {
    privacy.push_back(attribute.name);
  }
  EXPECT_EQ(structural, (std::vector<std::string>{"AXRole", "AXSubrole", "AXProtectedContent"}));
  EXPECT_EQ(privacy, (std::vector<std::string>{"AXPrivateBrowsing", "AXIncognito", "AXIsPrivate",
                                               "AXInPrivate"}));
}

TEST(HistoryMetadataTest, BulkReadsAndTheirFallbacks) {
  const HistoryAttributeRead role{0, kRole};
  const HistoryAttributeRead subrole{0, kSubrole};
  const HistoryAttributeRead unprotected{0, kUnprotected};
  const HistoryAttributeRead noSubrole{kAXNoValue, std::nullopt};
  const HistoryAttributeRead unsupported{kAXAttributeUnsupported, std::nullopt};
  struct Case {
    const char* why;
    Script script;
    std::optional<Reads> reads;
    std::vector<std::string> scalarsRead;
  } cases[] = {
      {"bulk success",
       {{0, std::vector{kRole, kSubrole, kUnprotected}}, {}},
       Reads{role, subrole, unprotected},
       {}},
      {"bulk not implemented: scalar reads in order",
       {{kAXNotImplemented, std::nullopt},
        {{"AXRole", role}, {"AXSubrole", noSubrole}, {"AXProtectedContent", unprotected}}},
       Reads{role, noSubrole, unprotected},
       {"AXRole", "AXSubrole", "AXProtectedContent"}},
      {"scalar fallback with a refused attribute",
       {{kAXNotImplemented, std::nullopt},
        {{"AXRole", role}, {"AXSubrole", {-25204, std::nullopt}}}},
       std::nullopt,
       {"AXRole", "AXSubrole", "AXProtectedContent"}},
      {"other bulk error", {{-25204, std::nullopt}, {}}, std::nullopt, {}},
      {"bulk without array", {{0, std::nullopt}, {}}, std::nullopt, {}},
      {"bulk array too short", {{0, std::vector{kRole, kSubrole}}, {}}, std::nullopt, {}},
      {"bulk array too long",
       {{0, std::vector{kRole, kSubrole, kUnprotected, kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"null element read again",
       {{0, std::vector{kRole, Value::null(), kUnprotected}}, {{"AXSubrole", subrole}}},
       Reads{role, subrole, unprotected},
       {"AXSubrole"}},
      {"error element stands for its code",
       {{0, std::vector{kRole, Value::errorValue(kAXNoValue), kUnprotected}}, {}},
       Reads{role, noSubrole, unprotected},
       {}},
      {"unsupported subrole accepted",
       {{0, std::vector{kRole, Value::errorValue(kAXAttributeUnsupported), kUnprotected}}, {}},
       Reads{role, unsupported, unprotected},
       {}},
      {"error element that cannot be unpacked",
       {{0, std::vector{kRole, Value::errorValue(std::nullopt), kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"error element of 0",
       {{0, std::vector{kRole, Value::errorValue(0), kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"error element of another code",
       {{0, std::vector{kRole, Value::errorValue(-25204), kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"role without value",
       {{0, std::vector{Value::errorValue(kAXNoValue), kSubrole, kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"role unsupported",
       {{0, std::vector{Value::errorValue(kAXAttributeUnsupported), kSubrole, kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"role of the wrong type",
       {{0, std::vector{Value::boolean(true), kSubrole, kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"protected flag of the wrong type",
       {{0, std::vector{kRole, kSubrole, Value::string("no")}}, {}},
       std::nullopt,
       {}},
      {"another kind of value",
       {{0, std::vector{kRole, Value::other(), kUnprotected}}, {}},
       std::nullopt,
       {}},
      {"scalar success without a value",
       {{kAXNotImplemented, std::nullopt},
        {{"AXRole", {0, std::nullopt}},
         {"AXSubrole", subrole},
         {"AXProtectedContent", unprotected}}},
       std::nullopt,
       {"AXRole", "AXSubrole", "AXProtectedContent"}},
      {"no value together with a value",
       {{kAXNotImplemented, std::nullopt},
        {{"AXRole", role},
         {"AXSubrole", {kAXNoValue, kSubrole}},
         {"AXProtectedContent", unprotected}}},
       std::nullopt,
       {"AXRole", "AXSubrole", "AXProtectedContent"}},
      {"not wanted before the bulk read",
       {{0, std::vector{kRole, kSubrole, kUnprotected}}, {}, 0},
       std::nullopt,
       {}},
      {"not wanted after the bulk read",
       {{0, std::vector{kRole, kSubrole, kUnprotected}}, {}, 1},
       std::nullopt,
       {}},
      {"not wanted before a scalar read",
       {{kAXNotImplemented, std::nullopt}, {{"AXRole", role}}, 2},
       std::nullopt,
       {}},
      {"not wanted after a scalar read",
       {{kAXNotImplemented, std::nullopt}, {{"AXRole", role}}, 3},
       std::nullopt,
       {"AXRole"}},
      {"not wanted around a null element's read",
       {{0, std::vector{kRole, Value::null(), kUnprotected}}, {{"AXSubrole", subrole}}, 3},
       std::nullopt,
       {"AXSubrole"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(Group::structural, c.script);
    EXPECT_EQ(outcome.reads, c.reads) << c.why;
    EXPECT_EQ(outcome.scalarsRead, c.scalarsRead) << c.why;
  }
}

TEST(HistoryMetadataTest, PrivacyGroupAcceptsAMissingFirstAttribute) {
  const Script script{
      {0, std::vector{Value::errorValue(kAXNoValue), Value::boolean(true),
                      Value::errorValue(kAXAttributeUnsupported), Value::boolean(false)}},
      {}};
  EXPECT_EQ(run(Group::privacy, script).reads, (Reads{{kAXNoValue, std::nullopt},
                                                      {0, Value::boolean(true)},
                                                      {kAXAttributeUnsupported, std::nullopt},
                                                      {0, Value::boolean(false)}}));
}

TEST(HistoryWebHostTest, HostOfAddress) {
  struct Case {
    std::string address;
    std::optional<std::string> host;
  } cases[] = {
      {"https://Docs.Example.COM./path?q=1#f", "docs.example.com"},
      {"http://example.com", "example.com"},
      {"HTTPS://example.com/", "example.com"},
      {"https://user:pw@example.com:8443/x", "example.com"},
      {"https://localhost", "localhost"},
      {"https://my-host.example.com", "my-host.example.com"},
      {"ftp://example.com/", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"example.com", std::nullopt},
      {"https://exa_mple.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://example..com", std::nullopt},
      {"https://example.com..", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https://example.com:port/", std::nullopt},
      {"https://exam ple.com", std::nullopt},
      {"https://" + std::string(249, 'a') + ".com", "" + std::string(249, 'a') + ".com"},
      {"https://" + std::string(250, 'a') + ".com", std::nullopt},
      {"https://a.com/" + std::string(8192 - 14, 'p'), "a.com"},
      {"https://a.com/" + std::string(8193 - 14, 'p'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryWebHost::hostOfAddress(c.address), c.host) << c.address.substr(0, 60);
  }
}

TEST(HistoryWebHostTest, ReadsTheDocumentOnlyWhenTheAddressGivesNothing) {
  struct Case {
    std::optional<Value> url, document;
    std::optional<std::string> host;
    std::vector<std::string> read;
  } cases[] = {
      {Value::url("https://a.com/x"), Value::string("https://b.com"), "a.com", {"AXURL"}},
      {Value::string("https://a.com"), std::nullopt, "a.com", {"AXURL"}},
      {std::nullopt, Value::string("https://b.com"), "b.com", {"AXURL", "AXDocument"}},
      {std::nullopt, Value::url("http://b.com"), "b.com", {"AXURL", "AXDocument"}},
      {Value::other(), Value::string("https://b.com"), std::nullopt, {"AXURL"}},
      {Value::boolean(true), std::nullopt, std::nullopt, {"AXURL"}},
      {std::nullopt, std::nullopt, std::nullopt, {"AXURL", "AXDocument"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> read;
    const std::optional<std::string> host = HistoryWebHost::host([&](const std::string& name) {
      read.push_back(name);
      return name == "AXURL" ? c.url : c.document;
    });
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
}  // namespace drevon

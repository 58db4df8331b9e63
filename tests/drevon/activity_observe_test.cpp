// The recorder's observation: which descriptor 3 it writes to, the observer status frames it
// writes there, restarts under new epochs, stops, and a transport that breaks.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/drevon/drevon_wire.h"
#include "tests/drevon/notes_scenario.h"

namespace drevon_e2e {
namespace {

using harness::Descriptor3;

const std::string kRecorder = "desktop:recorder";

harness::ProgramOptions withDescriptor(Descriptor3 descriptor, std::string variable = "3") {
  harness::ProgramOptions options;
  options.descriptor3 = descriptor;
  if (!variable.empty()) options.environment["DREVON_ACTIVITY_FD"] = variable;
  return options;
}

Json observe(const std::string& epoch, const Json& settings = observingSettings()) {
  return Json{{"method", "activity.observe"}, {"epoch", epoch}, {"settings", settings}};
}

std::string answer(const std::string& epoch, bool observing) {
  return "{\"epoch\":\"" + epoch + "\",\"observing\":" + (observing ? "true" : "false") + "}";
}

// One observer status frame as written on descriptor 3.
std::string statusFrame(const std::string& epoch, const std::string& state,
                        const std::string& reason = "", int dropped = 0) {
  std::string frame =
      "{\"event\":{\"droppedRecords\":" + std::to_string(dropped) + ",\"epoch\":\"" + epoch + "\"";
  if (!reason.empty()) frame += ",\"reason\":\"" + reason + "\"";
  return frame + ",\"state\":\"" + state + "\",\"type\":\"activity-observer-status\"}}";
}

// The next status frame once a new epoch replaced the old one: the old epoch's "inactive", from
// the stop that ends it, may go out before the new epoch takes its place.
std::string statusAfterReplacing(harness::Program& drevon, const std::string& old) {
  std::string line = drevon.readLineFd3().value_or("");
  if (line == statusFrame(old, "inactive")) line = drevon.readLineFd3().value_or("");
  return line;
}

// Configures and checks the answer.
void configure(harness::Program& drevon, const std::string& epoch, bool observing,
               const Json& settings = observingSettings()) {
  drevon.writeLine(request("o-" + epoch, kRecorder, observe(epoch, settings)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("o-" + epoch, "activity.observe", answer(epoch, observing)));
}

TEST(ActivityObserveTest, ObservesOnAnAdmittedDescriptorAndReportsIt) {
  for (Descriptor3 descriptor : {Descriptor3::pipe, Descriptor3::socket}) {
    SCOPED_TRACE(static_cast<int>(descriptor));
    harness::Program drevon(withDescriptor(descriptor));
    configure(drevon, "e1", true);
    EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "observing"));
    // The same epoch and settings, keys in another order: nothing restarts, nothing is written.
    const Json settings = observingSettings();
    std::vector<std::pair<std::string, Json>> items;
    for (const auto& item : settings.items()) items.emplace_back(item.key(), item.value());
    Json backwards = Json::object();
    for (auto it = items.rbegin(); it != items.rend(); ++it) backwards[it->first] = it->second;
    configure(drevon, "e1", true, backwards);
    EXPECT_FALSE(drevon.readLineFd3(0.3).has_value());
  }
}

TEST(ActivityObserveTest, NothingIsWrittenWithoutAnAdmittedDescriptor) {
  struct Case {
    const char* name;
    Descriptor3 descriptor;
    std::string variable;
  };
  const std::vector<Case> cases{
      {"no variable", Descriptor3::pipe, ""},
      {"variable names 4", Descriptor3::pipe, "4"},
      {"variable 03", Descriptor3::pipe, "03"},
      {"regular file", Descriptor3::file, "3"},
      {"standard output", Descriptor3::standardOutput, "3"},
      {"read-only pipe", Descriptor3::readOnlyPipe, "3"},
      {"datagram socket", Descriptor3::datagramSocket, "3"},
      {"closed", Descriptor3::closed, "3"},
      {"another user's pipe", Descriptor3::otherUsersPipe, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.descriptor == Descriptor3::otherUsersPipe && !harness::Program::canRunAsOtherUser()) {
      continue;  // only root can hand out a pipe another user owns
    }
    harness::Program drevon(withDescriptor(c.descriptor, c.variable));
    configure(drevon, "e1", false);
    // A later reply shows the configuration is over; nothing reached descriptor 3 or stdout.
    drevon.writeLine(call("s", "t", "status"));
    EXPECT_TRUE(drevon.readLine().value_or("").starts_with("{\"id\":\"s\""));
    EXPECT_EQ(drevon.fd3Written(), "");
  }
  if (!harness::Program::canRunAsOtherUser()) {
    GTEST_SKIP() << "another user's pipe needs root to make; that case was left out";
  }
}

TEST(ActivityObserveTest, PrerequisitesMissingAnswerUnavailableWithTheirReason) {
  struct Case {
    const char* name;
    Json scenario;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"not trusted", Json{{"permissions", {{"accessibility", "denied"}}}}, "permission-denied"},
      {"no secure-input probe", Json{{"missingFunctions", {"IsSecureEventInputEnabled"}}},
       "secure-state-unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ProgramOptions options = withDescriptor(Descriptor3::pipe);
    options.scenario = c.scenario;
    harness::Program drevon(options);
    configure(drevon, "e1", false);
    EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "unavailable", c.reason));
    // Granting it later changes nothing until the epoch or the settings change.
    if (c.reason == "permission-denied") {
      drevon.control({{"op", "set"}, {"path", "/permissions/accessibility"}, {"value", "granted"}});
      configure(drevon, "e1", false);
      configure(drevon, "e2", true);
      EXPECT_EQ(statusAfterReplacing(drevon, "e1"), statusFrame("e2", "observing"));
    }
  }
}

TEST(ActivityObserveTest, SettingsThatDoNotObserveReportInactive) {
  harness::Program drevon(withDescriptor(Descriptor3::pipe));
  configure(drevon, "e1", true);
  EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "observing"));
  Json paused = observingSettings();
  paused["paused"] = true;
  configure(drevon, "e2", false, paused);
  EXPECT_EQ(statusAfterReplacing(drevon, "e1"), statusFrame("e2", "inactive"));
}

TEST(ActivityObserveTest, StoppingTheRecorderThreadEndsObservation) {
  harness::Program drevon(withDescriptor(Descriptor3::pipe));
  configure(drevon, "e1", true);
  EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "observing"));
  drevon.writeLine(call("stop", kRecorder, "stop"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("stop", "stop", "{\"stoppedSessionIds\":[]}"));
  EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "inactive"));
  // The same pair stays stopped and says nothing; a new epoch observes again.
  configure(drevon, "e1", false);
  EXPECT_FALSE(drevon.readLineFd3(0.3).has_value());
  configure(drevon, "e2", true);
  EXPECT_EQ(statusAfterReplacing(drevon, "e1"), statusFrame("e2", "observing"));
}

TEST(ActivityObserveTest, EpochsAreReplacedInOrder) {
  harness::Program drevon(withDescriptor(Descriptor3::pipe));
  for (const std::string epoch : {"a", "b", "c", "d"}) configure(drevon, epoch, true);
  // Every frame is a status of an epoch no earlier than the one before it, and the last is d's.
  const std::string order = "abcd";
  std::size_t seen = 0;
  std::string last;
  while (last != statusFrame("d", "observing")) {
    const std::optional<std::string> line = drevon.readLineFd3();
    ASSERT_TRUE(line.has_value()) << "no observing status for d";
    last = *line;
    const std::size_t at = order.find(Json::parse(last)["event"]["epoch"].get<std::string>());
    EXPECT_GE(at, seen) << last;
    seen = at;
  }
  EXPECT_FALSE(drevon.readLineFd3(0.3).has_value());
}

TEST(ActivityObserveTest, AClosedReaderEndsObservationForGood) {
  harness::Program drevon(withDescriptor(Descriptor3::pipe));
  configure(drevon, "e1", true);
  EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "observing"));
  drevon.closeFd3();
  // The pipe notices at its next drain; from then on no configuration observes.
  bool failed = false;
  for (int attempt = 0; attempt < 2000 && !failed; ++attempt) {
    const std::string epoch = "r" + std::to_string(attempt);
    drevon.writeLine(request(epoch, kRecorder, observe(epoch)));
    failed = drevon.readLine().value_or("") ==
             resultReply(epoch, "activity.observe", answer(epoch, false));
  }
  EXPECT_TRUE(failed) << "observation went on after the reader closed";
  configure(drevon, "later", false);
}

TEST(ActivityObserveTest, ShutdownClosesDescriptor3) {
  harness::Program drevon(withDescriptor(Descriptor3::pipe));
  configure(drevon, "e1", true);
  EXPECT_EQ(drevon.readLineFd3().value_or(""), statusFrame("e1", "observing"));
  drevon.closeStdin();
  ASSERT_TRUE(drevon.waitExit().has_value());
  // Whatever the stop managed to send, every frame is whole and descriptor 3 ended.
  const std::string rest = drevon.fd3Written();
  EXPECT_TRUE(rest.empty() || rest == statusFrame("e1", "inactive") + "\n") << rest;
}

TEST(ActivityObserveTest, OnlyAWindowTheReaderProvesIsBound) {
  for (const bool provable : {true, false}) {
    SCOPED_TRACE(provable);
    harness::ProgramOptions options = withDescriptor(Descriptor3::pipe);
    options.scenario = notesWithField(provable ? "Subject" : "Password");
    harness::Program drevon(options);
    configure(drevon, "e1", true);
    const auto tap = [](const Json& entry) {
      return entry["call"] == "createEventTapForPid" && entry["pid"] == 4242;
    };
    if (provable) {
      EXPECT_TRUE(drevon.waitForLog(tap));
      EXPECT_TRUE(drevon.waitForLog([](const Json& entry) {
        return entry["call"] == "addNotification" && entry["notification"] == "AXValueChanged";
      }));
      continue;
    }
    // Tick after tick the walk reads the window and refuses it: no observer, no tap.
    const auto walked = [](const Json& entry) {
      return entry["call"] == "copyAttributeValue" && entry.value("element", "") == "field" &&
             entry["attribute"] == "AXTitle";
    };
    std::int64_t since = 0;
    for (int tick = 0; tick < 3; ++tick) {
      const std::optional<Json> read = drevon.waitForLog(walked, since);
      ASSERT_TRUE(read);
      since = (*read)["seq"].get<std::int64_t>() + 1;
      drevon.advance(0.15);
    }
    for (const Json& entry : drevon.logSince(0)) {
      EXPECT_NE(entry["call"], "createObserver");
      EXPECT_FALSE(tap(entry));
    }
  }
}

}  // namespace
}  // namespace drevon_e2e

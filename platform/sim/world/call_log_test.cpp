#include "platform/sim/world/call_log.h"

#include "common/address_space_test_support.h"
#include "common/sanitizer_test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::sim {
namespace {

MessageEntry message(const char* call, std::string name) {
  MessageEntry entry;
  entry.call = call;
  entry.pid = 4242;
  entry.naming = MessageEntry::Naming::path;
  entry.name = std::move(name);
  entry.attribute = "AXTitle";
  entry.error = 0;
  return entry;
}

TEST(CallLogTest, EachEntryReadsBackWithItsKeysInOrder) {
  const auto with = [](MessageEntry entry, auto change) {
    change(entry);
    return entry;
  };
  const struct Case {
    MessageEntry entry;
    const char* json;
  } cases[] = {
      {message("copyAttributeValue", "/children/0/children/3"),
       R"({"seq":0,"call":"copyAttributeValue","pid":4242,"path":"/children/0/children/3",)"
       R"("attribute":"AXTitle","error":0})"},
      {with(MessageEntry{},
            [](MessageEntry& e) {
              e.call = "copyActionNames";
              e.pid = 7;
              e.naming = MessageEntry::Naming::element;
              e.name = "save";
              e.error = -25202;
            }),
       R"({"seq":1,"call":"copyActionNames","pid":7,"element":"save","error":-25202})"},
      {with(message("copyAttributeValues", "/children/1"),
            [](MessageEntry& e) {
              e.attribute = "AXChildren";
              e.index = 0;
              e.maxValues = 9'000'000'000;
              e.count = 0;
            }),
       R"({"seq":2,"call":"copyAttributeValues","pid":4242,"path":"/children/1",)"
       R"("attribute":"AXChildren","index":0,"maxValues":9000000000,"count":0,"error":0})"},
      // A value that is null is still a value; settable false is still an answer.
      {with(message("setAttributeValue", ""),
            [](MessageEntry& e) {
              e.naming = MessageEntry::Naming::nowhere;
              e.value = Json(nullptr);
              e.settable = false;
              e.timedOut = true;
              e.error = -25204;
            }),
       R"({"seq":3,"call":"setAttributeValue","pid":4242,"path":null,"attribute":"AXTitle",)"
       R"("value":null,"timedOut":true,"settable":false,"error":-25204})"},
      {with(message("performAction", "/children/2"),
            [](MessageEntry& e) {
              e.attribute = "";
              e.action = "AXPress";
              e.settable = true;
              e.error.reset();
            }),
       R"({"seq":4,"call":"performAction","pid":4242,"path":"/children/2","action":"AXPress",)"
       R"("settable":true})"},
      {with(MessageEntry{},
            [](MessageEntry& e) {
              e.call = "setMessagingTimeout";
              e.seconds = 0.25;
              e.value = Json{{"x", 1}};
            }),
       R"({"seq":5,"call":"setMessagingTimeout","pid":0,"value":{"x":1},"seconds":0.25})"},
  };
  CallLog log;
  for (const Case& c : cases) log.append(c.entry);
  log.append("copyWindowInfo", Json{{"options", 17}, {"relativeToWindow", 0}});
  log.append("runningApplications", Json::object());
  const Json entries = log.since(0);
  ASSERT_EQ(entries.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entries[i].dump(), cases[i].json);
  EXPECT_EQ(entries[6].dump(),
            R"({"seq":6,"call":"copyWindowInfo","options":17,"relativeToWindow":0})");
  EXPECT_EQ(entries[7].dump(), R"({"seq":7,"call":"runningApplications"})");
  EXPECT_EQ(log.since(3), Json(entries.begin() + 3, entries.end()));
  EXPECT_EQ(log.since(8), Json::array());
  EXPECT_EQ(log.since(100), Json::array());
}

// A limited record and an unlimited one, fed the same entries (names that are new, enough of
// them for the unused ones to be dropped along the way, and names that recur), with the limit
// moved now and then: the limited one keeps exactly the latest, under their own numbers.
TEST(CallLogTest, TheLimitKeepsTheLatestEntriesUnderTheirOwnNumbers) {
  for (const std::size_t limit : {1u, 2u, 3u, 64u}) {
    SCOPED_TRACE(limit);
    CallLog limited;
    CallLog all;
    limited.setLimit(limit);
    std::size_t kept = limit;
    std::size_t first = 0;  // a raised limit keeps the first until the record is full again
    for (std::size_t i = 0; i < 12000; ++i) {
      if (i == 2000) limited.setLimit(kept = limit + 5);  // raised while wrapped
      if (i == 4000) limited.setLimit(kept = limit);      // lowered while full
      MessageEntry entry = message("copyAttributeValue", "/children/" + std::to_string(i));
      if (i % 3 == 0) entry.name = "/children/" + std::to_string(i % 7);
      if (i % 2 == 0) entry.attribute = "AXValue";
      if (i % 7 == 0) entry.action = "AXPress";
      if (i % 5 == 0) {
        limited.append("processPath", Json{{"pid", i}});
        all.append("processPath", Json{{"pid", i}});
      } else {
        limited.append(entry);
        all.append(std::move(entry));
      }
      ASSERT_EQ(limited.next(), i + 1);
      first = std::max(first, i + 1 > kept ? i + 1 - kept : 0);
      ASSERT_EQ(limited.first(), first);
      const std::size_t from = kept < 10 || i % 50 == 0 ? first : i;  // all within a turn
      ASSERT_EQ(limited.since(from), all.since(from)) << "after entry " << i;
    }
  }
}

TEST(CallLogTest, ClearingStartsTheNumbersAgainAndKeepsTheLimit) {
  CallLog log;
  log.setLimit(2);
  for (int i = 0; i < 5; ++i) log.append(message("copyAttributeValue", "/children/0"));
  log.clear();
  EXPECT_EQ(log.first(), 0u);
  EXPECT_EQ(log.next(), 0u);
  for (int i = 0; i < 3; ++i) log.append("runningApplications", Json::object());
  EXPECT_EQ(log.first(), 1u);
  EXPECT_EQ(log.since(1), Json::parse(R"([{"seq": 1, "call": "runningApplications"},
                                          {"seq": 2, "call": "runningApplications"}])"));
}

// The mirror gets every entry as it is made, the ones the limit drops as well.
TEST(CallLogTest, TheMirrorHasEveryEntry) {
  std::FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  CallLog log;
  CallLog all;
  log.setLimit(2);
  log.mirrorTo(fileno(file), "the mirror");
  for (int i = 0; i < 6; ++i) {
    MessageEntry entry = message("copyAttributeValue", "/children/" + std::to_string(i % 2));
    log.append(entry);
    all.append(std::move(entry));
  }
  std::string mirrored(4096, '\0');
  mirrored.resize(pread(fileno(file), mirrored.data(), mirrored.size(), 0));
  std::fclose(file);
  std::string expected;
  for (const Json& entry : all.since(0)) expected += entry.dump() + "\n";
  EXPECT_EQ(mirrored, expected);
}

// A mirror that cannot take a line whole stops there, whatever the reason: a regular file is
// left at its last whole line, one line on standard error tells why, and the record goes on.
TEST(CallLogTest, AMirrorThatCannotTakeALineStopsAtItsLastWholeLine) {
  CallLog probe;
  probe.append("runningApplications", Json::object());
  const std::size_t lineBytes = probe.since(0)[0].dump().size() + 1;
  const auto previousFileSize = std::signal(SIGXFSZ, SIG_IGN);
  const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool file;
    std::string reason;
  };
  for (const Case& c : {Case{"past the file-size limit", true, "File too large"},
                        Case{"a reader gone", false, "Broken pipe"}}) {
    SCOPED_TRACE(c.name);
    int fds[2] = {-1, -1};
    std::FILE* file = nullptr;
    if (c.file) {
      file = std::tmpfile();
      ASSERT_TRUE(file);
      fds[1] = fileno(file);
    } else {
      ASSERT_EQ(::pipe(fds), 0);
      ::close(fds[0]);
    }
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Two lines and half of the third fit.
    struct rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(2 * lineBytes + lineBytes / 2);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    CallLog log;
    log.mirrorTo(fds[1], "/tmp/the-record");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) log.append("runningApplications", Json::object());
    const std::string error = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(error, "simdesk: the record /tmp/the-record stops here: " + c.reason + "\n");
    EXPECT_EQ(log.next(), 5u);
    if (c.file) {
      std::string mirrored(4096, '\0');
      mirrored.resize(
          static_cast<std::size_t>(::pread(fds[1], mirrored.data(), mirrored.size(), 0)));
      std::string expected;
      for (const Json& entry : log.since(0)) expected += entry.dump() + "\n";
      expected.resize(2 * lineBytes);
      EXPECT_EQ(mirrored, expected);
      std::fclose(file);
    } else {
      ::close(fds[1]);
    }
  }
  std::signal(SIGXFSZ, previousFileSize);
  std::signal(SIGPIPE, previousPipe);
}

// Exits 0 when a record full to its capacity, so that the next entry needs its slots to grow,
// counts the entries it is given once memory is spent and keeps none of them.
void appendWithoutMemory() {
  CallLog log;
  while (log.next() < 4096) log.append(message("copyAttributeValue", "/children/0"));
  MessageEntry known = message("copyAttributeValue", "/children/0");
  MessageEntry unknown = message("copyAttributeValue", "a name the record never had before");
  // Empty: the destructor of an object with members allocates, which a program's reserve serves.
  Json fields = Json::object();
  if (!common::testing::leaveNoMemory()) std::_Exit(2);
  log.append(std::move(known));
  log.append("processPath", std::move(fields));
  log.append(std::move(unknown));
  std::_Exit(log.next() == 4096 && log.lost() == 3 ? 0 : 1);
}

// The record is no part of the calls it records: an entry without memory to be kept is only
// counted, whether its slot or its new name is what cannot be had. In a child whose memory is
// spent.
TEST(CallLogDeathTest, AnEntryWithoutMemoryIsCountedAndTheRecordStaysWhole) {
  if (common::testing::sanitizerNeeds(RLIMIT_AS))
    GTEST_SKIP() << "the sanitizer's runtime needs what the limit holds";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(appendWithoutMemory(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::sim

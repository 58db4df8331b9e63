// Request lines as bytes: framing, the envelope checks and the id and method of each refusal.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/drevon/drevon_wire.h"

namespace drevon_e2e {
namespace {

const std::string kStatusOk =
    resultReply("s", "status", statusResult(true, true, kAccessibilityActions));

void expectExitedCleanly(harness::Program& program) {
  std::optional<int> status = program.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

TEST(RequestFramingTest, EachRefusedLineIsAnsweredWithTheIdAndMethodReadSoFar) {
  const std::string envelopeTail = ",\"threadId\":\"t\",\"request\":{\"method\":\"status\"}}";
  struct Case {
    std::string line;
    std::string reply;
  } cases[] = {
      {"[1,2]", errorReply("invalid", "status", "invalid-request", "Expected a JSON object")},
      {"[]", errorReply("invalid", "status", "invalid-request", "Expected a JSON object")},
      {"42", errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"\"text\"", errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"null", errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"{\"id\":", errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"{\"id\":\"1\"} x",
       errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"   ", errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"{\"id\":\"\xFF\"}",
       errorReply("invalid", "status", "invalid-request", "Malformed JSON frame")},
      {"{}", errorReply("invalid", "status", "invalid-request", "Missing or unknown fields")},
      {"{\"id\":\"1\",\"threadId\":\"t\"}",
       errorReply("invalid", "status", "invalid-request", "Missing or unknown fields")},
      {"{\"id\":\"1\"" + envelopeTail.substr(0, envelopeTail.size() - 1) + ",\"extra\":1}",
       errorReply("invalid", "status", "invalid-request", "Missing or unknown fields")},
      {"{\"id\":7" + envelopeTail,
       errorReply("invalid", "status", "invalid-request", "Invalid string field: id")},
      {"{\"id\":\" \\n\"" + envelopeTail,
       errorReply("invalid", "status", "invalid-request", "Invalid string field: id")},
      {"{\"id\":\"" + std::string(129, 'a') + "\"" + envelopeTail,
       errorReply("invalid", "status", "invalid-request", "Invalid string field: id")},
      {"{\"id\":\"1\",\"threadId\":5,\"request\":{\"method\":\"status\"}}",
       errorReply("1", "status", "invalid-request", "Invalid string field: threadId")},
      {"{\"id\":\"1\",\"threadId\":\"\",\"request\":{\"method\":\"status\"}}",
       errorReply("1", "status", "invalid-request", "Invalid string field: threadId")},
      {"{\"id\":\"1\",\"threadId\":\"t\",\"request\":[\"status\"]}",
       errorReply("1", "status", "invalid-request", "Invalid object field: request")},
      {"{\"id\":\"1\",\"threadId\":\"t\",\"request\":{}}",
       errorReply("1", "status", "invalid-request", "Invalid string field: method")},
      {"{\"id\":\"1\",\"threadId\":\"t\",\"request\":{\"method\":3}}",
       errorReply("1", "status", "invalid-request", "Invalid string field: method")},
      {call("2", "t", "status.all"),
       errorReply("2", "status", "invalid-request", "Unknown method")},
      {call("2", "t", "Status"), errorReply("2", "status", "invalid-request", "Unknown method")},
      {request("3", "t", Json{{"method", "status"}, {"verbose", true}}),
       errorReply("3", "status", "invalid-request", "Missing or unknown fields")},
      {request("4", "t", Json{{"method", "apps.list"}, {"all", true}}),
       errorReply("4", "apps.list", "invalid-request", "Missing or unknown fields")},
  };
  harness::Program drevon;
  for (const auto& c : cases) {
    drevon.writeLine(c.line);
    EXPECT_EQ(drevon.readLine().value_or("<no reply>"), c.reply) << c.line;
  }
}

TEST(RequestFramingTest, AcceptsIdsUpTo128Utf16UnitsAndEchoesThemUntrimmed) {
  harness::Program drevon;
  const std::string longId(128, 'i');
  drevon.writeLine(call(longId, "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply(longId, "status", statusResult(true, true, kAccessibilityActions)));
  drevon.writeLine(call(" padded ", " thread ", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply(" padded ", "status", statusResult(true, true, kAccessibilityActions)));
}

TEST(RequestFramingTest, EmptyLinesGetNoReplyAndLinesInOneWriteAreAnsweredInOrder) {
  harness::Program drevon;
  drevon.writeBytes("\n\n" + call("a", "t", "status") + "\n\n" + call("b", "u", "status") + "\n\n");
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("a", "status", statusResult(true, true, kAccessibilityActions)));
  EXPECT_EQ(drevon.readLine().value_or(""),
            resultReply("b", "status", statusResult(true, true, kAccessibilityActions)));
  EXPECT_TRUE(nothingBeforeStatus(drevon));
}

// A status request padded with trailing white space to the given size.
std::string paddedStatus(std::size_t size) {
  std::string line = call("s", "t", "status");
  line.resize(size, ' ');
  return line;
}

TEST(RequestFramingTest, LineOf262144BytesIsProcessedAndOneByteMoreIsRefusedOnce) {
  harness::Program drevon;
  drevon.writeLine(paddedStatus(262144));
  EXPECT_EQ(drevon.readLine().value_or(""), kStatusOk);

  // Written in pieces, so the limit is found across reads.
  const std::string tooLong = paddedStatus(262145);
  drevon.writeBytes(tooLong.substr(0, 100000));
  drevon.writeBytes(tooLong.substr(100000));
  EXPECT_EQ(drevon.readLine().value_or(""), frameTooLong());
  drevon.writeBytes(std::string(300000, 'x'));  // still the same line: dropped
  drevon.writeBytes("\n");
  drevon.writeLine(call("s", "t", "status"));
  EXPECT_EQ(drevon.readLine().value_or(""), kStatusOk);
  EXPECT_TRUE(nothingBeforeStatus(drevon));
}

TEST(RequestFramingTest, LastLineWithoutNewlineIsStillARequestThenTheProgramEnds) {
  harness::Program drevon;
  drevon.writeBytes(call("s", "t", "status"));
  drevon.closeStdin();
  EXPECT_EQ(drevon.readLine().value_or(""), kStatusOk);
  EXPECT_EQ(drevon.readLine(), std::nullopt);
  expectExitedCleanly(drevon);
}

TEST(RequestFramingTest, OverlongLastLineIsOnlyRefusedThenTheProgramEnds) {
  harness::Program drevon;
  drevon.writeBytes(paddedStatus(262145));
  drevon.closeStdin();
  EXPECT_EQ(drevon.readLine().value_or(""), frameTooLong());
  EXPECT_EQ(drevon.readLine(), std::nullopt);
  expectExitedCleanly(drevon);
}

}  // namespace
}  // namespace drevon_e2e

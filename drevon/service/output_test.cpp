#include "drevon/service/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace drevon {
namespace {

using common::Json;

// An Output on a temporary file, whose bytes the test reads back.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest() : file_(std::tmpfile()), output_(fileno(file_)) {}
  ~OutputTest() override { std::fclose(file_); }

  std::string written() {
    std::string bytes;
    char buffer[65536];
    ssize_t count;
    off_t offset = 0;
    while ((count = ::pread(fileno(file_), buffer, sizeof buffer, offset)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
      offset += count;
    }
    return bytes;
  }

  // A reply to ("r", "status") whose line is exactly the given size without its newline.
  static Json resultForReplyOfSize(std::size_t size) {
    const std::size_t overhead =
        std::string_view("{\"id\":\"r\",\"response\":{\"method\":\"status\",\"result\":\"\"}}")
            .size();
    return Json(std::string(size - overhead, 'a'));
  }

  std::FILE* file_;
  Output output_;
};

TEST_F(OutputTest, RepliesAreCompactSortedWithSlashEscaped) {
  output_.reply("1", "apps.list", Json{{"zeta", 1}, {"alpha", "a/b"}});
  output_.replyFailure("2", "status", Failure{"invalid-request", "Unknown method"});
  EXPECT_EQ(written(),
            "{\"id\":\"1\",\"response\":{\"method\":\"apps.list\",\"result\":{\"alpha\":\"a\\/b\","
            "\"zeta\":1}}}\n"
            "{\"id\":\"2\",\"response\":{\"error\":{\"code\":\"invalid-request\",\"message\":"
            "\"Unknown method\"},\"method\":\"status\"}}\n");
}

// The envelope is written around the result by hand: it must read as the writer would give the
// whole reply, keys sorted and every string escaped, whatever the id, method and failure hold,
// and the same whether the result comes as a value or as its text written before.
TEST_F(OutputTest, TheEnvelopeReadsAsTheWriterWouldGiveTheWholeReply) {
  struct Case {
    std::string id, method;
    Failure failure;
  };
  const Case cases[] = {{"a/b", "session.observe", {"invalid-request", "Path \"x/y\"\n"}},
                        {"\u00e9\u2028\"", "apps.list", {"cancelled", "\x01\ttab"}},
                        {"", "", {"", ""}}};
  std::string expected;
  for (const Case& c : cases) {
    const Json result{{"zeta", {{"b", 1}, {"a", nullptr}}}, {"alpha", c.id}};
    output_.reply(c.id, c.method, result);
    output_.replyFailure(c.id, c.method, c.failure);
    output_.replyWritten(c.id, c.method, *common::writeJson(result, common::kDrevonStyle));
    const Json success{{"response", {{"result", result}, {"method", c.method}}}, {"id", c.id}};
    const Json failure{{"response",
                        {{"method", c.method},
                         {"error", {{"message", c.failure.message}, {"code", c.failure.code}}}}},
                       {"id", c.id}};
    expected += *common::writeJson(success, common::kDrevonStyle) + "\n" +
                *common::writeJson(failure, common::kDrevonStyle) + "\n" +
                *common::writeJson(success, common::kDrevonStyle) + "\n";
  }
  EXPECT_EQ(written(), expected);
}

// Each line, its newline included, is one write: a reader of the stream never sees a line
// without its end, even for a moment.
TEST(OutputLineTest, EachLineIsOneWrite) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  Output output(pair[0]);
  output.reply("1", "status", Json{{"ok", true}});
  output.replyFailure("2", "status", Failure{"invalid-request", "Unknown method"});
  output.emit(Json{{"event", {{"type", "stopped"}}}});
  std::vector<std::string> packets;
  char buffer[4096];
  for (int i = 0; i < 3; ++i) {
    const ssize_t count = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(count, 0);
    packets.emplace_back(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(packets,
            (std::vector<std::string>{
                "{\"id\":\"1\",\"response\":{\"method\":\"status\",\"result\":{\"ok\":true}}}\n",
                "{\"id\":\"2\",\"response\":{\"error\":{\"code\":\"invalid-request\","
                "\"message\":\"Unknown method\"},\"method\":\"status\"}}\n",
                "{\"event\":{\"type\":\"stopped\"}}\n"}));
  EXPECT_LT(::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT), 0);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(OutputTest, ReplyAtTheLimitIsWrittenAndOneByteMoreBecomesInternalFailure) {
  output_.reply("r", "status", resultForReplyOfSize(Output::kMaxLineBytes));
  std::string bytes = written();
  ASSERT_EQ(bytes.size(), Output::kMaxLineBytes + 1);
  EXPECT_EQ(bytes.back(), '\n');

  output_.reply("r", "status", resultForReplyOfSize(Output::kMaxLineBytes + 1));
  EXPECT_EQ(written().substr(Output::kMaxLineBytes + 1),
            "{\"id\":\"r\",\"response\":{\"error\":{\"code\":\"internal\",\"message\":\"Native "
            "operation failed\"},\"method\":\"status\"}}\n");
}

TEST_F(OutputTest, UnencodableReplyBecomesInternalFailure) {
  output_.reply("n", "apps.list", Json{{"x", std::numeric_limits<double>::quiet_NaN()}});
  output_.reply("u", "apps.list", Json("\xFF"));
  EXPECT_EQ(written(),
            "{\"id\":\"n\",\"response\":{\"error\":{\"code\":\"internal\",\"message\":\"Native "
            "operation failed\"},\"method\":\"apps.list\"}}\n"
            "{\"id\":\"u\",\"response\":{\"error\":{\"code\":\"internal\",\"message\":\"Native "
            "operation failed\"},\"method\":\"apps.list\"}}\n");
}

TEST_F(OutputTest, EventsOverTheLimitOrUnencodableAreDropped) {
  const std::size_t overhead = common::writeJson(Json{{"event", ""}}, common::kDrevonStyle)->size();
  output_.emit(Json{{"event", std::string(Output::kMaxLineBytes + 1 - overhead, 'b')}});
  output_.emit(Json{{"event", std::numeric_limits<double>::infinity()}});
  EXPECT_EQ(written(), "");
  output_.emit(Json{{"event", std::string(Output::kMaxLineBytes - overhead, 'b')}});
  EXPECT_EQ(written().size(), Output::kMaxLineBytes + 1);
}

TEST(OutputWriteFailureTest, FailedWriteCallsTheHandlerEachTime) {
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  Output output(readOnly);
  int failures = 0;
  output.setWriteFailureHandler([&] { ++failures; });
  output.emit(Json{{"event", {{"type", "stopped"}}}});
  output.reply("1", "status", Json::object());
  EXPECT_EQ(failures, 2);
  ::close(readOnly);
}

}  // namespace
}  // namespace drevon

#include "vocalen/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vocalen {
namespace {

// Runs the statement in a child whose standard output goes to a file, and returns the file.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-vocalen-output-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  void redirectStdout() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }

  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  std::string path_;
};

TEST_F(OutputTest, FinalLinesSetTheExitStatusFromTheirType) {
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::emit({{"type", "progress"}, {"fraction", 0.5}});
        Output::finish({{"type", "result"}, {"text", "a/b"}});
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(lines(), (std::vector<std::string>{R"({"fraction":0.5,"type":"progress"})",
                                               R"({"text":"a/b","type":"result"})"}));
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::fail("badInput", "Could not read audio from /tmp/a.wav: x");
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(
      lines(),
      std::vector<std::string>{
          R"({"code":"badInput","message":"Could not read audio from /tmp/a.wav: x","type":"error"})"});
  // A line that cannot be written still ends the run with its type's status.
  EXPECT_EXIT(
      {
        redirectStdout();
        Output::finish({{"type", "status"}, {"locale", "\xFF"}});
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(lines().empty());
}

TEST_F(OutputTest, RacingFinalLinesWriteExactlyOneAndNoProgressFollowsIt) {
  EXPECT_EXIT(
      {
        redirectStdout();
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          threads.emplace_back([i] {
            for (int n = 0; n < 50; ++n) Output::emit({{"type", "progress"}, {"fraction", 0.1}});
            Output::fail("timeout", "racer " + std::to_string(i));
          });
        }
        for (auto& thread : threads) thread.join();
      },
      ::testing::ExitedWithCode(1), "");
  const std::vector<std::string> written = lines();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back().rfind(R"({"code":"timeout","message":"racer )", 0), 0u)
      << written.back();
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    EXPECT_EQ(written[i], R"({"fraction":0.1,"type":"progress"})");
  }
}

}  // namespace
}  // namespace vocalen

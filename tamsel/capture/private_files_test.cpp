#include "tamsel/capture/private_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tamsel/capture/pictav_failure.h"

namespace tamsel {
namespace {

class PrivateFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tamsel-files-XXXXXX";
    dir_ = mkdtemp(name);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  static std::vector<std::uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }

  std::string dir_;
};

TEST_F(PrivateFilesTest, PreparesAPrivateDirectoryWithParentsAndNarrowsAnExistingOne) {
  const std::string nested = dir_ + "/a/b";
  preparePrivateOutputDirectory(nested);
  EXPECT_EQ(modeOf(nested), 0700u);
  chmod(nested.c_str(), 0755);
  preparePrivateOutputDirectory(nested);
  EXPECT_EQ(modeOf(nested), 0700u);

  std::ofstream(dir_ + "/file") << "x";
  try {
    preparePrivateOutputDirectory(dir_ + "/file");
    FAIL() << "a file is no directory";
  } catch (const PictavFailure& failure) {
    EXPECT_EQ(failure.code, "output_directory_unavailable");
    EXPECT_EQ(failure.message.rfind("Could not prepare the private capture directory: ", 0), 0u);
  }
}

TEST_F(PrivateFilesTest, WritesTheFileWithMode0600WhateverTheMaskAndReplacesAnEarlierOne) {
  const mode_t saved = umask(0);
  const PrivateFile first = writePrivatePNG(std::vector<std::uint8_t>{1, 2, 3}, "id", dir_);
  const PrivateFile second = writePrivatePNG(std::vector<std::uint8_t>{4, 5}, "id", dir_);
  umask(saved);
  EXPECT_EQ(first.name, "pictav-id.png");
  EXPECT_EQ(second.path, dir_ + "/pictav-id.png");
  EXPECT_EQ(modeOf(second.path), 0600u);
  EXPECT_EQ(contents(second.path), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PrivateFilesTest, AFailedWriteLeavesTheFileReportedEarlierUnderThatId) {
  const std::vector<std::uint8_t> reported(64, 7);
  const PrivateFile file = writePrivatePNG(reported, "same", dir_);

  // Files may not grow beyond 100 bytes: the second write of the same id fails half way.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<PictavFailure> failure;
  try {
    writePrivatePNG(std::vector<std::uint8_t>(1000, 9), "same", dir_);
  } catch (const PictavFailure& f) {
    failure = f;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "output_write_failed");
  EXPECT_EQ(failure->message.rfind("Could not write the captured PNG: ", 0), 0u);
  EXPECT_EQ(contents(file.path), reported);
  EXPECT_EQ(entries(), 1u);  // the temporary file is gone
}

TEST_F(PrivateFilesTest, RefusesAnIdThatIsNotPartOfOneFileName) {
  const std::string sub = dir_ + "/pictav-a";
  std::filesystem::create_directory(sub);
  for (const std::string& id : {std::string("a/b"), std::string("a\0b", 3), std::string("/")}) {
    try {
      writePrivatePNG(std::vector<std::uint8_t>{1}, id, dir_);
      ADD_FAILURE() << "accepted an id that names no single file";
    } catch (const PictavFailure& failure) {
      EXPECT_EQ(failure.code, "output_write_failed");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(sub));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace tamsel

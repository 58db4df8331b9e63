// The simulated desktop's control socket reads and changes the whole desktop, so it is the test's
// user's alone, whatever file mode creation mask the program started with.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/harness/program.h"

namespace drevon_e2e {
namespace {

// The errno of a connection to the socket made by another user, 0 when it connected.
int connectionErrorOfOtherUser(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return harness::Program::exitStatusAsOtherUser([&address] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return 254;
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0
                                                                                           : errno;
  });
}

TEST(ControlSocketTest, IsTheOwnersAloneUnderAMaskThatLetsEveryoneIn) {
  harness::Program program(harness::ProgramOptions{.umask = 0});
  EXPECT_EQ(program.control({{"op", "dump"}}).value("ok", false), true) << "the owner connects";
  struct stat socket {};
  ASSERT_EQ(::stat(program.controlPath().c_str(), &socket), 0) << std::strerror(errno);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 07777, 0600u);

  if (!harness::Program::canRunAsOtherUser()) GTEST_SKIP() << "needs root to be another user";
  // Only the socket's own mode keeps the other user out: the directory lets anyone through.
  const std::string directory = std::filesystem::path(program.controlPath()).parent_path();
  ASSERT_EQ(::chmod(directory.c_str(), 0711), 0);
  EXPECT_EQ(connectionErrorOfOtherUser(program.controlPath()), EACCES);
}

}  // namespace
}  // namespace drevon_e2e

#include "tamsel/capture/frame_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <variant>
#include <vector>

namespace tamsel {
namespace {

// A connected pair: the program's end (written through FrameSocket) and the host's.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    program = fds[0];
    host = fds[1];
  }
  ~Pair() {
    ::close(program);
    if (host >= 0) ::close(host);
  }
  std::vector<std::uint8_t> readHost(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(host, bytes.data() + got, std::min<std::size_t>(n - got, 4096));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }
  int program = -1;
  int host = -1;
};

std::vector<std::uint8_t> payload(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(FrameSocketTest, ConnectsWithinThePathLimitAndReportsWhyItCannot) {
  char name[] = "/tmp/tfs-XXXXXX";
  const std::string dir = ::mkdtemp(name);
  const std::string longest = dir + "/" + std::string(103 - dir.size() - 1, 'p');
  ASSERT_EQ(longest.size(), 103u);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, longest.c_str(), longest.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  PictavResult<int> connected = connectFrameSocket(longest);
  ASSERT_TRUE(std::holds_alternative<int>(connected));
  ::close(std::get<int>(connected));

  const struct {
    std::string path;
    PictavFailure failure;
  } refused[] = {
      {longest + "x", {"socket_path_too_long", "The frame socket path is too long."}},
      {dir + "/none",
       {"socket_connect_failed",
        "Could not reach the host frame socket: No such file or directory"}},
      {dir, {"socket_connect_failed", "Could not reach the host frame socket: Connection refused"}},
  };
  for (const auto& c : refused) {
    const PictavResult<int> result = connectFrameSocket(c.path);
    ASSERT_TRUE(std::holds_alternative<PictavFailure>(result)) << c.path;
    EXPECT_EQ(std::get<PictavFailure>(result), c.failure) << c.path;
  }
  ::close(listener);
  std::filesystem::remove_all(dir);
}

TEST(FrameSocketTest, ARecordIsItsLittleEndianLengthThenItsBytes) {
  Pair pair;
  FrameSocket socket(pair.program);
  const std::vector<std::uint8_t> jpeg = payload(1000);
  ASSERT_EQ(socket.writeRecord(jpeg), FrameSocket::Outcome::written);
  ASSERT_EQ(socket.writeRecord(payload(3)), FrameSocket::Outcome::written);
  const std::vector<std::uint8_t> got = pair.readHost(4 + 1000 + 4 + 3);
  ASSERT_EQ(got.size(), 1011u);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 4),
            (std::vector<std::uint8_t>{0xe8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 4, got.begin() + 1004), jpeg);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 1004, got.begin() + 1008),
            (std::vector<std::uint8_t>{3, 0, 0, 0}));
}

TEST(FrameSocketTest, ARecordLargerThanTheSocketHoldsArrivesWholeToASlowReader) {
  Pair pair;
  const int small = 4096;
  ASSERT_EQ(::setsockopt(pair.program, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  FrameSocket socket(pair.program);
  const std::vector<std::uint8_t> jpeg = payload(3 * 1024 * 1024);
  auto reader = std::async(std::launch::async, [&] { return pair.readHost(4 + jpeg.size()); });
  EXPECT_EQ(socket.writeRecord(jpeg), FrameSocket::Outcome::written);
  const std::vector<std::uint8_t> got = reader.get();
  ASSERT_EQ(got.size(), 4 + jpeg.size());
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 4, got.end()), jpeg);
}

TEST(FrameSocketTest, AClosedHostIsAFailureAndNoSignal) {
  Pair pair;
  FrameSocket socket(pair.program);
  ::close(pair.host);
  pair.host = -1;
  EXPECT_EQ(socket.writeRecord(payload(10)), FrameSocket::Outcome::failed);
}

TEST(FrameSocketTest, AnInterruptionEndsAWriteTheHostNeverReadsAndEveryLaterOne) {
  Pair pair;
  FrameSocket socket(pair.program);
  auto writer =
      std::async(std::launch::async, [&] { return socket.writeRecord(payload(8 * 1024 * 1024)); });
  // Once bytes reach the host the writer is under way; 8 MiB cannot fit, so it waits for room.
  pollfd started{pair.host, POLLIN, 0};
  ASSERT_EQ(::poll(&started, 1, 10000), 1);
  socket.interrupt();
  EXPECT_EQ(writer.get(), FrameSocket::Outcome::interrupted);
  EXPECT_EQ(socket.writeRecord(payload(1)), FrameSocket::Outcome::interrupted);
}

}  // namespace
}  // namespace tamsel

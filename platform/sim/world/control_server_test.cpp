#include "platform/sim/world/control_server.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/pasteboard.h"
#include "platform/sim/runtime/runtime_test_support.h"

namespace platform::sim {
namespace {

// A blocking client of the control socket.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Client() { hangUp(); }

  bool connected() const { return connected_; }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Bytes of answers that have arrived and are not read yet.
  int unread() const {
    int bytes = 0;
    ioctl(fd_, FIONREAD, &bytes);
    return bytes;
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Json answer() {
    std::size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof(chunk));
      if (n <= 0) return Json("connection closed");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return Json::parse(line);
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

std::string socketPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("simdesk-" + std::to_string(getpid()) + "-" + name + ".sock"))
      .string();
}

TEST(ControlServer, ServesClientsOneAfterAnotherAndAtOnce) {
  const std::string path = socketPath("serves");
  World world;
  {
    ControlServer server(world, path);
    Client first(path);
    Client second(path);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());

    // Several commands in one write, answered in order; a command split across writes.
    first.send(R"({"op": "set", "path": "/apps/4242/name", "value": "Jotter"})"
               "\n"
               R"({"op": "closeWindow", "id": 99})"
               "\n"
               R"({"op": "log", "since": 0})"
               "\n"
               R"({"op": "du)");
    EXPECT_EQ(first.answer(), (Json{{"ok", true}}));
    EXPECT_EQ(first.answer(), (Json{{"ok", false}, {"error", "closeWindow: no window 99"}}));
    EXPECT_EQ(first.answer(), Json::parse(R"({"ok": true, "entries": [], "next": 0})"));

    // The other client meanwhile sees the change, and its errors stay its own.
    second.send(
        "not json\n\n"
        R"({"op": "dump"})"
        "\n");
    EXPECT_EQ(second.answer(),
              (Json{{"ok", false}, {"error", "a command must be one line of JSON"}}));
    EXPECT_EQ(second.answer()["world"]["apps"][0]["name"], "Jotter");

    first.send("mp\"}\n");
    EXPECT_EQ(first.answer()["ok"], true);

    Client third(path);  // after others, and while they are connected
    third.send(R"({"op": "advance", "seconds": 0})"
               "\n");
    EXPECT_EQ(third.answer(), (Json{{"ok", true}}));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(ControlServer(world, "/nonexistent-dir/simdesk.sock"), ControlServerError);
}

TEST(ControlServer, RefusesNestingTooDeepToHandleAndServesOn) {
  const std::string path = socketPath("deep");
  World world;
  ControlServer server(world, path);
  Client client(path);
  ASSERT_TRUE(client.connected());
  const std::size_t depth = 200000;  // copying a value this deep overflowed the server's stack
  client.send(R"({"op": "set", "path": "/windows/77/info/deep", "value": )" +
              std::string(depth, '[') + std::string(depth, ']') + "}\n");
  EXPECT_EQ(client.answer(),
            (Json{{"ok", false}, {"error", "a command must be one line of JSON"}}));
  client.send(R"({"op": "set", "path": "/windows/77/info/shallow", "value": [[1]]})"
              "\n");
  EXPECT_EQ(client.answer(), (Json{{"ok", true}}));
  EXPECT_EQ(world.dump()["windows"][1]["info"], Json::parse(R"({"shallow": [[1]]})"));
}

TEST(ControlServer, StopsWhileAClientHasStoppedReadingItsAnswers) {
  const std::string path = socketPath("stalled");
  World world;
  auto server = std::make_unique<ControlServer>(world, path);
  Client client(path);
  ASSERT_TRUE(client.connected());
  std::string dumps;
  for (int i = 0; i < 500; ++i) dumps += "{\"op\": \"dump\"}\n";  // far more than a socket holds
  client.send(dumps);
  ASSERT_TRUE(runtime::testing::eventually([&] { return client.unread() >= 65536; }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server.reset();
    stopped = true;
  });
  const bool stoppedInTime = runtime::testing::eventually([&] { return stopped.load(); });
  if (!stoppedInTime) client.hangUp();  // frees the server's send, so that the test can end
  stopper.join();
  EXPECT_TRUE(stoppedInTime);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Keeps a pasteboard read from the control socket executing until released.
class HeldProvider : public PasteboardItemDataProvider {
 public:
  void provideData(Pasteboard&, PasteboardItem& item, const std::string& type) override {
    std::unique_lock lock(mutex_);
    entered = true;
    changed_.wait(lock, [&] { return released_; });
    (void)item.setData("late", type);
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::atomic<bool> entered{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST(ControlServer, AtTheProgramsEndSendsTheAnswersOnTheirWayAndStartsNoMoreCommands) {
  World& world = World::shared();  // the one the pasteboard reads
  world.load(Json::object());
  auto provider = std::make_shared<HeldProvider>();
  Pasteboard::general().prepareForNewContents(PasteboardContentsOptions::currentHostOnly);
  PasteboardItem item;
  ASSERT_TRUE(item.setDataProvider(provider, {"text"}));
  ASSERT_TRUE(Pasteboard::general().writeObjects({item}));

  const std::string path = socketPath("ending");
  ControlServer server(world, path);
  Client held(path);
  held.send(R"({"op": "pasteboardRead", "item": 0, "types": ["text"]})"
            "\n");
  ASSERT_TRUE(runtime::testing::eventually([&] { return provider->entered.load(); }));

  std::atomic<bool> finished{false};
  std::thread ending([&] {
    server.finishAnswers(30);
    finished = true;
  });
  // Once a new command goes unanswered, the end is under way; later ones change nothing.
  auto unanswered = [&](const std::string& command) {
    Client late(path);
    late.send(command + "\n");
    return late.answer() == Json("connection closed");
  };
  EXPECT_TRUE(runtime::testing::eventually([&] { return unanswered(R"({"op": "log"})"); }));
  EXPECT_TRUE(unanswered(R"({"op": "closeWindow", "id": 77})"));
  EXPECT_FALSE(finished.load()) << "the end did not wait for the answer on its way";
  provider->release();
  EXPECT_EQ(held.answer(), Json::parse(R"({"ok": true, "data": ["late"]})"));
  ending.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(world.dump()["windows"].size(), 2u) << "a refused command changed the world";
}

// A log from entries the record no longer keeps is refused, over the socket as through the C++
// API, rather than answered with a gap; from the first kept on it answers as ever.
TEST(ControlServer, ALogFromEntriesNoLongerKeptIsRefused) {
  const std::string path = socketPath("trimmed");
  World world;
  world.limitRecord(2);
  const auto threeCalls = [&] {
    for (int pid = 1; pid <= 3; ++pid) {
      world.perform({"runningApplication", Json{{"pid", pid}}, pid}, [](WorldState&, Json&) {});
    }
  };
  threeCalls();
  ControlServer server(world, path);
  Client client(path);
  ASSERT_TRUE(client.connected());
  const Json refused = Json::parse(
      R"({"ok": false, "error": "log: entries 0 to 0 are no longer kept (the record keeps the )"
      R"(latest 2); the first kept is 1"})");
  client.send(R"({"op": "log"})"
              "\n"
              R"({"op": "log", "since": 1})"
              "\n"
              R"({"op": "log", "since": 3})"
              "\n");
  EXPECT_EQ(client.answer(), refused);
  EXPECT_EQ(client.answer(), Json::parse(R"({"ok": true, "entries": [
                                 {"seq": 1, "call": "runningApplication", "pid": 2},
                                 {"seq": 2, "call": "runningApplication", "pid": 3}], "next": 3})"));
  EXPECT_EQ(client.answer(), Json::parse(R"({"ok": true, "entries": [], "next": 3})"));
  EXPECT_EQ(world.execute(Json{{"op", "log"}, {"since", 0}}), refused);

  // A scenario starts the record again, under the same limit.
  world.load(Json::object());
  EXPECT_EQ(world.execute(Json{{"op", "log"}}),
            Json::parse(R"({"ok": true, "entries": [], "next": 0})"));
  threeCalls();
  EXPECT_EQ(world.execute(Json{{"op", "log"}}), refused);
}

}  // namespace
}  // namespace platform::sim

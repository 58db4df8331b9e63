// The loop each long-running mode's main thread runs: the permission guide and the activation
// shield show panels and run the application's main loop; watch, computer frames, audio level
// and the Escape monitor run the plain main run loop.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/program.h"

namespace tamsel_e2e {
namespace {

using harness::Json;

// A directory of its own, with a listening frame socket in it that never accepts (a connect
// still succeeds) and an application bundle for the permission guide.
class Place {
 public:
  Place() {
    char name[] = "/tmp/tamsel-loop-XXXXXX";
    directory_ = ::mkdtemp(name);
    std::filesystem::create_directories(app());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
  }
  ~Place() {
    ::close(listener_);
    std::filesystem::remove_all(directory_);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  std::string socket() const { return directory_ + "/frames.sock"; }
  std::string output() const { return directory_ + "/out"; }
  std::string app() const { return directory_ + "/Kiv.app"; }

 private:
  std::string directory_;
  int listener_ = -1;
};

TEST(MainLoopTest, ModesWithPanelsRunTheApplicationsLoopTheOthersThePlainRunLoop) {
  const Place place;
  const Json registered{{"applicationBundles",
                         {{"bundles", {{{"path", place.app()}, {"bundleId", "com.kiv.app"}}}},
                          {"registered", {{{"bundleId", "com.kiv.app"}, {"path", place.app()}}}}}},
                        {"permissions", {{"accessibility", "denied"}}}};
  struct Case {
    std::vector<std::string> arguments;
    Json scenario;
    bool applicationLoop;
  };
  const std::vector<Case> cases = {
      {{"--permission-guide", "--pane", "accessibility", "--app-path", place.app(), "--app-name",
        "Kiv"},
       registered,
       true},
      {{"--shield"}, Json::object(), true},
      {{"--watch", "--output-dir", place.output(), "--excluded-bundle-id", "com.kiv.app",
        "--external-trigger"},
       Json::object(),
       false},
      {{"--computer-frames", "--window-id", "77", "--out", place.socket()}, Json::object(), false},
      {{"--audio-level", "--source", "microphone"}, Json::object(), false},
      {{"--escape-monitor"}, Json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    harness::Program tamsel(harness::ProgramOptions{
        .binary = "tamsel", .arguments = c.arguments, .scenario = c.scenario});
    // A notification is delivered by the main thread's loop once it runs: by then the
    // application's loop, had the mode entered it, is in the record.
    EXPECT_EQ(tamsel.control(Json{{"op", "switchSpace"}})["ok"], true);
    ASSERT_TRUE(tamsel.waitForLog([](const Json& e) { return e["call"] == "notification"; }));
    bool ran = false;
    for (const Json& entry : tamsel.logSince(0)) ran = ran || entry["call"] == "run";
    EXPECT_EQ(ran, c.applicationLoop);
  }
}

}  // namespace
}  // namespace tamsel_e2e

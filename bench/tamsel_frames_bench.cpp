// Computer-frames mode: frames per second and per-frame latency (the clock reaching the next
// frame to its record complete on the host's socket) of the real program on the simulated
// desktop, for 1440 x 900 and 3840 x 2160 point windows, beside libjpeg-turbo's own encode of
// the same frame and the desktop's drawing of it. The window is noise, JPEG's worst case.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/windows/window_pixels.h"

extern char** environ;

namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "tamsel_frames_bench: %s\n", what.c_str());
  std::exit(1);
}

// The frame the tap encodes: the window's longer side at 960 pixels.
std::pair<std::uint32_t, std::uint32_t> frameSize(double width, double height) {
  const double scale = std::min(2.0, 960 / std::max(width, height));
  return {static_cast<std::uint32_t>(std::lround(width * scale)),
          static_cast<std::uint32_t>(std::lround(height * scale))};
}

common::RgbaImage noiseFrame(double width, double height) {
  platform::sim::Window window;
  window.fill = "noise";
  const auto [w, h] = frameSize(width, height);
  return platform::sim::windowPixels(window, w, h);
}

void readExactly(int fd, void* into, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(into);
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = ::read(fd, bytes + got, n - got);
    if (r <= 0) fatal("the frame socket ended");
    got += static_cast<std::size_t>(r);
  }
}

int listenAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    fatal("cannot listen at " + path);
  }
  return fd;
}

// One tamsel --computer-frames run: the bench is its host (frame socket) and its desktop's
// control client.
class FrameTapRun {
 public:
  FrameTapRun(double width, double height) {
    char pattern[] = "/tmp/tfb-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    const std::string scenario = directory_ + "/scenario.json";
    std::ofstream(scenario) << R"({"windows":[{"id":77,"pid":4242,"title":"Todo","bounds":)"
                            << R"({"x":0,"y":0,"width":)" << width << R"(,"height":)" << height
                            << R"(},"fill":"noise"}],"screenCapture":{"steadyFrames":true}})";
    const std::string frames = directory_ + "/frames.sock";
    const std::string control = directory_ + "/control.sock";
    listener_ = listenAt(frames);

    std::vector<std::string> env{"SIMDESK_SCENARIO=" + scenario, "SIMDESK_CONTROL=" + control};
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "SIMDESK_", 8) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string binary = std::string(KIV_BIN_DIR) + "/tamsel";
    std::vector<std::string> args{binary, "--computer-frames", "--window-id", "77", "--out",
                                  frames};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      fatal("cannot start " + binary);
    }
    posix_spawn_file_actions_destroy(&actions);

    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) fatal("tamsel did not connect");
    socket_ = ::accept(listener_, nullptr, nullptr);
    connectControl(control);
    // The frame of the start; the clock is counted from the stream's start, so wait for it.
    readRecord();
  }

  ~FrameTapRun() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(socket_);
    ::close(control_);
    ::close(listener_);
    std::filesystem::remove_all(directory_);
  }

  // Moves the desktop's clock to the next frame.
  void advanceOneFrame() {
    static const std::string command = R"({"op":"advance","seconds":0.06666666666666667})"
                                       "\n";
    if (::write(control_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
      fatal("control write failed");
    }
    char c = 0;
    while (c != '\n') readExactly(control_, &c, 1);
  }

  std::size_t readRecord() {
    std::uint8_t length[4];
    readExactly(socket_, length, 4);
    const std::uint32_t n =
        length[0] | length[1] << 8 | length[2] << 16 | static_cast<std::uint32_t>(length[3]) << 24;
    buffer_.resize(n);
    readExactly(socket_, buffer_.data(), n);
    return n;
  }

 private:
  void connectControl(const std::string& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      control_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (::connect(control_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
      ::close(control_);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fatal("no control socket");
  }

  std::string directory_;
  pid_t pid_ = -1;
  int listener_ = -1;
  int socket_ = -1;
  int control_ = -1;
  std::vector<std::uint8_t> buffer_;
};

void BM_FrameTapRecord(benchmark::State& state) {
  FrameTapRun run(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    run.advanceOneFrame();
    bytes += run.readRecord();
  }
  state.SetItemsProcessed(state.iterations());  // frames per second
  state.counters["jpeg_bytes"] = static_cast<double>(bytes) / state.iterations();
}

void BM_LibjpegTurboEncode(benchmark::State& state) {
  const common::RgbaImage frame =
      noiseFrame(static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
  tjhandle handle = tjInitCompress();
  std::size_t bytes = 0;
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, frame.pixels.data(), static_cast<int>(frame.width), 0,
                    static_cast<int>(frame.height), TJPF_RGBA, &out, &size, TJSAMP_420, 70,
                    0) != 0) {
      fatal("libjpeg-turbo failed");
    }
    bytes += size;
    tjFree(out);
  }
  tjDestroy(handle);
  state.SetItemsProcessed(state.iterations());
  state.counters["jpeg_bytes"] = static_cast<double>(bytes) / state.iterations();
}

void BM_DesktopDrawsFrame(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        noiseFrame(static_cast<double>(state.range(0)), static_cast<double>(state.range(1))));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FrameTapRecord)
    ->Args({1440, 900})
    ->Args({3840, 2160})
    ->UseRealTime()  // the work is the program's, not this process's
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboEncode)
    ->Args({1440, 900})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesktopDrawsFrame)
    ->Args({1440, 900})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

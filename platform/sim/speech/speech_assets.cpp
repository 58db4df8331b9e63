#include "platform/sim/speech/speech_assets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/write_all.h"
#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/platform_error.h"
#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/speech/speech_engine.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDownloadErrorDomain = "NSURLErrorDomain";
constexpr std::int64_t kDownloadFailed = -1009;
constexpr std::size_t kChunk = 256 * 1024;

// Closed when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void waitUntilOrCancelled(std::uint64_t deadline, const CancellationToken& cancellation) {
  std::mutex mutex;
  Condition condition;
  bool cancelled = false;
  const CancellationToken::Id id = cancellation.onCancel([&] {
    std::lock_guard lock(mutex);
    cancelled = true;
    condition.notifyAll();
  });
  {
    std::unique_lock lock(mutex);
    condition.waitUntil(lock, deadline, [&] { return cancelled; });
  }
  cancellation.removeCallback(id);
}

namespace {

[[noreturn]] void failCopy(const std::string& what) {
  throw PlatformError(kDownloadErrorDomain, kDownloadFailed, what);
}

}  // namespace

std::string speechAssetStore() {
  const char* named = std::getenv("SIMDESK_SPEECH_ASSETS");
  if (named && *named) return named;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  return base + "/simdesk-speech-assets-" + std::to_string(::geteuid());
}

std::optional<std::string> installedSpeechModel(const std::string& bcp47) {
  const std::string directory = speechAssetStore() + "/" + bcp47;
  std::error_code error;
  if (!fs::is_directory(directory, error)) return std::nullopt;
  return directory;
}

void installSpeechModel(const std::string& bcp47, const ModelDownload& download,
                        std::atomic<double>& progress, const CancellationToken& cancellation) {
  const fs::path source = systemSpeechModelDirectory();
  const fs::path store = speechAssetStore();
  const fs::path partial = store / (".partial-" + bcp47 + "-" + std::to_string(::getpid()));
  std::error_code error;

  std::vector<fs::path> files;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source, error)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(fs::relative(entry.path(), source));
    total += entry.file_size();
  }
  if (error || files.empty()) failCopy("The speech model could not be found.");

  struct Cleanup {
    const fs::path& path;
    bool keep = false;
    ~Cleanup() {
      std::error_code ignored;
      if (!keep) fs::remove_all(path, ignored);
    }
  } cleanup{partial};
  fs::create_directories(partial, error);
  if (error) failCopy("The asset store could not be written: " + error.message());

  const std::uint64_t start = uptimeNanoseconds();
  std::uintmax_t copied = 0;
  std::vector<char> buffer(kChunk);
  for (const fs::path& file : files) {
    fs::create_directories((partial / file).parent_path(), error);
    const Descriptor in{ownDescriptor(::open((source / file).c_str(), O_RDONLY | O_CLOEXEC))};
    const Descriptor out{ownDescriptor(
        ::open((partial / file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666))};
    if (in.fd < 0 || out.fd < 0) failCopy("The speech model could not be copied.");
    for (;;) {
      cancellation.throwIfCancelled();
      const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failCopy("The speech model could not be copied.");
      if (got == 0) break;
      if (common::writeAll(out.fd,
                           std::string_view(buffer.data(), static_cast<std::size_t>(got))) != 0) {
        failCopy("The speech model could not be copied.");
      }
      copied += static_cast<std::uintmax_t>(got);
      progress.store(static_cast<double>(copied) / static_cast<double>(total));
      if (download.failure && copied * 2 >= total) failCopy(*download.failure);
      const double due = static_cast<double>(copied) / download.bytesPerSecond;
      waitUntilOrCancelled(start + static_cast<std::uint64_t>(due * 1e9), cancellation);
    }
  }
  cancellation.throwIfCancelled();
  fs::rename(partial, store / bcp47, error);
  if (error) {
    // Another installation finished first: the model is there all the same.
    if (installedSpeechModel(bcp47)) return;
    failCopy("The speech model could not be installed: " + error.message());
  }
  cleanup.keep = true;
}

}  // namespace platform::sim

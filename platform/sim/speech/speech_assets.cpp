#include "platform/sim/speech/speech_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/write_all.h"
#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/platform_error.h"
#include "platform/sim/runtime/own_descriptor.h"
#include "platform/sim/speech/speech_asset_store.h"
#include "platform/sim/speech/speech_engine.h"
#include "platform/sim/speech/speech_model_manifest.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDownloadErrorDomain = "NSURLErrorDomain";
constexpr std::int64_t kDownloadFailed = -1009;
constexpr std::size_t kChunk = 256 * 1024;
constexpr const char* kPartialPrefix = ".partial-";

[[noreturn]] void failCopy(const std::string& what) {
  throw PlatformError(kDownloadErrorDomain, kDownloadFailed, what);
}

[[noreturn]] void failCopy(const std::string& what, int error) {
  failCopy(what + ": " + std::strerror(error) + ".");
}

// A locale's directory is one name in the store, and never one of the store's own.
bool isLocaleName(const std::string& bcp47) {
  return !bcp47.empty() && bcp47.front() != '.' && bcp47.find('/') == std::string::npos;
}

enum class Installation { absent, incomplete, whole };

// The decoder takes paths, and is handed the checked directory as one through its descriptor,
// which only /proc gives. Without it the model cannot be read as checked; reopening it by name
// instead would read whatever the name leads to by then.
void requireReadableAsChecked(const InstalledSpeechModel& model, const std::string& path) {
  struct stat through {};
  if (::stat(model.path().c_str(), &through) != 0) {
    const int error = errno;
    if (isResourceShortage(error)) failForShortage(error);
    refuseDirectory("The speech model directory", path,
                    "/proc/self/fd is not available to read it through (" +
                        std::string(std::strerror(error)) + ")");
  }
  struct stat checked {};
  if (::fstat(model.directory.get(), &checked) != 0 || checked.st_dev != through.st_dev ||
      checked.st_ino != through.st_ino) {
    refuseDirectory("The speech model directory", path, "/proc/self/fd does not lead to it");
  }
}

// Throws PlatformError when the locale's directory is there but cannot be trusted.
// directory, when given, receives the locale's directory once it is found whole.
Installation inspect(int store, const std::string& storePath, const std::string& bcp47,
                     OwnedDescriptor* directory = nullptr) {
  std::optional<OwnedDescriptor> opened =
      openTrustedDirectory(store, bcp47, storePath + "/" + bcp47, "The speech model directory");
  if (!opened) return Installation::absent;
  if (!matchesSpeechModelManifest(opened->get(), speechModelFileNames())) {
    return Installation::incomplete;
  }
  if (directory) *directory = std::move(*opened);
  return Installation::whole;
}

// Removes the tree, which is this user's: a directory of it left without permissions (an
// installer killed between making it and setting its mode) is made removable first.
void removeOwnTree(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid()) {
    if ((status.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), S_IRWXU);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path, error)) {
      if (entry.symlink_status(error).type() == fs::file_type::directory) {
        removeOwnTree(entry.path());
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A private directory of the store, locked from the moment it exists: made under the store's
// lock, so that no other installer, which looks for leftovers under that lock too, ever takes it
// for the leftover of one that is gone. Removed when it goes unless it was moved into place.
class PartialDirectory {
 public:
  // REQUIRES: the store's lock is held.
  PartialDirectory(const std::string& storePath, const std::string& bcp47) {
    std::string pattern = storePath + "/" + kPartialPrefix + bcp47 + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      failCopy("The speech asset store " + storePath + " could not be written", errno);
    }
    path_ = pattern;
    name_ = fs::path(path_).filename();
    // Made with what the umask leaves of 0700, which may not even let it be opened.
    std::optional<OpenedDirectory> opened;
    if (::chmod(path_.c_str(), 0700) == 0) opened = openDirectoryAt(AT_FDCWD, path_);
    if (!opened || !opened->fd || !DirectoryLock::tryLock(opened->fd.get())) {
      const int error = errno;
      remove();
      failCopy("The speech asset store " + storePath + " could not be written", error);
    }
    fd_ = std::move(opened->fd);
  }
  ~PartialDirectory() {
    if (!placed_) remove();
  }
  PartialDirectory(const PartialDirectory&) = delete;
  PartialDirectory& operator=(const PartialDirectory&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  void placed() { placed_ = true; }

 private:
  void remove() { removeOwnTree(path_); }

  std::string path_;
  std::string name_;
  OwnedDescriptor fd_;
  bool placed_ = false;
};

// The partial directories whose installer is gone: nobody holds their lock.
// REQUIRES: the store's lock is held.
void removeLeftovers(int store, const std::string& storePath) {
  std::vector<std::string> partial;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(storePath, error)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(kPartialPrefix)) partial.push_back(name);
  }
  for (const std::string& name : partial) {
    // One that cannot even be opened is no live installer's: each sets its copy's mode under
    // the store's lock, which is held here.
    struct stat status {};
    if (::fstatat(store, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
        (status.st_mode & S_IRWXU) != S_IRWXU) {
      ::fchmodat(store, name.c_str(), S_IRWXU, 0);
    }
    const std::optional<OpenedDirectory> opened = openDirectoryAt(store, name);
    if (!opened || !opened->fd || !DirectoryLock::tryLock(opened->fd.get())) continue;
    removeOwnTree(storePath + "/" + name);
  }
}

// Makes each directory above the file in the copy, this user's alone.
void makeParents(int copy, const fs::path& file, std::vector<fs::path>& made) {
  fs::path parent;
  for (auto part = file.begin(); std::next(part) != file.end(); ++part) {
    parent /= *part;
    if (std::find(made.begin(), made.end(), parent) != made.end()) continue;
    if (::mkdirat(copy, parent.c_str(), 0700) != 0 ||
        ::fchmodat(copy, parent.c_str(), 0700, 0) != 0) {
      failCopy("The speech model could not be copied", errno);
    }
    made.push_back(parent);
  }
}

// Flushes a directory of the copy (its entries) to disk.
void flushDirectory(int copy, const fs::path& directory) {
  const OwnedDescriptor fd(
      ownDescriptor(::openat(copy, directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)));
  if (!fd || ::fsync(fd.get()) != 0) failCopy("The speech model could not be copied", errno);
}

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

std::string InstalledSpeechModel::path() const {
  return "/proc/self/fd/" + std::to_string(directory.get());
}

std::optional<InstalledSpeechModel> installedSpeechModel(const std::string& bcp47) {
  if (!isLocaleName(bcp47)) return std::nullopt;
  const std::string storePath = speechAssetStore();
  const std::optional<OwnedDescriptor> store =
      openTrustedDirectory(AT_FDCWD, storePath, storePath, "The speech asset store");
  InstalledSpeechModel model;
  if (!store || inspect(store->get(), storePath, bcp47, &model.directory) != Installation::whole) {
    return std::nullopt;
  }
  requireReadableAsChecked(model, storePath + "/" + bcp47);
  return model;
}

void installSpeechModel(const std::string& bcp47, const ModelDownload& download,
                        std::atomic<double>& progress, const CancellationToken& cancellation) {
  if (!isLocaleName(bcp47)) failCopy("The speech model could not be found.");
  const fs::path source = systemSpeechModelDirectory();
  std::error_code error;
  std::vector<fs::path> files;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source, error)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(fs::relative(entry.path(), source));
    total += entry.file_size();
  }
  if (error || files.empty()) failCopy("The speech model could not be found.");
  std::sort(files.begin(), files.end());

  const std::string storePath = speechAssetStore();
  const OwnedDescriptor store = makeSpeechAssetStore(storePath);
  // Refused before anything is copied.
  inspect(store.get(), storePath, bcp47);
  std::optional<PartialDirectory> copy;
  {
    const DirectoryLock lock(store.get(), cancellation);
    removeLeftovers(store.get(), storePath);
    copy.emplace(storePath, bcp47);
  }

  const std::uint64_t start = uptimeNanoseconds();
  std::uintmax_t copied = 0;
  std::vector<char> buffer(kChunk);
  std::vector<fs::path> directories{"."};
  std::vector<ModelFile> manifest;
  for (const fs::path& file : files) {
    makeParents(copy->fd(), file, directories);
    const OwnedDescriptor in(ownDescriptor(::open((source / file).c_str(), O_RDONLY)));
    if (!in) failCopy("The speech model could not be read", errno);
    const OwnedDescriptor out(ownDescriptor(
        ::openat(copy->fd(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)));
    if (!out || ::fchmod(out.get(), 0600) != 0) {
      failCopy("The speech model could not be copied", errno);
    }
    std::uintmax_t size = 0;
    for (;;) {
      cancellation.throwIfCancelled();
      const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failCopy("The speech model could not be read", errno);
      if (got == 0) break;
      if (const int failed = common::writeAll(
              out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        failCopy("The speech model could not be copied", failed);
      }
      size += static_cast<std::uintmax_t>(got);
      copied += static_cast<std::uintmax_t>(got);
      progress.store(static_cast<double>(copied) / static_cast<double>(total));
      if (download.failure && copied * 2 >= total) failCopy(*download.failure);
      const double due = static_cast<double>(copied) / download.bytesPerSecond;
      waitUntilOrCancelled(start + static_cast<std::uint64_t>(due * 1e9), cancellation);
    }
    if (::fsync(out.get()) != 0) failCopy("The speech model could not be copied", errno);
    manifest.push_back({file.generic_string(), size});
  }
  // The manifest goes last, once everything it names is on disk, and is on disk itself before
  // the copy is moved into place.
  for (const fs::path& directory : directories) flushDirectory(copy->fd(), directory);
  if (const int failed = writeSpeechModelManifest(copy->fd(), manifest)) {
    failCopy("The speech model could not be copied", failed);
  }
  flushDirectory(copy->fd(), ".");
  cancellation.throwIfCancelled();

  const DirectoryLock lock(store.get(), cancellation);
  const Installation found = inspect(store.get(), storePath, bcp47);
  // Another installation finished first: the model is there all the same.
  if (found == Installation::whole) return;
  // An incomplete one is moved aside into a directory of its own, removed on the way out.
  std::optional<PartialDirectory> replaced;
  if (found == Installation::incomplete) {
    replaced.emplace(storePath, bcp47);
    if (::renameat(store.get(), bcp47.c_str(), store.get(), replaced->name().c_str()) != 0) {
      failCopy("The speech model could not be replaced", errno);
    }
  }
  if (::renameat(store.get(), copy->name().c_str(), store.get(), bcp47.c_str()) != 0) {
    failCopy("The speech model could not be installed", errno);
  }
  copy->placed();
  if (::fsync(store.get()) != 0) failCopy("The speech model could not be installed", errno);
}

}  // namespace platform::sim

#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/cancellation.h"
#include "platform/sim/runtime/own_descriptor.h"

// The asset store of the simulated speech analyzer: the directory that holds the installed
// models. Only this user may be able to change what the decoder reads from it, so the store and
// each directory in it are used only when they are real directories (no symbolic link) of this
// user's that nobody else can write; anything else is refused, never read as a model.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim {

// SIMDESK_SPEECH_ASSETS, else simdesk/speech-assets under $XDG_DATA_HOME, else under
// ~/.local/share: per-user data, where no one else can plant a model. Normal (normalStorePath()).
std::string speechAssetStore();

// The path with "." and "dir/.." taken away and without a trailing slash, so that its last name
// is the store itself, whose symbolic link opening without following then refuses however the
// path was spelt ("link/", "link/.", "link/sub/..").
std::string normalStorePath(const std::string& path);

// Whether a call failed for want of the program's own descriptors or memory, which says nothing
// of the file it was about.
bool isResourceShortage(int error);

// "the program ran out of file descriptors (<the system's reason>)".
std::string descriptorsRanOut(int error);

// Throws what such a shortage is: std::bad_alloc for memory, else PlatformError
// (NSPOSIXErrorDomain, the errno): "<what>: the program ran out of file descriptors (<reason>)."
[[noreturn]] void failForShortage(
    int error, const std::string& what = "The speech asset store could not be read");

// Why a file or directory found with this status could be changed by someone else, or none when
// only this user (or the superuser) can change it.
std::optional<std::string> untrustedBecause(const struct stat& status);

// Opens the directory name in parent (AT_FDCWD for a path of its own) without following a
// symbolic link. Nothing when it does not exist; otherwise the directory, or why it cannot be
// used ("it is a symbolic link", untrustedBecause(), the system's reason). A shortage of
// descriptors or memory is thrown (failForShortage()), never taken for a reason to refuse.
struct OpenedDirectory {
  OwnedDescriptor fd;
  std::optional<std::string> refusal;
};
std::optional<OpenedDirectory> openDirectoryAt(int parent, const std::string& name);

// Throws the refusal of a directory the store's user relies on: PlatformError (NSCocoaErrorDomain
// 257) "<what> <path> cannot be used: <reason>.". what: "The speech asset store", say.
[[noreturn]] void refuseDirectory(const std::string& what, const std::string& path,
                                  const std::string& reason);

// The same, for a directory the store's user relies on: throws refuseDirectory() when it exists
// and cannot be used.
std::optional<OwnedDescriptor> openTrustedDirectory(int parent, const std::string& name,
                                                    const std::string& path,
                                                    const std::string& what);

// Creates the store and whatever is missing above it, each directory this user's alone (0700)
// whatever the umask, and opens it. Throws PlatformError when it cannot be made or used.
OwnedDescriptor makeSpeechAssetStore(const std::string& path);

// Holds an exclusive lock on a directory while it lives. Taking it waits for the holder, giving
// up with CancellationError once the token is cancelled.
class DirectoryLock {
 public:
  DirectoryLock(int fd, const CancellationToken& cancellation);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Takes the lock on fd if nobody holds it, without waiting: true when taken, and then held
  // until fd is closed. For a directory whose holder may be gone.
  static bool tryLock(int fd);

 private:
  int fd_;
};

}  // namespace platform::sim

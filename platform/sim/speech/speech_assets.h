#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cancellation.h"
#include "platform/sim/runtime/own_descriptor.h"

// The installed models of the simulated speech analyzer: one directory per locale in BCP 47 form
// in the asset store (speech_asset_store.h). Installing copies the system's model, paced like a
// download, into a private directory of the store, flushed to disk with its manifest written
// last, then renamed into place; a model counts as installed only while its files match its
// manifest, and installing replaces one that does not. The partial copy of an installer that is
// gone (killed, crashed) is removed by the next installation: each installer holds a lock on its
// own.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim {

// Waits until the platform clock reaches the deadline or the token is cancelled.
void waitUntilOrCancelled(std::uint64_t deadlineUptimeNs, const CancellationToken& cancellation);

// An installed model's directory, open from its check on: what is renamed above the store after
// the check never changes what is read through it.
struct InstalledSpeechModel {
  OwnedDescriptor directory;
  // The checked directory as a path through its descriptor (/proc/self/fd/N), for a reader that
  // takes paths; names under it are looked up in that very directory. Valid while this lives.
  std::string path() const;
};

// The installed model for the locale, or none when it is not installed whole. Throws
// PlatformError, naming the path and the reason, when the store or the locale's directory is
// there but cannot be trusted, or when the model cannot be read through its descriptor (no
// /proc/self/fd), and as failForShortage() when descriptors or memory run out.
std::optional<InstalledSpeechModel> installedSpeechModel(const std::string& bcp47);

struct ModelDownload {
  double bytesPerSecond = 20e6;
  std::optional<std::string> failure;  // fail half-way with this description
};

// Installs the model for the locale (the one the system has), storing the completed fraction in
// progress as it goes. Throws PlatformError when the copy or the download fails or the store
// cannot be trusted, and CancellationError once cancelled; either way nothing is left in the
// store.
void installSpeechModel(const std::string& bcp47, const ModelDownload& download,
                        std::atomic<double>& progress, const CancellationToken& cancellation);

}  // namespace platform::sim

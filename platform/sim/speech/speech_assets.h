#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cancellation.h"

// The asset store of the simulated speech analyzer: a directory holding the installed models,
// one directory per locale in BCP 47 form. SIMDESK_SPEECH_ASSETS names it; without it, a
// directory of this user's under the temporary directory ($TMPDIR, else /tmp). Installing copies
// the system's model into the store, paced like a download, into a private directory that is
// renamed into place once complete, so a model is either whole or absent.
//
// Thread-safety: every function may be called from any thread.

namespace platform::sim {

std::string speechAssetStore();

// Waits until the platform clock reaches the deadline or the token is cancelled.
void waitUntilOrCancelled(std::uint64_t deadlineUptimeNs, const CancellationToken& cancellation);

// The installed model's directory for the locale, or none when it is not installed.
std::optional<std::string> installedSpeechModel(const std::string& bcp47);

struct ModelDownload {
  double bytesPerSecond = 20e6;
  std::optional<std::string> failure;  // fail half-way with this description
};

// Installs the model for the locale (the one the system has), storing the completed fraction in
// progress as it goes. Throws PlatformError when the copy or the download fails, and
// CancellationError once cancelled; either way nothing is left in the store.
void installSpeechModel(const std::string& bcp47, const ModelDownload& download,
                        std::atomic<double>& progress, const CancellationToken& cancellation);

}  // namespace platform::sim

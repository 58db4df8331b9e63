#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_file.h"
#include "platform/cancellation.h"
#include "platform/platform_error.h"
#include "platform/queue.h"
#include "platform/system_info.h"

// The system's on-device speech services: the speech-recognition permission, the classic
// recognizer with whole-file requests, and (on 26.0 and later) the speech analyzer with its two
// transcriber modules and the inventory of their downloadable models.
//
// Calls documented as waiting block the calling thread until the service answers; those that
// take a CancellationToken end early with CancellationError once it is cancelled. Thread-safety:
// every function may be called from any thread; objects are used from one thread at a time
// unless stated otherwise. Nothing here is copyable.

namespace platform {

// Errors of the speech services themselves.
inline constexpr const char* kSpeechErrorDomain = "SFSpeechErrorDomain";
enum class SpeechErrorCode : std::int64_t {
  internalServiceError = 1,
  audioReadFailed = 2,
  noModel = 20,
  assetLocaleNotAllocated = 21,
  cannotAllocateUnsupportedLocale = 22,
};

// The speech-recognition permission of this program. The raw values are the system's.
enum class SpeechAuthorizationStatus : int {
  notDetermined = 0,
  denied = 1,
  restricted = 2,
  authorized = 3,
};

SpeechAuthorizationStatus speechAuthorizationStatus();

// Asks the user for the permission (the system prompt shows while it is not determined) and
// calls the handler once with the answer, on a queue of the system's choosing. The handler is
// not called while the user has not answered.
void requestSpeechAuthorization(std::function<void(SpeechAuthorizationStatus)> handler);

// One request to recognise a whole recorded file.
struct UrlRecognitionRequest {
  std::string path;  // absolute path of the audio file; read when the task starts
  bool requiresOnDeviceRecognition = false;
  bool shouldReportPartialResults = true;
  bool addsPunctuation = false;  // available on 13.0 and later
};

struct RecognitionResult {
  bool isFinal = false;
  std::string formattedString;  // the best transcription, formatted for display
};

// Called with a result, an error, or both, until a final result or an error has been delivered.
using RecognitionResultHandler = std::function<void(const std::optional<RecognitionResult>& result,
                                                    const std::optional<PlatformError>& error)>;

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Asks the recognition to stop; the handler then gets an error.
  virtual void cancel() = 0;
};

// The classic recognizer for one locale.
class SpeechRecognizer {
 public:
  // A recognizer for the locale, or null when the recognizer does not support it.
  static std::unique_ptr<SpeechRecognizer> create(const Locale& locale);
  virtual ~SpeechRecognizer() = default;

  // The recognizer's own locale (may be spelt differently from the one asked for).
  virtual Locale locale() const = 0;
  virtual bool supportsOnDeviceRecognition() const = 0;
  // Whether it can recognise right now.
  virtual bool isAvailable() const = 0;
  // The queue the result handler runs on; the main queue until set.
  virtual void setQueue(std::shared_ptr<Queue> queue) = 0;
  // Starts recognising the request's file and returns at once; the handler runs on the
  // recognizer's queue, its calls never overlapping. The recognition goes on whether or not
  // the returned task is kept.
  virtual std::shared_ptr<RecognitionTask> recognitionTask(const UrlRecognitionRequest& request,
                                                           RecognitionResultHandler handler) = 0;
};

// A transcriber module of the speech analyzer, bound to one locale. Its results are read with
// nextResult() while an analyzer works on it, on any one thread.
class SpeechModule {
 public:
  enum class Kind { speechTranscriber, dictationTranscriber };

  // SpeechTranscriber with the "transcription" preset.
  static std::shared_ptr<SpeechModule> speechTranscriber(const Locale& locale);
  // DictationTranscriber with the "longDictation" preset.
  static std::shared_ptr<SpeechModule> dictationTranscriber(const Locale& locale);
  virtual ~SpeechModule() = default;

  virtual Kind kind() const = 0;
  virtual const Locale& locale() const = 0;

  // Waits for the module's next result and returns its plain text; none once the analyzer has
  // finished and every result was read. Throws PlatformError when analysis failed, and
  // CancellationError once the token is cancelled.
  virtual std::optional<std::string> nextResult(const CancellationToken& cancellation) = 0;
};

// Whether the speech transcriber can run on this machine. REQUIRES: 26.0 or later.
bool speechTranscriberIsAvailable();
// The supported locale equivalent to the given one, or none. Waits for the service.
// REQUIRES: 26.0 or later.
std::optional<Locale> speechTranscriberSupportedLocale(const Locale& locale);
std::optional<Locale> dictationTranscriberSupportedLocale(const Locale& locale);

// The speech analyzer over a list of modules. REQUIRES: 26.0 or later.
class SpeechAnalyzer {
 public:
  static std::unique_ptr<SpeechAnalyzer> create(std::vector<std::shared_ptr<SpeechModule>> modules);
  virtual ~SpeechAnalyzer() = default;

  // Analyses the whole file, feeding the modules' results. Returns the time in seconds of the
  // input's last sample, or none when the input gave none. Throws PlatformError (domain
  // kSpeechErrorDomain for the speech services' own errors) or CancellationError.
  virtual std::optional<double> analyzeSequence(const AudioFile& file,
                                                const CancellationToken& cancellation) = 0;
  // Finishes the analysis of everything up to the time; the modules' results then end.
  // Throws as analyzeSequence().
  virtual void finalizeAndFinish(double through, const CancellationToken& cancellation) = 0;
  // Stops at once; the modules' results end.
  virtual void cancelAndFinishNow() = 0;
};

// The downloadable models of the transcriber modules.
enum class AssetStatus { unsupported, supported, downloading, installed };

// An installation under way. progress() may be read from any thread while
// downloadAndInstall() runs.
class AssetInstallationRequest {
 public:
  virtual ~AssetInstallationRequest() = default;
  // The completed fraction, normally 0...1.
  virtual double fractionCompleted() const = 0;
  // Downloads and installs the models; returns when they are installed. Throws PlatformError or
  // CancellationError (nothing is left half installed).
  virtual void downloadAndInstall(const CancellationToken& cancellation) = 0;
};

// The status of the models the modules need. Waits for the service. Throws PlatformError when
// the service cannot tell, its store of models being unusable. REQUIRES: 26.0 or later.
AssetStatus assetStatus(const std::vector<std::shared_ptr<SpeechModule>>& modules);
// A request that installs what the modules need, or null when there is nothing to install.
// Throws PlatformError. REQUIRES: 26.0 or later.
std::unique_ptr<AssetInstallationRequest> assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechModule>>& modules);

}  // namespace platform

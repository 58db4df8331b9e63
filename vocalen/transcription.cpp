#include "vocalen/transcription.h"

#include <future>
#include <memory>
#include <new>
#include <optional>

#include "common/text.h"
#include "platform/queue.h"
#include "platform/semaphore.h"
#include "platform/speech.h"
#include "vocalen/engine_selection.h"
#include "vocalen/helper_error.h"
#include "vocalen/output.h"
#include "vocalen/resource_shortage.h"

namespace vocalen {

namespace {

constexpr const char* kAssistantErrorDomain = "kAFAssistantErrorDomain";
constexpr std::int64_t kNoSpeechDetected = 1110;

std::string unsupported(const std::string& locale) {
  return "On-device speech recognition does not support " + locale + ".";
}

std::string modelMissing(const std::string& locale) {
  return "The on-device speech model for " + locale + " is not installed.";
}

// What the result handler hands to the waiting operation, exactly once.
struct RecognitionOutcome {
  bool resumed = false;  // touched only on the recognizer's one-wide queue
  std::optional<std::string> transcript;
  std::optional<HelperError> failure;
  platform::Semaphore done{0};
};

std::string transcribeWithRecognizer(const platform::Locale& locale, const std::string& path) {
  const platform::SpeechAuthorizationStatus permission = platform::speechAuthorizationStatus();
  if (permission == platform::SpeechAuthorizationStatus::notDetermined) {
    throw HelperError{"permissionDenied",
                      "Speech recognition has not been allowed yet. Run request-authorization "
                      "first."};
  }
  if (permission != platform::SpeechAuthorizationStatus::authorized) {
    throw HelperError{"permissionDenied",
                      "Speech recognition is turned off for Kiv in System Settings > Privacy & "
                      "Security > Speech Recognition."};
  }
  auto recognizer = platform::SpeechRecognizer::create(locale);
  if (!recognizer) throw HelperError{"localeUnsupported", unsupported(bcp47(locale))};
  if (!recognizer->supportsOnDeviceRecognition()) {
    throw HelperError{"assetsMissing", modelMissing(bcp47(locale))};
  }
  if (!recognizer->isAvailable()) {
    throw HelperError{"unavailable", "Speech recognition is unavailable right now."};
  }
  recognizer->setQueue(std::make_shared<platform::Queue>("com.kiv.vocalen.recognition"));

  platform::UrlRecognitionRequest request;
  request.path = path;
  request.requiresOnDeviceRecognition = true;
  request.shouldReportPartialResults = false;
  if (platform::isOperatingSystemAtLeast({13, 0, 0})) request.addsPunctuation = true;

  auto outcome = std::make_shared<RecognitionOutcome>();
  recognizer->recognitionTask(
      request, [outcome](const std::optional<platform::RecognitionResult>& result,
                         const std::optional<platform::PlatformError>& error) {
        if (outcome->resumed) return;
        // Without memory for what it hands on, the run's answer is that memory ran out.
        try {
          if (error) {
            const bool noSpeech =
                error->domain() == kAssistantErrorDomain && error->code() == kNoSpeechDetected;
            outcome->failure =
                HelperError{noSpeech ? "noSpeech" : "unavailable", error->localizedDescription()};
          } else if (result && result->isFinal) {
            outcome->transcript = result->formattedString;
          } else {
            return;
          }
        } catch (const std::bad_alloc&) {
          Output::failOutOfMemory();
        }
        outcome->resumed = true;
        outcome->done.signal();
      });
  outcome->done.wait();
  if (outcome->failure) throw *outcome->failure;
  return *outcome->transcript;
}

// Reads every result of the module, in order, joined with nothing between them.
std::string collectResults(const std::shared_ptr<platform::SpeechModule>& module,
                           const platform::CancellationToken& cancellation) {
  std::string text;
  while (std::optional<std::string> result = module->nextResult(cancellation)) text += *result;
  return text;
}

std::string transcribeWithAnalyzer(const Selection& selection, const platform::AudioFile& file,
                                   const platform::CancellationToken& cancellation) {
  const std::shared_ptr<platform::SpeechModule> module = analyzerModule(selection);
  const platform::AssetStatus status = platform::assetStatus({module});
  if (status == platform::AssetStatus::unsupported) {
    throw HelperError{"localeUnsupported", unsupported(bcp47(selection.locale))};
  }
  if (status != platform::AssetStatus::installed) {
    throw HelperError{"assetsMissing", modelMissing(bcp47(selection.locale))};
  }

  // Started before the analyzer exists so that no result is missed, and outside the work's
  // cancellation: only a failure below stops it.
  const platform::CancellationToken collectorCancellation;
  auto collected = std::make_shared<std::promise<std::string>>();
  std::future<std::string> text = collected->get_future();
  platform::globalQueue().async([module, collected, collectorCancellation] {
    try {
      collected->set_value(collectResults(module, collectorCancellation));
    } catch (...) {
      collected->set_exception(std::current_exception());
    }
  });

  const auto analyzer = platform::SpeechAnalyzer::create({module});
  try {
    const std::optional<double> last = analyzer->analyzeSequence(file, cancellation);
    if (last) {
      analyzer->finalizeAndFinish(*last, cancellation);
    } else {
      analyzer->cancelAndFinishNow();
    }
    return text.get();
  } catch (const platform::PlatformError& error) {
    collectorCancellation.cancel();
    if (error.domain() != platform::kSpeechErrorDomain) throw;
    using Code = platform::SpeechErrorCode;
    const auto code = static_cast<Code>(error.code());
    if (code == Code::noModel || code == Code::assetLocaleNotAllocated) {
      throw HelperError{"assetsMissing", error.localizedDescription()};
    }
    if (code == Code::cannotAllocateUnsupportedLocale) {
      throw HelperError{"localeUnsupported", error.localizedDescription()};
    }
    throw HelperError{"unavailable", error.localizedDescription()};
  } catch (...) {
    collectorCancellation.cancel();
    throw;
  }
}

}  // namespace

common::Json transcribe(const std::string& inputPath, const std::string& localeArgument,
                        const platform::CancellationToken& cancellation) {
  if (!inputPath.starts_with("/")) {
    throw HelperError{"badInput", "--input must be an absolute path."};
  }
  std::unique_ptr<platform::AudioFile> file;
  try {
    file = platform::AudioFile::openForReading(inputPath);
  } catch (const platform::PlatformError& error) {
    const std::string what = "Could not read audio from " + inputPath;
    if (std::optional<HelperError> shortage = shortageFailure(error, what)) throw *shortage;
    throw HelperError{"badInput", what + ": " + error.localizedDescription()};
  }
  if (file->length() <= 0) throw HelperError{"noSpeech", "The recording is empty."};

  const std::optional<Selection> selection = selectApi(requestedLocale(localeArgument));
  if (!selection) throw HelperError{"localeUnsupported", unsupported(localeArgument)};
  const std::string raw = selection->api == RecognitionApi::sfSpeech
                              ? transcribeWithRecognizer(selection->locale, inputPath)
                              : transcribeWithAnalyzer(*selection, *file, cancellation);
  const std::string text = common::trimmedWhiteSpace(raw);
  if (text.empty()) throw HelperError{"noSpeech", "No speech was recognized in the recording."};
  return common::Json{{"type", "result"},
                      {"text", text},
                      {"locale", bcp47(selection->locale)},
                      {"api", rawValue(selection->api)}};
}

}  // namespace vocalen

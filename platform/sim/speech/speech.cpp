#include "platform/speech.h"

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>

#include "platform/clock.h"
#include "platform/sim/speech/speech_assets.h"
#include "platform/sim/speech/speech_engine.h"
#include "platform/sim/world/world.h"

namespace platform {

namespace {

using sim::Json;
using sim::World;
using sim::WorldState;

constexpr const char* kAssistantErrorDomain = "kAFAssistantErrorDomain";
constexpr std::int64_t kNoSpeechDetected = 1110;
constexpr std::int64_t kRecognitionCancelled = 301;
constexpr std::int64_t kRecognitionFailed = 1101;

// When a recognition that starts now may decode. Taken under the world's lock, as its entry is
// recorded, so that an advance made once the entry shows ends the wait.
std::uint64_t recognitionDeadline(const WorldState& s) {
  return uptimeDeadlineAfter(s.speech.recognitionDelay);
}

// The analyzer and its modules do not exist before 26.0: calling them there is a bug.
void requireAnalyzerSystem(const char* call) {
  if (!isOperatingSystemAtLeast({26, 0, 0})) {
    std::fprintf(stderr, "%s is not available before 26.0\n", call);
    std::abort();
  }
}

// The recogniser has one model, US English. regionOptional: "en" alone counts as it too, as the
// transcribers' equivalence has it.
bool isUsEnglish(const Locale& locale, bool regionOptional) {
  std::vector<std::string> parts{""};
  for (char c : locale.identifier) {
    if (c == '_' || c == '-') {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  if (parts[0] != "en") return false;
  if (parts.size() == 1) return regionOptional;
  return parts.size() == 2 && parts[1] == "us";
}

const char* authorizationName(SpeechAuthorizationStatus status) {
  switch (status) {
    case SpeechAuthorizationStatus::denied:
      return "denied";
    case SpeechAuthorizationStatus::restricted:
      return "restricted";
    case SpeechAuthorizationStatus::authorized:
      return "authorized";
    case SpeechAuthorizationStatus::notDetermined:
      break;
  }
  return "notDetermined";
}

SpeechAuthorizationStatus statusOf(sim::Authorization authorization) {
  switch (authorization) {
    case sim::Authorization::authorized:
      return SpeechAuthorizationStatus::authorized;
    case sim::Authorization::denied:
      return SpeechAuthorizationStatus::denied;
    case sim::Authorization::restricted:
      return SpeechAuthorizationStatus::restricted;
    case sim::Authorization::notDetermined:
      break;
  }
  return SpeechAuthorizationStatus::notDetermined;
}

const char* kindName(SpeechModule::Kind kind) {
  return kind == SpeechModule::Kind::speechTranscriber ? "speechTranscriber"
                                                       : "dictationTranscriber";
}

class SimRecognitionTask final : public RecognitionTask {
 public:
  void cancel() override { token.cancel(); }
  CancellationToken token;
};

class SimRecognizer final : public SpeechRecognizer {
 public:
  SimRecognizer() : queue_(std::shared_ptr<Queue>(&mainQueue(), [](Queue*) {})) {}

  Locale locale() const override { return Locale{"en-US"}; }

  bool supportsOnDeviceRecognition() const override {
    return World::shared().read([](const WorldState& s) { return s.speech.recognizerOnDevice; });
  }

  bool isAvailable() const override {
    return World::shared().read([](const WorldState& s) { return s.speech.recognizerAvailable; });
  }

  void setQueue(std::shared_ptr<Queue> queue) override { queue_ = std::move(queue); }

  std::shared_ptr<RecognitionTask> recognitionTask(const UrlRecognitionRequest& request,
                                                   RecognitionResultHandler handler) override {
    auto task = std::make_shared<SimRecognitionTask>();
    globalQueue(QualityOfService::userInitiated)
        .async([request, handler, queue = queue_, token = task->token] {
          recognize(request, handler, *queue, token);
        });
    return task;
  }

 private:
  static void recognize(const UrlRecognitionRequest& request,
                        const RecognitionResultHandler& handler, Queue& queue,
                        const CancellationToken& token) {
    auto deliver = [&](std::optional<RecognitionResult> result,
                       std::optional<PlatformError> error) {
      queue.async([handler, result, error] { handler(result, error); });
    };
    try {
      const auto [onDevice, deadline] = World::shared().perform(
          {"recognitionTask",
           Json{{"path", request.path},
                {"requiresOnDeviceRecognition", request.requiresOnDeviceRecognition},
                {"shouldReportPartialResults", request.shouldReportPartialResults},
                {"addsPunctuation", request.addsPunctuation}}},
          [](WorldState& s, Json&) {
            return std::pair{s.speech.recognizerOnDevice, recognitionDeadline(s)};
          });
      sim::waitUntilOrCancelled(deadline, token);
      if (request.requiresOnDeviceRecognition && !onDevice) {
        deliver(std::nullopt, PlatformError(kAssistantErrorDomain, kRecognitionFailed,
                                            "On-device recognition is not available."));
        return;
      }
      sim::SpeechSamples samples(request.path);
      const std::string words = sim::recognizeSpeech(samples, sim::systemSpeechModel(), &token);
      if (words.empty()) {
        deliver(std::nullopt,
                PlatformError(kAssistantErrorDomain, kNoSpeechDetected, "No speech detected"));
        return;
      }
      const std::string text = sim::presentTranscript(words, request.addsPunctuation);
      if (request.shouldReportPartialResults) deliver(RecognitionResult{false, text}, std::nullopt);
      deliver(RecognitionResult{true, text}, std::nullopt);
    } catch (const CancellationError&) {
      deliver(std::nullopt, PlatformError(kAssistantErrorDomain, kRecognitionCancelled,
                                          "Recognition request was canceled"));
    } catch (const std::bad_alloc&) {
      deliver(std::nullopt, PlatformError(kAssistantErrorDomain, kRecognitionFailed,
                                          "Recognition ran out of memory."));
    } catch (const PlatformError& error) {
      // The decoder's own failures are no fault of the audio.
      const bool decoder = error.domain() == kSpeechErrorDomain;
      deliver(std::nullopt,
              PlatformError(kAssistantErrorDomain, kRecognitionFailed,
                            decoder ? error.localizedDescription()
                                    : "Audio could not be read: " + error.localizedDescription()));
    }
  }

  std::shared_ptr<Queue> queue_;
};

// A module's results: filled by its analyzer, read by whoever collects them.
class SimModule final : public SpeechModule {
 public:
  SimModule(Kind kind, Locale locale) : kind_(kind), locale_(std::move(locale)) {}

  Kind kind() const override { return kind_; }
  const Locale& locale() const override { return locale_; }

  std::optional<std::string> nextResult(const CancellationToken& cancellation) override {
    bool cancelled = false;
    const CancellationToken::Id id = cancellation.onCancel([&] {
      std::lock_guard lock(mutex_);
      cancelled = true;
      ready_.notify_all();
    });
    std::optional<std::string> result;
    bool finished = false;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return cancelled || !results_.empty() || finished_; });
      if (!results_.empty() && !cancelled) {
        result = std::move(results_.front());
        results_.pop_front();
      } else {
        finished = !cancelled;
      }
    }
    cancellation.removeCallback(id);
    if (cancelled && !result) throw CancellationError();
    if (finished && failure_) throw *failure_;
    return result;
  }

  void add(std::string text) {
    std::lock_guard lock(mutex_);
    if (!finished_) results_.push_back(std::move(text));
    ready_.notify_all();
  }

  void finish(std::optional<PlatformError> failure = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    failure_ = std::move(failure);
    ready_.notify_all();
  }

 private:
  const Kind kind_;
  const Locale locale_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> results_;
  bool finished_ = false;
  std::optional<PlatformError> failure_;
};

class SimAnalyzer final : public SpeechAnalyzer {
 public:
  explicit SimAnalyzer(std::vector<std::shared_ptr<SpeechModule>> modules)
      : modules_(std::move(modules)) {}
  ~SimAnalyzer() override { finishAll(); }

  std::optional<double> analyzeSequence(const AudioFile& file,
                                        const CancellationToken& cancellation) override {
    const std::uint64_t deadline =
        World::shared().perform({"analyzeSequence", Json{{"path", file.path()}}},
                                [](WorldState& s, Json&) { return recognitionDeadline(s); });
    sim::waitUntilOrCancelled(deadline, cancellation);
    cancellation.throwIfCancelled();
    std::unique_ptr<sim::SpeechSamples> samples;
    bool anySample = false;
    try {
      samples = std::make_unique<sim::SpeechSamples>(file.path());
      // An input that gives no sample has no last sample time to answer.
      std::int16_t first = 0;
      anySample = samples->read({&first, 1}) > 0;
    } catch (const PlatformError& error) {
      throw PlatformError(kSpeechErrorDomain,
                          static_cast<std::int64_t>(SpeechErrorCode::audioReadFailed),
                          error.localizedDescription());
    }
    for (const auto& module : modules_) {
      const std::string bcp47 = module->locale().bcp47Identifier();
      const std::optional<sim::InstalledSpeechModel> model = sim::installedSpeechModel(bcp47);
      if (!model) {
        throw PlatformError(kSpeechErrorDomain, static_cast<std::int64_t>(SpeechErrorCode::noModel),
                            "The speech model for " + bcp47 + " is not installed.");
      }
      // The decoder is handed the directory that was checked, held open until it has read it.
      const std::string directory = model->path();
      World::shared().perform(
          {"loadSpeechModel", Json{{"locale", bcp47}, {"directory", directory}}},
          [](WorldState&, Json&) {});
      samples->rewind();
      const std::string words =
          sim::recognizeSpeech(*samples, sim::speechModelUnder(directory), &cancellation);
      if (!words.empty()) {
        static_cast<SimModule&>(*module).add(sim::presentTranscript(words, true));
      }
    }
    if (!anySample) return std::nullopt;
    return static_cast<double>(file.length()) / file.sampleRate();
  }

  void finalizeAndFinish(double, const CancellationToken& cancellation) override {
    cancellation.throwIfCancelled();
    finishAll();
  }

  void cancelAndFinishNow() override { finishAll(); }

 private:
  void finishAll() {
    for (const auto& module : modules_) static_cast<SimModule&>(*module).finish();
  }

  std::vector<std::shared_ptr<SpeechModule>> modules_;
};

class SimInstallation final : public AssetInstallationRequest {
 public:
  explicit SimInstallation(std::string bcp47) : bcp47_(std::move(bcp47)) {}

  double fractionCompleted() const override { return progress_.load(); }

  void downloadAndInstall(const CancellationToken& cancellation) override {
    const sim::ModelDownload download = World::shared().perform(
        {"downloadAndInstall", Json{{"locale", bcp47_}}}, [](WorldState& s, Json&) {
          return sim::ModelDownload{s.speech.downloadBytesPerSecond, s.speech.downloadError};
        });
    sim::installSpeechModel(bcp47_, download, progress_, cancellation);
  }

 private:
  const std::string bcp47_;
  std::atomic<double> progress_{0};
};

std::optional<Locale> transcriberLocale(SpeechModule::Kind kind, const Locale& locale) {
  requireAnalyzerSystem("supportedLocale(equivalentTo:)");
  return World::shared().perform(
      {"supportedLocale", Json{{"module", kindName(kind)}, {"locale", locale.identifier}}},
      [&](WorldState&, Json& args) -> std::optional<Locale> {
        const bool supported = isUsEnglish(locale, true);
        args["answer"] = supported ? Json("en_US") : Json(nullptr);
        if (!supported) return std::nullopt;
        return Locale{"en_US"};
      });
}

}  // namespace

SpeechAuthorizationStatus speechAuthorizationStatus() {
  return World::shared().perform(
      {"speechAuthorizationStatus", Json::object(), {}, {}, false},
      [](WorldState& s, Json&) { return statusOf(s.permissions.speechRecognition); });
}

void requestSpeechAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) {
  globalQueue(QualityOfService::userInitiated).async([handler = std::move(handler)] {
    const std::optional<SpeechAuthorizationStatus> answer = World::shared().perform(
        {"requestSpeechAuthorization"},
        [](WorldState& s, Json& args) -> std::optional<SpeechAuthorizationStatus> {
          sim::Authorization& permission = s.permissions.speechRecognition;
          const bool prompted = permission == sim::Authorization::notDetermined;
          args["prompted"] = prompted;
          if (prompted) {
            if (s.speech.authorizationPrompt == sim::SpeechPromptAnswer::ignore) {
              args["answer"] = nullptr;
              return std::nullopt;  // the prompt stays up unanswered
            }
            permission = s.speech.authorizationPrompt == sim::SpeechPromptAnswer::grant
                             ? sim::Authorization::authorized
                             : sim::Authorization::denied;
          }
          args["answer"] = authorizationName(statusOf(permission));
          return statusOf(permission);
        });
    if (answer) handler(*answer);
  });
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::create(const Locale& locale) {
  const bool supported = World::shared().perform(
      {"speechRecognizer", Json{{"locale", locale.identifier}}}, [&](WorldState&, Json& args) {
        const bool created = isUsEnglish(locale, false);
        args["created"] = created;
        return created;
      });
  if (!supported) return nullptr;
  return std::make_unique<SimRecognizer>();
}

std::shared_ptr<SpeechModule> SpeechModule::speechTranscriber(const Locale& locale) {
  requireAnalyzerSystem("SpeechTranscriber");
  return std::make_shared<SimModule>(Kind::speechTranscriber, locale);
}

std::shared_ptr<SpeechModule> SpeechModule::dictationTranscriber(const Locale& locale) {
  requireAnalyzerSystem("DictationTranscriber");
  return std::make_shared<SimModule>(Kind::dictationTranscriber, locale);
}

bool speechTranscriberIsAvailable() {
  requireAnalyzerSystem("SpeechTranscriber.isAvailable");
  return World::shared().perform(
      {"speechTranscriberIsAvailable", Json::object(), {}, {}, false},
      [](WorldState& s, Json&) { return s.speech.speechTranscriberAvailable; });
}

std::optional<Locale> speechTranscriberSupportedLocale(const Locale& locale) {
  return transcriberLocale(SpeechModule::Kind::speechTranscriber, locale);
}

std::optional<Locale> dictationTranscriberSupportedLocale(const Locale& locale) {
  return transcriberLocale(SpeechModule::Kind::dictationTranscriber, locale);
}

std::unique_ptr<SpeechAnalyzer> SpeechAnalyzer::create(
    std::vector<std::shared_ptr<SpeechModule>> modules) {
  requireAnalyzerSystem("SpeechAnalyzer");
  return std::make_unique<SimAnalyzer>(std::move(modules));
}

AssetStatus assetStatus(const std::vector<std::shared_ptr<SpeechModule>>& modules) {
  requireAnalyzerSystem("AssetInventory.status(forModules:)");
  Json locales = Json::array();
  for (const auto& module : modules) locales.push_back(module->locale().identifier);
  std::optional<PlatformError> refusal;
  const AssetStatus answer = World::shared().perform(
      {"assetStatus", Json{{"locales", locales}}}, [&](WorldState&, Json& args) {
        AssetStatus status = AssetStatus::installed;
        for (const auto& module : modules) {
          if (!isUsEnglish(module->locale(), true)) {
            status = AssetStatus::unsupported;
            break;
          }
          try {
            if (!sim::installedSpeechModel(module->locale().bcp47Identifier())) {
              status = AssetStatus::supported;
            }
          } catch (const PlatformError& error) {
            args["error"] = error.localizedDescription();
            refusal = error;
            return status;
          }
        }
        static const char* const names[] = {"unsupported", "supported", "downloading", "installed"};
        args["status"] = names[static_cast<int>(status)];
        return status;
      });
  if (refusal) throw *refusal;
  return answer;
}

std::unique_ptr<AssetInstallationRequest> assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechModule>>& modules) {
  requireAnalyzerSystem("AssetInventory.assetInstallationRequest(supporting:)");
  Json locales = Json::array();
  for (const auto& module : modules) locales.push_back(module->locale().identifier);
  std::optional<std::string> missing;
  const std::optional<PlatformError> refusal = World::shared().perform(
      {"assetInstallationRequest", Json{{"locales", locales}}},
      [&](WorldState&, Json& args) -> std::optional<PlatformError> {
        for (const auto& module : modules) {
          if (!isUsEnglish(module->locale(), true)) {
            args["request"] = false;
            return PlatformError(
                kSpeechErrorDomain,
                static_cast<std::int64_t>(SpeechErrorCode::cannotAllocateUnsupportedLocale),
                "The locale " + module->locale().identifier + " is not supported.");
          }
          const std::string bcp47 = module->locale().bcp47Identifier();
          try {
            if (!sim::installedSpeechModel(bcp47)) missing = bcp47;
          } catch (const PlatformError& error) {
            args["request"] = false;
            args["error"] = error.localizedDescription();
            return error;
          }
        }
        args["request"] = missing.has_value();
        return std::nullopt;
      });
  if (refusal) throw *refusal;
  if (!missing) return nullptr;
  return std::make_unique<SimInstallation>(*missing);
}

}  // namespace platform

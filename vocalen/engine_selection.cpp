#include "vocalen/engine_selection.h"

namespace vocalen {

namespace {

constexpr platform::OperatingSystemVersion kAnalyzerSystem{26, 0, 0};
constexpr platform::OperatingSystemVersion kBcp47System{13, 0, 0};

}  // namespace

const char* rawValue(RecognitionApi api) {
  switch (api) {
    case RecognitionApi::speechTranscriber:
      return "speechTranscriber";
    case RecognitionApi::dictationTranscriber:
      return "dictationTranscriber";
    case RecognitionApi::sfSpeech:
      break;
  }
  return "sfSpeech";
}

platform::Locale requestedLocale(const std::string& argument) {
  if (argument == "auto") return platform::currentLocale();
  return platform::Locale{argument};
}

std::string bcp47(const platform::Locale& locale) {
  if (platform::isOperatingSystemAtLeast(kBcp47System)) return locale.bcp47Identifier();
  std::string text = locale.identifier;
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

std::optional<Selection> selectApi(const platform::Locale& locale) {
  if (platform::isOperatingSystemAtLeast(kAnalyzerSystem)) {
    if (platform::speechTranscriberIsAvailable()) {
      if (auto supported = platform::speechTranscriberSupportedLocale(locale)) {
        return Selection{RecognitionApi::speechTranscriber, *supported};
      }
    }
    if (auto supported = platform::dictationTranscriberSupportedLocale(locale)) {
      return Selection{RecognitionApi::dictationTranscriber, *supported};
    }
  }
  if (auto recognizer = platform::SpeechRecognizer::create(locale)) {
    return Selection{RecognitionApi::sfSpeech, recognizer->locale()};
  }
  return std::nullopt;
}

std::shared_ptr<platform::SpeechModule> analyzerModule(const Selection& selection) {
  if (selection.api == RecognitionApi::speechTranscriber) {
    return platform::SpeechModule::speechTranscriber(selection.locale);
  }
  return platform::SpeechModule::dictationTranscriber(selection.locale);
}

const char* authorizationName(int status) {
  switch (status) {
    case 1:
      return "denied";
    case 2:
      return "restricted";
    case 3:
      return "authorized";
    default:
      return "notDetermined";
  }
}

}  // namespace vocalen

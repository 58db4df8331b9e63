#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/speech.h"

// Which speech engine and which locale serve a request: the speech transcriber or the dictation
// transcriber of the speech analyzer on 26.0 and later, else the classic recognizer.
//
// Thread-safety: functions may be called from any thread; the engine is chosen afresh each time.

namespace vocalen {

enum class RecognitionApi { speechTranscriber, dictationTranscriber, sfSpeech };

// "speechTranscriber", "dictationTranscriber", "sfSpeech".
const char* rawValue(RecognitionApi api);

struct Selection {
  RecognitionApi api = RecognitionApi::sfSpeech;
  platform::Locale locale;  // the engine's own locale for the request
};

// "auto" (exactly) is the user's current locale; any other text names a locale.
platform::Locale requestedLocale(const std::string& argument);

// The locale's identifier in BCP 47 form; before 13.0 the plain identifier with "-" for "_".
std::string bcp47(const platform::Locale& locale);

// The engine for the locale, or none when no engine supports it.
std::optional<Selection> selectApi(const platform::Locale& locale);

// A new transcriber module for a selection of one of the analyzer's engines.
std::shared_ptr<platform::SpeechModule> analyzerModule(const Selection& selection);

// "notDetermined", "denied", "restricted" or "authorized"; unknown values are "notDetermined".
const char* authorizationName(int status);

}  // namespace vocalen

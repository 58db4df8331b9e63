#include "vocalen/status.h"

#include "platform/platform_error.h"
#include "platform/semaphore.h"
#include "vocalen/engine_selection.h"

namespace vocalen {

common::Json statusLine(const std::string& localeArgument) {
  const platform::Locale requested = requestedLocale(localeArgument);
  const std::optional<Selection> selection = selectApi(requested);
  std::string authorization =
      authorizationName(static_cast<int>(platform::speechAuthorizationStatus()));
  bool assetsInstalled = false;
  if (selection && selection->api == RecognitionApi::sfSpeech) {
    auto recognizer = platform::SpeechRecognizer::create(selection->locale);
    assetsInstalled = recognizer && recognizer->supportsOnDeviceRecognition();
  } else if (selection) {
    authorization = "notRequired";
    // A store that cannot be used holds no model that counts.
    try {
      assetsInstalled =
          platform::assetStatus({analyzerModule(*selection)}) == platform::AssetStatus::installed;
    } catch (const platform::PlatformError&) {
    }
  }
  const bool refused = authorization == "denied" || authorization == "restricted";
  std::string locale;
  if (selection) {
    locale = bcp47(selection->locale);
  } else {
    locale = localeArgument == "auto" ? bcp47(requested) : localeArgument;
  }
  return common::Json{
      {"type", "status"},
      {"api", selection ? common::Json(rawValue(selection->api)) : common::Json(nullptr)},
      {"assetsInstalled", assetsInstalled},
      {"authorization", authorization},
      {"available", selection.has_value() && !refused},
      {"locale", locale},
      {"localeSupported", selection.has_value()},
      {"os", platform::operatingSystemVersionString()}};
}

void requestAuthorization() {
  // Shared with the handler, which may run after a time-out ended the wait's owner.
  auto answered = std::make_shared<platform::Semaphore>(0);
  platform::requestSpeechAuthorization(
      [answered](platform::SpeechAuthorizationStatus) { answered->signal(); });
  answered->wait();
}

}  // namespace vocalen

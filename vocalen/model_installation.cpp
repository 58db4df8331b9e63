#include "vocalen/model_installation.h"

#include <algorithm>
#include <memory>

#include "platform/queue.h"
#include "platform/speech.h"
#include "platform/timer_source.h"
#include "vocalen/engine_selection.h"
#include "vocalen/helper_error.h"
#include "vocalen/output.h"

namespace vocalen {

void installAssets(const std::string& localeArgument,
                   const platform::CancellationToken& cancellation) {
  const std::optional<Selection> selection = selectApi(requestedLocale(localeArgument));
  if (!selection) {
    throw HelperError{"localeUnsupported",
                      "On-device speech recognition does not support " + localeArgument + "."};
  }
  if (!platform::isOperatingSystemAtLeast({26, 0, 0}) ||
      selection->api == RecognitionApi::sfSpeech) {
    throw HelperError{"unavailable",
                      "This macOS version cannot download speech models on request. Add the "
                      "language under System Settings > Keyboard > Dictation."};
  }
  std::shared_ptr<platform::AssetInstallationRequest> request =
      platform::assetInstallationRequest({analyzerModule(*selection)});
  if (!request) return;

  // The tick holds the request itself: one already running when the timer is cancelled may
  // still read it.
  platform::TimerSource progress(
      platform::globalQueue(platform::QualityOfService::utility), [request] {
        const double fraction = std::min(std::max(request->fractionCompleted(), 0.0), 1.0);
        Output::emit(common::Json{{"type", "progress"}, {"fraction", fraction}});
      });
  progress.schedule(0.2, 0.2, 0);
  progress.resume();
  // The timer's destructor cancels it on every way out.
  request->downloadAndInstall(cancellation);
}

}  // namespace vocalen

#pragma once

#include <string>

#include "platform/cancellation.h"

// On-demand installation of the speech model of a locale, with a "progress" line every 200 ms.
//
// Thread-safety: run on the work task; the progress ticks run on the utility queue.

namespace vocalen {

// Returns once the model is installed (at once when there is nothing to install). Throws
// HelperError "localeUnsupported" or "unavailable", or the platform's own error (PlatformError,
// CancellationError) unchanged.
void installAssets(const std::string& localeArgument,
                   const platform::CancellationToken& cancellation);

}  // namespace vocalen

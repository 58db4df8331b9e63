#include "drevon/history/history_admission_time.h"

#include "drevon/history/history_input_identity.h"
#include "platform/clock.h"

namespace drevon {

bool HistoryAdmissionTime::valid() const {
  return platform::uptimeNanoseconds() < deadline &&
         HistoryInputIdentity::freshSample(platform::wallClockNow() - capturedAt);
}

}  // namespace drevon

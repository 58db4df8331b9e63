#include "tamsel/capture/timestamp.h"

#include "common/iso8601.h"
#include "platform/clock.h"

namespace tamsel {

std::string pictavTimestamp() {
  return common::iso8601WithFractionalSeconds(platform::wallClockNow());
}

}  // namespace tamsel

#pragma once

#include <cstdint>
#include <mutex>

#include "platform/window_server.h"

// The screen-update freeze of one background activation: begin() disables the window server's
// updates once, finish() re-enables them once. A re-enable the server refuses leaves the lease
// held, to be finished again; a finished lease never begins again.
//
// Thread-safety: any thread; its lock is a leaf. Not copyable.

namespace drevon {

class ActivationUpdateLease {
 public:
  ActivationUpdateLease(std::int32_t connection, platform::SLSUpdateFunction disable,
                        platform::SLSUpdateFunction reenable)
      : connection_(connection), disable_(disable), reenable_(reenable) {}
  ActivationUpdateLease(const ActivationUpdateLease&) = delete;
  ActivationUpdateLease& operator=(const ActivationUpdateLease&) = delete;

  // True when the updates are (now) disabled by this lease; false once ended, or when the
  // connection is not valid or the server refuses (the lease then ends).
  bool begin();
  // True when nothing is left held; false, changing nothing, when the server refused to
  // re-enable.
  bool finish();
  bool isHeld() const;

 private:
  const std::int32_t connection_;
  const platform::SLSUpdateFunction disable_;
  const platform::SLSUpdateFunction reenable_;
  mutable std::mutex lock_;
  bool held_ = false;
  bool ended_ = false;
};

}  // namespace drevon

#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "common/png.h"
#include "tamsel/capture/pictav_failure.h"
#include "tamsel/capture/window_frame_stream.h"
#include "tamsel/capture/window_list.h"

// One image of a selected window: the first complete frame of a window frame stream, converted,
// or the stream's failure, a conversion failure or a time-out after captureTimeoutSeconds,
// whichever comes first. Exactly one outcome reaches the completion.
//
// Thread-safety: start() once, on the caller's queue. The completion runs on the stream's queue
// or on a global queue (time-out), never inside start(); the caller hops to its own queue. The
// owner keeps the object alive until the completion ran. Made with create(). Not copyable.

namespace tamsel {

class OneFrameWindowCapture : public std::enable_shared_from_this<OneFrameWindowCapture> {
 public:
  using Completion = std::function<void(PictavResult<common::RgbaImage>)>;

  static std::shared_ptr<OneFrameWindowCapture> create(SelectedWindow selectedWindow,
                                                       Completion completion);
  OneFrameWindowCapture(const OneFrameWindowCapture&) = delete;
  OneFrameWindowCapture& operator=(const OneFrameWindowCapture&) = delete;

  void start();

 private:
  OneFrameWindowCapture(SelectedWindow selectedWindow, Completion completion);
  void finish(PictavResult<common::RgbaImage> outcome);

  const SelectedWindow selectedWindow_;
  const Completion completion_;
  std::mutex completionLock_;  // guards stream_ and completed_
  std::shared_ptr<WindowFrameStream> stream_;
  bool completed_ = false;
};

}  // namespace tamsel

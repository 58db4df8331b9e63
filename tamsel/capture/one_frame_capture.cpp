#include "tamsel/capture/one_frame_capture.h"

#include <new>

#include "platform/queue.h"
#include "platform/screen_capture.h"
#include "tamsel/capture/backing_scale.h"

namespace tamsel {

std::shared_ptr<OneFrameWindowCapture> OneFrameWindowCapture::create(SelectedWindow selectedWindow,
                                                                     Completion completion) {
  return std::shared_ptr<OneFrameWindowCapture>(
      new OneFrameWindowCapture(std::move(selectedWindow), std::move(completion)));
}

OneFrameWindowCapture::OneFrameWindowCapture(SelectedWindow selectedWindow, Completion completion)
    : selectedWindow_(std::move(selectedWindow)), completion_(std::move(completion)) {}

void OneFrameWindowCapture::start() {
  WindowFrameStream::Options options;
  options.windowID = selectedWindow_.windowID;
  options.scaleFactor = backingScale(selectedWindow_.bounds);
  std::weak_ptr<OneFrameWindowCapture> weak = weak_from_this();
  auto stream = WindowFrameStream::create(
      options,
      [weak](const platform::capture::SampleBuffer& sample) {
        auto self = weak.lock();
        if (!self || !sample.imageBuffer) return;  // no pixels yet: keep waiting
        std::optional<common::RgbaImage> image;
        try {
          image = platform::capture::imageFromPixelBuffer(*sample.imageBuffer);
        } catch (const std::bad_alloc&) {
          self->finish(PictavFailure("frame_conversion_failed",
                                     "Could not convert the captured frame: out of memory."));
          return;
        }
        if (image) {
          self->finish(std::move(*image));
        } else {
          self->finish(
              PictavFailure("frame_conversion_failed", "Could not convert the captured frame."));
        }
      },
      [weak](const PictavFailure& failure) {
        if (auto self = weak.lock()) self->finish(failure);
      });
  {
    std::lock_guard lock(completionLock_);
    stream_ = stream;
  }
  stream->start();
  platform::globalQueue().after(captureTimeoutSeconds, [weak] {
    if (auto self = weak.lock()) {
      self->finish(PictavFailure("capture_timed_out", "Timed out while capturing the window."));
    }
  });
}

void OneFrameWindowCapture::finish(PictavResult<common::RgbaImage> outcome) {
  std::shared_ptr<WindowFrameStream> stream;
  {
    std::lock_guard lock(completionLock_);
    if (completed_) return;
    completed_ = true;
    stream = std::move(stream_);
  }
  if (stream) stream->stop();
  completion_(std::move(outcome));
}

}  // namespace tamsel

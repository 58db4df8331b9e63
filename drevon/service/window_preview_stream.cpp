#include "drevon/service/window_preview_stream.h"

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "drevon/core/session.h"
#include "drevon/service/window_binding.h"
#include "drevon/service/window_capture.h"
#include "platform/permissions.h"

namespace drevon {
namespace {

namespace capture = platform::capture;

constexpr double kLongSidePixels = 640;

// Only a complete frame: the first attachment's status is 0.
bool isComplete(const capture::SampleBuffer& sample) {
  if (!sample.valid || !sample.imageBuffer || !sample.attachments || sample.attachments->empty()) {
    return false;
  }
  const platform::PropertyValue& first = sample.attachments->front();
  if (!first.is_object()) return false;
  const auto status = first.find(capture::kFrameInfoStatus);
  return status != first.end() && status->is_number() &&
         status->get<double>() == static_cast<double>(capture::FrameStatus::complete);
}

// The session's window re-proved, or nothing when the binding no longer holds (which may cancel
// the session).
std::optional<Window> reproved(Session& session) {
  try {
    return window(session);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

WindowPreviewStream::WindowPreviewStream(std::shared_ptr<Session> session, Deliver deliver)
    : session_(std::move(session)),
      deliver_(std::move(deliver)),
      sampleQueue_(std::make_shared<platform::Queue>("com.kiv.drevon.preview")) {}

WindowPreviewStream::~WindowPreviewStream() {
  // The queue ends on another thread, so that whoever lets go last (perhaps inside one of its
  // blocks) never waits for its blocks to run. Without memory to hand it over it ends here, as a
  // destructor must not throw.
  try {
    platform::globalQueue().async([queue = sampleQueue_] {});
  } catch (...) {
  }
}

capture::StreamConfiguration WindowPreviewStream::configuration(const Rect& points) {
  const PixelSize size = captureSize(points, kLongSidePixels, 1.0);
  capture::StreamConfiguration c;
  c.width = size.width;
  c.height = size.height;
  c.minimumFrameIntervalValue = 1;
  c.minimumFrameIntervalTimescale = 5;
  c.queueDepth = 3;
  c.showsCursor = false;
  c.capturesAudio = false;
  return c;
}

void WindowPreviewStream::start() {
  if (!platform::screenCaptureAccessPreflight()) return;
  // The set-up holds the object until it ends, as a task holds what it works on.
  capture::getShareableContent(
      true, false,
      [self = shared_from_this()](std::optional<capture::ShareableContent> content,
                                  std::optional<capture::CaptureError> /*error*/) {
        self->contentArrived(content);
      });
}

void WindowPreviewStream::contentArrived(const std::optional<capture::ShareableContent>& content) {
  if (!content || session_->isCancelled()) {
    stop();
    return;
  }
  const std::optional<Window> bound = reproved(*session_);
  if (!bound) {
    stop();
    return;
  }
  const Target& target = session_->target();
  if (!targetWindow(*content, target.window, target.pid)) return;  // idle until stopped
  auto stream = std::make_shared<capture::Stream>(
      capture::ContentFilter{target.window}, configuration(bound->rect),
      std::weak_ptr<capture::StreamDelegate>(shared_from_this()));
  if (stream->addStreamOutput(std::weak_ptr<capture::StreamOutput>(shared_from_this()),
                              capture::StreamOutputType::screen, *sampleQueue_)) {
    stop();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (ended_) return;  // stopped during the set-up: the stream is dropped unstarted
    stream_ = stream;
  }
  stream->startCapture(
      [self = shared_from_this(), stream](std::optional<capture::CaptureError> error) {
        if (error) {
          self->stop();
          return;
        }
        self->started(stream);
      });
}

void WindowPreviewStream::started(const std::shared_ptr<capture::Stream>& stream) {
  // A stop that came while the start was in flight could not stop what had not started yet.
  if (ended()) stream->stopCapture([stream](std::optional<capture::CaptureError>) {});
}

bool WindowPreviewStream::ended() {
  std::lock_guard<std::mutex> lock(stateLock_);
  return ended_;
}

void WindowPreviewStream::stop() noexcept {
  std::shared_ptr<capture::Stream> stream;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    ended_ = true;
    stream = std::move(stream_);
  }
  if (!stream) return;
  auto stopCapture = [stream] {
    stream->stopCapture([stream](std::optional<capture::CaptureError>) {});
  };
  // Ending is teardown: without memory to hand the stop to another thread it is asked for here,
  // and without memory for that either the stream is only ended for this preview, which takes no
  // frame from it from now on.
  try {
    platform::globalQueue().async(stopCapture);
  } catch (...) {
    try {
      stopCapture();
    } catch (...) {
    }
  }
}

void WindowPreviewStream::streamDidStopWithError(const capture::CaptureError& /*error*/) { stop(); }

void WindowPreviewStream::streamDidOutputSampleBuffer(const capture::SampleBuffer& sample,
                                                      capture::StreamOutputType type) {
  if (type != capture::StreamOutputType::screen || ended() || session_->isCancelled()) return;
  if (!isComplete(sample)) return;
  if (!reproved(*session_)) {
    stop();
    return;
  }
  try {
    std::optional<common::RgbaImage> image = capture::imageFromPixelBuffer(*sample.imageBuffer);
    if (!image) return;
    platform::mainQueue().async(
        [weak = weak_from_this(),
         frame = std::make_shared<const common::RgbaImage>(std::move(*image))] {
          auto self = weak.lock();
          if (!self || self->ended() || self->session_->isCancelled()) return;
          self->deliver_(frame);
        });
  } catch (const std::bad_alloc&) {
    stop();  // no memory for the picture: it ends as on any other failure
  }
}

}  // namespace drevon

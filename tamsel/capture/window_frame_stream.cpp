#include "tamsel/capture/window_frame_stream.h"

#include <algorithm>
#include <cmath>

#include "platform/permissions.h"
#include "platform/window_list.h"
#include "tamsel/capture/window_list.h"

namespace tamsel {

namespace {

namespace capture = platform::capture;
namespace keys = platform::windowlist;

constexpr double kWatchdogSeconds = 6.0;
constexpr double kMonitorIntervalSeconds = 1.0;

bool isComplete(const capture::SampleBuffer& sample, capture::StreamOutputType type) {
  if (type != capture::StreamOutputType::screen || !sample.valid || !sample.dataReady) return false;
  if (!sample.attachments || sample.attachments->empty()) return false;
  const platform::PropertyValue& first = sample.attachments->front();
  if (!first.is_object()) return false;
  auto status = first.find(capture::kFrameInfoStatus);
  if (status == first.end() || !status->is_number()) return false;
  const std::int64_t value = status->is_number_float()
                                 ? static_cast<std::int64_t>(status->get<double>())
                                 : status->get<std::int64_t>();
  return value == static_cast<std::int64_t>(capture::FrameStatus::complete) &&
         sample.imageBuffer.has_value();
}

}  // namespace

std::shared_ptr<WindowFrameStream> WindowFrameStream::create(Options options, FrameHandler onFrame,
                                                             FailureHandler onFailure) {
  return std::shared_ptr<WindowFrameStream>(
      new WindowFrameStream(options, std::move(onFrame), std::move(onFailure)));
}

WindowFrameStream::WindowFrameStream(Options options, FrameHandler onFrame,
                                     FailureHandler onFailure)
    : options_(options),
      onFrame_(std::move(onFrame)),
      onFailure_(std::move(onFailure)),
      queue_(std::make_shared<platform::Queue>("dev.kiv.window-frame-stream")) {}

WindowFrameStream::~WindowFrameStream() {
  timer_.reset();
  stream_.reset();
  // The queue ends on another thread, so that whoever lets go last (perhaps inside one of its
  // blocks) never waits for its blocks to run. Without memory to hand it over it ends here, as a
  // destructor must not throw.
  try {
    platform::globalQueue().async([queue = queue_] {});
  } catch (...) {
  }
}

void WindowFrameStream::hop(std::function<void(WindowFrameStream&)> block) {
  queue_->async([weak = weak_from_this(), block = std::move(block)] {
    if (auto self = weak.lock()) block(*self);
  });
}

void WindowFrameStream::start() {
  hop([](WindowFrameStream& self) { self.startOnQueue(); });
}

void WindowFrameStream::stop() {
  // Held strongly: a stop asked for by an owner that lets go at once still reaches the platform.
  queue_->async([self = shared_from_this()] { self->stopOnQueue(); });
}

void WindowFrameStream::startOnQueue() {
  if (stopped_) return;
  if (!platform::screenCaptureAccessPreflight()) {
    fail("screen_recording_required",
         "Screen Recording is required for the preview. Enable it in Kiv\u2019s permission "
         "setup.");
    return;
  }
  queue_->after(kWatchdogSeconds, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->stopped_ || self->receivedFrame_) return;
    self->fail("capture_timed_out", "The selected window did not deliver a frame.");
  });
  capture::getShareableContent(
      true, false,
      [weak = weak_from_this()](std::optional<capture::ShareableContent> content,
                                std::optional<capture::CaptureError> error) {
        auto self = weak.lock();
        if (!self) return;
        self->hop([content = std::move(content), error = std::move(error)](
                      WindowFrameStream& stream) { stream.contentArrived(content, error); });
      });
}

void WindowFrameStream::contentArrived(const std::optional<capture::ShareableContent>& content,
                                       const std::optional<capture::CaptureError>& error) {
  if (stopped_) return;
  const capture::ShareableWindow* found = nullptr;
  if (content) {
    for (const capture::ShareableWindow& window : content->windows) {
      if (window.windowID != options_.windowID) continue;
      if (options_.ownerPID && (!window.owningApplication ||
                                window.owningApplication->processID != *options_.ownerPID)) {
        continue;
      }
      found = &window;
      break;
    }
  }
  if (!found) {
    fail("target_unavailable",
         error ? error->localizedDescription : "The selected window is no longer available.");
    return;
  }
  if (found->frame.width < 2 || found->frame.height < 2) {
    fail("invalid_window_dimensions", "The selected window has no capturable area.");
    return;
  }
  sourceSize_ = platform::DisplayRect{0, 0, found->frame.width, found->frame.height};
  stream_ = std::make_unique<capture::Stream>(
      capture::ContentFilter{options_.windowID},
      configuration(sourceSize_.width, sourceSize_.height, options_),
      std::weak_ptr<capture::StreamDelegate>(shared_from_this()));
  if (auto failed =
          stream_->addStreamOutput(std::weak_ptr<capture::StreamOutput>(shared_from_this()),
                                   capture::StreamOutputType::screen, *queue_)) {
    fail("capture_setup_failed", failed->localizedDescription);
    return;
  }
  stream_->startCapture([weak = weak_from_this()](std::optional<capture::CaptureError> failed) {
    auto self = weak.lock();
    if (!self || !failed) return;
    self->hop([message = failed->localizedDescription](WindowFrameStream& stream) {
      stream.fail("capture_start_failed", message);
    });
  });
  if (options_.monitorsWindow) startWindowMonitor();
}

capture::StreamConfiguration WindowFrameStream::configuration(double width, double height,
                                                              const Options& options) {
  const double scale = std::min(
      options.scaleFactor, static_cast<double>(options.maximumDimension) / std::max(width, height));
  capture::StreamConfiguration c;
  c.width = std::max<std::int64_t>(2, std::llround(width * scale));
  c.height = std::max<std::int64_t>(2, std::llround(height * scale));
  c.minimumFrameIntervalValue = 1;
  c.minimumFrameIntervalTimescale = static_cast<std::int32_t>(options.framesPerSecond);
  c.pixelFormat = capture::kPixelFormatBGRA;
  c.queueDepth = options.monitorsWindow ? 2 : 1;
  c.scalesToFit = true;
  c.showsCursor = false;
  c.colorSpaceName = capture::kColorSpaceSRGB;
  return c;
}

void WindowFrameStream::streamDidOutputSampleBuffer(const capture::SampleBuffer& sample,
                                                    capture::StreamOutputType type) {
  if (stopped_ || !isComplete(sample, type)) return;
  receivedFrame_ = true;
  onFrame_(sample);
}

void WindowFrameStream::streamDidStopWithError(const capture::CaptureError& error) {
  hop([message = error.localizedDescription](WindowFrameStream& stream) {
    stream.fail("capture_stopped", message);
  });
}

void WindowFrameStream::startWindowMonitor() {
  timer_ = std::make_unique<platform::TimerSource>(*queue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->tick();
  });
  timer_->schedule(kMonitorIntervalSeconds, kMonitorIntervalSeconds, 0);
  timer_->resume();
}

void WindowFrameStream::tick() {
  if (stopped_) return;
  const auto list = platform::copyWindowInfo(keys::kIncludingWindow, options_.windowID);
  std::optional<platform::DisplayRect> bounds;
  if (list && !list->empty()) {
    const platform::PropertyValue& info = list->front();
    const std::optional<std::int32_t> pid = int32At(info, keys::kOwnerPid);
    auto boundsValue = info.is_object() ? info.find(keys::kBounds) : info.end();
    if (pid && (!options_.ownerPID || *pid == *options_.ownerPID) && boundsValue != info.end()) {
      bounds = platform::rectFromDictionary(*boundsValue);
    }
  }
  if (!bounds || bounds->width < 2 || bounds->height < 2) {
    fail("target_unavailable", "The selected window was closed. Waiting for the next target.");
    return;
  }
  if (bounds->width != sourceSize_.width || bounds->height != sourceSize_.height) {
    sourceSize_.width = bounds->width;
    sourceSize_.height = bounds->height;
    updateConfiguration();
  }
}

void WindowFrameStream::updateConfiguration() {
  if (!stream_) return;
  stream_->updateConfiguration(
      configuration(sourceSize_.width, sourceSize_.height, options_),
      [weak = weak_from_this()](std::optional<capture::CaptureError> failed) {
        auto self = weak.lock();
        if (!self || !failed) return;
        self->hop([message = failed->localizedDescription](WindowFrameStream& stream) {
          stream.fail("capture_configuration_failed", message);
        });
      });
}

void WindowFrameStream::stopOnQueue() {
  if (stopped_) return;
  stopped_ = true;
  if (timer_) timer_->cancel();
  timer_.reset();
  std::unique_ptr<capture::Stream> stream = std::move(stream_);
  if (stream) stream->stopCapture([](std::optional<capture::CaptureError>) {});
}

void WindowFrameStream::fail(std::string code, std::string message) {
  if (stopped_) return;
  stopOnQueue();
  onFailure_(PictavFailure(std::move(code), std::move(message)));
}

}  // namespace tamsel

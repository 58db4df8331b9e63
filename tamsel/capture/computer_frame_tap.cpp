#include "tamsel/capture/computer_frame_tap.h"

#include <new>
#include <utility>
#include <variant>

#include "tamsel/capture/process_frame.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

namespace {

constexpr std::int64_t kMaximumDimension = 960;
constexpr std::int64_t kFramesPerSecond = 15;
constexpr double kCompressionFactor = 0.7;

}  // namespace

std::shared_ptr<ComputerFrameTap> ComputerFrameTap::create(NDJSONEmitter& emitter,
                                                           std::uint32_t windowID,
                                                           std::optional<std::int32_t> ownerPID,
                                                           std::string socketPath) {
  return std::shared_ptr<ComputerFrameTap>(
      new ComputerFrameTap(emitter, windowID, ownerPID, std::move(socketPath)));
}

ComputerFrameTap::ComputerFrameTap(NDJSONEmitter& emitter, std::uint32_t windowID,
                                   std::optional<std::int32_t> ownerPID, std::string socketPath)
    : emitter_(emitter),
      windowID_(windowID),
      ownerPID_(ownerPID),
      socketPath_(std::move(socketPath)),
      queue_("dev.kiv.computer-frame-tap") {}

void ComputerFrameTap::start() {
  queue_.async([self = shared_from_this()] { self->startOnQueue(); });
}

void ComputerFrameTap::startOnQueue() {
  PictavResult<int> connected = connectFrameSocket(socketPath_);
  if (const auto* failure = std::get_if<PictavFailure>(&connected)) {
    emitter_.end(kExitFailed, NDJSONEmitter::errorEvent(*failure, pictavTimestamp()));
  }
  socket_ = std::make_unique<FrameSocket>(std::get<int>(connected));
  emitter_.emitReady();

  WindowFrameStream::Options options;
  options.windowID = windowID_;
  options.ownerPID = ownerPID_;
  options.maximumDimension = kMaximumDimension;
  options.framesPerSecond = kFramesPerSecond;
  options.monitorsWindow = true;
  std::weak_ptr<ComputerFrameTap> weak = weak_from_this();
  stream_ = WindowFrameStream::create(
      options,
      [weak](const platform::capture::SampleBuffer& sample) {
        if (auto self = weak.lock()) self->receive(sample);
      },
      [weak](const PictavFailure& failure) {
        if (auto self = weak.lock()) self->fail(failure);
      });
  stream_->start();
}

void ComputerFrameTap::receive(const platform::capture::SampleBuffer& sample) {
  {
    std::lock_guard lock(stateLock_);
    if (stopped_ || encodeInFlight_) return;  // dropped: a slow host lowers the frame rate
    encodeInFlight_ = true;
  }
  try {
    queue_.async([self = shared_from_this(), sample] { self->encodeAndWrite(sample); });
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(stateLock_);
    encodeInFlight_ = false;  // dropped, as a frame that comes while one is encoded is
  }
}

void ComputerFrameTap::encodeAndWrite(const platform::capture::SampleBuffer& sample) {
  if (!stopped_) {
    const PictavResult<std::vector<std::uint8_t>> jpeg = encodeJPEG(sample);
    if (const auto* failure = std::get_if<PictavFailure>(&jpeg)) {
      fail(*failure);
    } else if (socket_->writeRecord(std::get<std::vector<std::uint8_t>>(jpeg)) ==
               FrameSocket::Outcome::failed) {
      fail(PictavFailure("socket_write_failed", "The host frame socket stopped accepting frames."));
    }
    // Interrupted: a failure is waiting on the queue and is the one reported.
  }
  std::lock_guard lock(stateLock_);
  encodeInFlight_ = false;
}

PictavResult<std::vector<std::uint8_t>> ComputerFrameTap::encodeJPEG(
    const platform::capture::SampleBuffer& sample) {
  const PictavFailure failed("frame_encode_failed", "Could not encode a captured frame as JPEG.");
  if (!sample.imageBuffer) return failed;
  try {
    const std::optional<common::RgbaImage> image =
        platform::capture::imageFromPixelBuffer(*sample.imageBuffer);
    if (!image) return failed;
    std::optional<std::vector<std::uint8_t>> jpeg = context_.encode(*image, kCompressionFactor);
    if (!jpeg) return failed;
    return std::move(*jpeg);
  } catch (const std::bad_alloc&) {
    return PictavFailure("frame_encode_failed",
                         "Could not encode a captured frame as JPEG: out of memory.");
  }
}

void ComputerFrameTap::fail(PictavFailure failure) {
  // A frame write waiting for a host that does not read gives way, so the failure gets the
  // queue.
  if (socket_) socket_->interrupt();
  queue_.async(
      [self = shared_from_this(), failure = std::move(failure)] { self->failOnQueue(failure); });
}

void ComputerFrameTap::failOnQueue(const PictavFailure& failure) {
  {
    std::lock_guard lock(stateLock_);
    if (stopped_) return;
    stopped_ = true;
  }
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  emitter_.end(kExitFailed, NDJSONEmitter::errorEvent(failure, pictavTimestamp()));
}

}  // namespace tamsel

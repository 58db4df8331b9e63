#include "platform/screen_capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

#include "platform/sim/runtime/clock_control.h"
#include "platform/sim/runtime/queue_impl.h"
#include "platform/sim/windows/window_pixels.h"
#include "platform/sim/world/world.h"
#include "platform/timer_source.h"

namespace platform::capture {

namespace {

using sim::Json;
using sim::ScriptedSample;
using sim::World;
using sim::WorldState;

constexpr const char* kDeclined = "The user declined TCCs for application, window, display capture";
constexpr const char* kNoWindow = "The stream could not find the window it was asked to capture";
constexpr const char* kNoMemory = "The capture ran out of memory for the window's pixels";

CaptureError noMemory() { return CaptureError{kNoMemory, true}; }

Json text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json configurationJson(const StreamConfiguration& c) {
  return Json{{"width", c.width},
              {"height", c.height},
              {"minimumFrameInterval",
               Json::array({c.minimumFrameIntervalValue, c.minimumFrameIntervalTimescale})},
              {"pixelFormat", c.pixelFormat},
              {"queueDepth", c.queueDepth},
              {"scalesToFit", c.scalesToFit},
              {"showsCursor", c.showsCursor},
              {"colorSpaceName", c.colorSpaceName},
              {"capturesAudio", c.capturesAudio}};
}

std::uint32_t pixels(std::int64_t n) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, 16384));
}

// The window's content at the configured size, or nothing when it is not in the world (closed
// windows deliver no frames). Throws std::bad_alloc when the pixels cannot be had, scripted or
// not.
std::optional<common::RgbaImage> draw(const WorldState& s, std::uint32_t windowID,
                                      const StreamConfiguration& c) {
  const sim::Window* window = s.window(windowID);
  if (!window || c.width < 1 || c.height < 1) return std::nullopt;
  if (s.screenCapture.outOfMemory == "capture") throw std::bad_alloc();
  return sim::windowPixels(*window, pixels(c.width), pixels(c.height));
}

// The same, shared by the samples of a stream; what the frames need when there was no memory for
// them.
struct Rendered {
  std::shared_ptr<const common::RgbaImage> image;
  bool outOfMemory = false;
};

Rendered render(const WorldState& s, std::uint32_t windowID, const StreamConfiguration& c) {
  try {
    std::optional<common::RgbaImage> image = draw(s, windowID, c);
    if (!image) return {};
    return {std::make_shared<const common::RgbaImage>(std::move(*image))};
  } catch (const std::bad_alloc&) {
    return {nullptr, true};
  }
}

Json statusAttachment(FrameStatus status) {
  return Json{{kFrameInfoStatus, static_cast<std::int64_t>(status)}};
}

SampleBuffer sampleOf(const ScriptedSample& script,
                      const std::shared_ptr<const common::RgbaImage>& image) {
  static const std::pair<const char*, FrameStatus> kStatuses[] = {
      {"idle", FrameStatus::idle},
      {"blank", FrameStatus::blank},
      {"suspended", FrameStatus::suspended},
      {"started", FrameStatus::started},
      {"stopped", FrameStatus::stopped}};
  SampleBuffer sample;
  sample.attachments = std::vector<PropertyValue>{statusAttachment(FrameStatus::complete)};
  sample.imageBuffer = PixelBuffer{image};
  for (const auto& [name, status] : kStatuses) {
    if (script.kind == name) {
      sample.attachments = std::vector<PropertyValue>{statusAttachment(status)};
      sample.imageBuffer.reset();  // only complete frames carry pixels
    }
  }
  if (script.kind == "invalid") sample.valid = false;
  if (script.kind == "notReady") sample.dataReady = false;
  if (script.kind == "noImage") sample.imageBuffer.reset();
  if (script.kind == "noAttachments") sample.attachments.reset();
  if (script.kind == "noStatus") sample.attachments = std::vector<PropertyValue>{Json::object()};
  if (script.kind == "unconvertible") sample.imageBuffer = PixelBuffer{nullptr};
  return sample;
}

// Seconds between steady frames: the minimum frame interval, or a 60 Hz display's refresh when
// the configuration asks for none.
double frameInterval(const StreamConfiguration& c) {
  if (c.minimumFrameIntervalValue > 0 && c.minimumFrameIntervalTimescale > 0) {
    return static_cast<double>(c.minimumFrameIntervalValue) / c.minimumFrameIntervalTimescale;
  }
  return 1.0 / 60;
}

Json sampleNames(const std::vector<ScriptedSample>& samples) {
  Json names = Json::array();
  for (const ScriptedSample& s : samples) names.push_back(s.stopError ? "stop" : s.kind);
  return names;
}

}  // namespace

void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                         ContentHandler handler) {
  globalQueue().async([excludingDesktopWindows, onScreenWindowsOnly, handler = std::move(handler)] {
    struct Answer {
      bool answers = true;
      std::optional<ShareableContent> content;
      std::optional<CaptureError> error;
    };
    const Answer answer = World::shared().perform(
        {"SCShareableContent.get", Json{{"excludingDesktopWindows", excludingDesktopWindows},
                                        {"onScreenWindowsOnly", onScreenWindowsOnly}}},
        [&](WorldState& s, Json& args) {
          Answer a;
          a.answers = s.screenCapture.contentAnswers;
          if (!a.answers) {
            args["answered"] = false;
            return a;
          }
          std::optional<std::string> error = s.screenCapture.contentError;
          if (s.permissions.screenRecording != sim::Grant::granted) error = kDeclined;
          if (error) {
            a.error = CaptureError{*error};
            args["error"] = *error;
            return a;
          }
          ShareableContent content;
          for (const sim::Window& w : s.windows) {
            if (onScreenWindowsOnly && !w.onScreen) continue;
            ShareableWindow window;
            window.windowID = w.id;
            window.frame = DisplayRect{w.bounds.x, w.bounds.y, w.bounds.width, w.bounds.height};
            window.title = w.title;
            window.onScreen = w.onScreen;
            if (const sim::App* app = s.app(w.pid); app && !app->terminated) {
              window.owningApplication = OwningApplication{app->pid, app->bundleId, app->name};
            }
            content.windows.push_back(window);
          }
          args["windows"] = content.windows.size();
          a.content = std::move(content);
          return a;
        });
    if (answer.answers) handler(answer.content, answer.error);
  });
}

std::optional<common::RgbaImage> imageFromPixelBuffer(const PixelBuffer& buffer) {
  if (!buffer.pixels || buffer.pixels->width == 0 || buffer.pixels->height == 0) {
    return std::nullopt;
  }
  if (World::shared().read(
          [](const WorldState& s) { return s.screenCapture.outOfMemory == "conversion"; })) {
    throw std::bad_alloc();
  }
  return *buffer.pixels;
}

class Stream::Impl : public std::enable_shared_from_this<Stream::Impl> {
 public:
  Impl(ContentFilter filter, StreamConfiguration configuration,
       std::weak_ptr<StreamDelegate> delegate)
      : filter_(filter), configuration_(std::move(configuration)), delegate_(std::move(delegate)) {
    static std::atomic<std::int64_t> next{1};
    id_ = next++;
  }

  std::optional<CaptureError> addOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                        Queue& queue) {
    std::optional<std::string> error = World::shared().perform(
        {"SCStream.addStreamOutput",
         Json{{"stream", id_},
              {"type", type == StreamOutputType::screen ? "screen" : "audio"},
              {"queue", queue.label()}}},
        [&](WorldState& s, Json& args) {
          if (s.screenCapture.addOutputError) args["error"] = *s.screenCapture.addOutputError;
          return s.screenCapture.addOutputError;
        });
    if (error) return CaptureError{*error};
    std::lock_guard lock(mutex_);
    outputs_.push_back(Output{std::move(output), type, queue.impl()});
    return std::nullopt;
  }

  void start(CompletionHandler completion) {
    globalQueue().async([self = shared_from_this(), completion = std::move(completion)] {
      StreamConfiguration configuration = self->configuration();
      const Delivery start =
          self->script("SCStream.startCapture", configuration, [&](const WorldState& s) {
            std::optional<std::string> error = s.screenCapture.startError;
            if (s.permissions.screenRecording != sim::Grant::granted) error = kDeclined;
            if (!error && !s.window(self->filter_.windowID)) error = kNoWindow;
            return std::pair(error, s.screenCapture.frames);
          });
      if (start.error) {
        completion(CaptureError{*start.error});
        return;
      }
      const std::uint64_t generation = self->begin();
      completion(std::nullopt);
      self->deliver(generation, start);
      if (start.steady) self->beginSteady(generation, start.simulatedFrames);
    });
  }

  void update(StreamConfiguration next, CompletionHandler completion) {
    globalQueue().async(
        [self = shared_from_this(), next = std::move(next), completion = std::move(completion)] {
          const Delivery update =
              self->script("SCStream.updateConfiguration", next, [](const WorldState& s) {
                return std::pair(s.screenCapture.updateError, s.screenCapture.updateFrames);
              });
          if (update.error) {
            completion(CaptureError{*update.error});
            return;
          }
          std::optional<std::uint64_t> generation;
          {
            std::lock_guard lock(self->mutex_);
            self->configuration_ = next;
            if (self->running_) generation = self->generation_;
          }
          completion(std::nullopt);
          if (!generation) return;
          self->deliver(*generation, update);
          if (update.steady) self->beginSteady(*generation, update.simulatedFrames);
        });
  }

  void stop(CompletionHandler completion) {
    halt();
    globalQueue().async([self = shared_from_this(), completion = std::move(completion)] {
      World::shared().perform({"SCStream.stopCapture", Json{{"stream", self->id_}}},
                              [](WorldState&, Json&) {});
      if (completion) completion(std::nullopt);
    });
  }

  // No sample of an earlier start reaches an output after this.
  void halt() {
    std::lock_guard lock(mutex_);
    running_ = false;
    ++generation_;
    steady_.reset();
  }

 private:
  // What one start or reconfiguration delivers: its failure, or the samples and their pixels.
  struct Delivery {
    std::optional<std::string> error;
    std::vector<ScriptedSample> samples;
    std::shared_ptr<const common::RgbaImage> image;
    bool outOfMemory = false;  // no memory for the pixels: the stream stops
    bool steady = false;
    std::int64_t simulatedFrames = 0;  // when the call read the world
  };

  // The call, recorded with the configuration and what it delivers; outcome gives the failure
  // (if any) and the scripted samples from the world.
  template <class Outcome>
  Delivery script(const char* call, const StreamConfiguration& configuration, Outcome&& outcome) {
    return World::shared().perform({call, callArgs(configuration)}, [&](WorldState& s, Json& args) {
      Delivery d;
      auto [error, samples] = outcome(std::as_const(s));
      if (error) {
        d.error = error;
        args["error"] = *error;
        return d;
      }
      d.samples = samples;
      Rendered rendered = render(s, filter_.windowID, configuration);
      d.image = std::move(rendered.image);
      d.outOfMemory = rendered.outOfMemory;
      if (d.outOfMemory) args["outOfMemory"] = true;
      d.steady = s.screenCapture.steadyFrames;
      d.simulatedFrames = simulatedFrames(frameInterval(configuration));
      args["samples"] = sampleNames(d.samples);
      return d;
    });
  }

  struct Output {
    std::weak_ptr<StreamOutput> output;
    StreamOutputType type;
    std::shared_ptr<Queue::Impl> queue;
    // Steady frames handed to the queue and not yet taken: at most the queue depth.
    std::shared_ptr<std::atomic<std::int64_t>> waiting =
        std::make_shared<std::atomic<std::int64_t>>(0);
  };

  StreamConfiguration configuration() {
    std::lock_guard lock(mutex_);
    return configuration_;
  }

  Json callArgs(const StreamConfiguration& configuration) const {
    return Json{{"stream", id_},
                {"window", filter_.windowID},
                {"configuration", configurationJson(configuration)}};
  }

  std::uint64_t begin() {
    std::lock_guard lock(mutex_);
    running_ = true;
    return ++generation_;
  }

  bool current(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    return running_ && generation_ == generation;
  }

  // Ends the stream and tells the delegate, after what the first output's queue already holds.
  void stopWithError(std::uint64_t generation, const std::vector<Output>& outputs,
                     CaptureError error) {
    auto notify = [self = shared_from_this(), generation, error = std::move(error)] {
      if (!self->current(generation)) return;
      self->halt();
      if (auto delegate = self->delegate_.lock()) delegate->streamDidStopWithError(error);
    };
    if (outputs.empty() || !outputs.front().queue->enqueue({notify})) globalQueue().async(notify);
  }

  std::vector<Output> outputs() {
    std::lock_guard lock(mutex_);
    return outputs_;
  }

  // Hands the samples to the screen outputs on their queues, in order; a scripted stop ends the
  // stream there and tells the delegate, after the samples before it. Without memory for the
  // pixels the stream stops at once.
  void deliver(std::uint64_t generation, const Delivery& delivery) {
    const std::vector<Output> outputs = this->outputs();
    if (delivery.outOfMemory) {
      stopWithError(generation, outputs, noMemory());
      return;
    }
    const std::shared_ptr<const common::RgbaImage>& image = delivery.image;
    if (!image) return;  // the window is gone: nothing to show
    for (const ScriptedSample& script : delivery.samples) {
      if (script.stopError) {
        stopWithError(generation, outputs, CaptureError{*script.stopError});
        return;
      }
      const SampleBuffer sample = sampleOf(script, image);
      for (const Output& out : outputs) {
        if (out.type != StreamOutputType::screen) continue;
        out.queue->enqueue({[self = shared_from_this(), generation, sample, output = out.output] {
          if (!self->current(generation)) return;
          if (auto receiver = output.lock()) {
            receiver->streamDidOutputSampleBuffer(sample, StreamOutputType::screen);
          }
        }});
      }
    }
  }

  // Simulated time in whole frame intervals (to the nearest, so that advancing the clock by n
  // intervals counts n whatever the rounding of either).
  static std::int64_t simulatedFrames(double interval) {
    return std::llround(static_cast<double>(sim::clockOffsetNanoseconds()) / (interval * 1e9));
  }

  // (Re)starts the frames at the configured interval of simulated time, counted from the start
  // or reconfiguration call (from, so an advance that follows its record makes a frame). The
  // timer looks on each interval of platform time, and at once after a clock advance, whether
  // simulated time has moved on by a frame since the last one.
  void beginSteady(std::uint64_t generation, std::int64_t from) {
    std::lock_guard lock(mutex_);
    if (!running_ || generation_ != generation) return;
    const double interval = frameInterval(configuration_);
    steadyFrames_ = from;
    steady_ = std::make_unique<TimerSource>(globalQueue(), [weak = weak_from_this(), generation] {
      if (auto self = weak.lock()) self->steadyFrame(generation);
    });
    steady_->schedule(interval, interval);
    steady_->resume();
  }

  // One complete frame of the window as it is now, at the configured size, to every screen
  // output whose queue is not full; nothing while the window is gone.
  void steadyFrame(std::uint64_t generation) {
    StreamConfiguration configuration;
    {
      std::lock_guard lock(mutex_);
      if (!running_ || generation_ != generation) return;
      const std::int64_t frames = simulatedFrames(frameInterval(configuration_));
      if (frames <= steadyFrames_) return;
      steadyFrames_ = frames;  // a jump of several intervals makes one frame
      configuration = configuration_;
    }
    const Rendered rendered = World::shared().perform(
        {"SCStream.frame", Json{{"stream", id_}, {"window", filter_.windowID}}, std::nullopt,
         std::nullopt, false},
        [&](WorldState& s, Json&) { return render(s, filter_.windowID, configuration); });
    const std::vector<Output> outputs = this->outputs();
    if (rendered.outOfMemory) {
      stopWithError(generation, outputs, noMemory());
      return;
    }
    const std::shared_ptr<const common::RgbaImage>& image = rendered.image;
    if (!image) return;
    const SampleBuffer sample = sampleOf(ScriptedSample{}, image);
    const std::int64_t depth = std::max<std::int64_t>(1, configuration.queueDepth);
    for (const Output& out : outputs) {
      if (out.type != StreamOutputType::screen || *out.waiting >= depth) continue;
      ++*out.waiting;
      const bool queued = out.queue->enqueue({[self = shared_from_this(), generation, sample,
                                               output = out.output, waiting = out.waiting] {
        --*waiting;
        if (!self->current(generation)) return;
        if (auto receiver = output.lock()) {
          receiver->streamDidOutputSampleBuffer(sample, StreamOutputType::screen);
        }
      }});
      if (!queued) --*out.waiting;
    }
  }

  const ContentFilter filter_;
  std::int64_t id_ = 0;
  std::mutex mutex_;
  StreamConfiguration configuration_;
  std::weak_ptr<StreamDelegate> delegate_;
  std::vector<Output> outputs_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::unique_ptr<TimerSource> steady_;
  std::int64_t steadyFrames_ = 0;  // simulatedFrames() at the last steady frame
};

Stream::Stream(ContentFilter filter, StreamConfiguration configuration,
               std::weak_ptr<StreamDelegate> delegate)
    : impl_(std::make_shared<Impl>(filter, std::move(configuration), std::move(delegate))) {}

Stream::~Stream() { impl_->halt(); }

std::optional<CaptureError> Stream::addStreamOutput(std::weak_ptr<StreamOutput> output,
                                                    StreamOutputType type, Queue& queue) {
  return impl_->addOutput(std::move(output), type, queue);
}

void Stream::startCapture(CompletionHandler completion) { impl_->start(std::move(completion)); }

void Stream::updateConfiguration(StreamConfiguration configuration, CompletionHandler completion) {
  impl_->update(std::move(configuration), std::move(completion));
}

void Stream::stopCapture(CompletionHandler completion) { impl_->stop(std::move(completion)); }

void captureScreenshot(ContentFilter filter, StreamConfiguration configuration,
                       ScreenshotHandler handler) {
  globalQueue().async([filter, configuration = std::move(configuration),
                       handler = std::move(handler)] {
    // The image goes to the handler itself: one buffer of the window's size per screenshot.
    struct Shot {
      std::optional<std::string> error;
      bool outOfMemory = false;
      std::optional<common::RgbaImage> image;
    };
    Shot shot = World::shared().perform(
        {"SCScreenshotManager.captureImage",
         Json{{"window", filter.windowID}, {"configuration", configurationJson(configuration)}}},
        [&](WorldState& s, Json& args) {
          Shot sh;
          sh.error = s.screenCapture.screenshotError;
          if (s.permissions.screenRecording != sim::Grant::granted) sh.error = kDeclined;
          if (!sh.error) {
            try {
              sh.image = draw(s, filter.windowID, configuration);
              if (!sh.image) sh.error = kNoWindow;
            } catch (const std::bad_alloc&) {
              sh.error = kNoMemory;
              sh.outOfMemory = true;
            }
          }
          args["error"] = text(sh.error);
          return sh;
        });
    if (shot.error) {
      handler(std::nullopt, CaptureError{*shot.error, shot.outOfMemory});
    } else {
      handler(std::move(shot.image), std::nullopt);
    }
  });
}

}  // namespace platform::capture

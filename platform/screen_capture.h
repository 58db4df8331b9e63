#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/png.h"
#include "platform/displays.h"
#include "platform/property_value.h"
#include "platform/queue.h"

// Window capture: the shareable content (the windows a capture may name, with their owning
// applications), one-shot screenshots of one window and streams of one window's frames.
//
// Every answer arrives later on another thread: the shareable content and the screenshot on a
// thread of the system's choosing (possibly late, possibly never), stream completions likewise,
// sample buffers on the queue the stream output was added with. No completion runs inside the
// call that asked for it.
//
// Thread-safety: every function and method may be called from any thread. Stream is not
// copyable; its methods may be called concurrently.

namespace platform::capture {

// What the system says about a failed request.
struct CaptureError {
  std::string localizedDescription;
  // The system could not get the memory the request needed (an error of ENOMEM's kind).
  bool outOfMemory = false;
};

struct OwningApplication {
  pid_t processID = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> applicationName;
};

struct ShareableWindow {
  std::uint32_t windowID = 0;
  std::optional<OwningApplication> owningApplication;  // absent for some system windows
  DisplayRect frame;                                   // global display coordinates, points
  std::optional<std::string> title;
  bool onScreen = true;
};

struct ShareableContent {
  std::vector<ShareableWindow> windows;  // front to back
};

using ContentHandler =
    std::function<void(std::optional<ShareableContent>, std::optional<CaptureError>)>;

// Asks for the shareable content. The handler gets the content (nothing on failure) and the
// error (nothing on success).
void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                         ContentHandler handler);

// A filter that captures one window alone, wherever it is (desktop independent).
struct ContentFilter {
  std::uint32_t windowID = 0;
};

// Four-character pixel format codes.
inline constexpr std::uint32_t kPixelFormatBGRA = 1111970369;  // 'BGRA'
inline constexpr const char* kColorSpaceSRGB = "kCGColorSpaceSRGB";

struct StreamConfiguration {
  std::int64_t width = 0;   // output pixels
  std::int64_t height = 0;  // output pixels
  // Minimum frame interval as a time value: value / timescale seconds.
  std::int64_t minimumFrameIntervalValue = 0;
  std::int32_t minimumFrameIntervalTimescale = 0;
  std::uint32_t pixelFormat = kPixelFormatBGRA;
  std::int64_t queueDepth = 3;
  bool scalesToFit = false;
  bool showsCursor = true;
  std::string colorSpaceName;
  bool capturesAudio = false;
};

// Status of a stream frame, under kFrameInfoStatus in the first sample attachment.
enum class FrameStatus : std::int64_t {
  complete = 0,
  idle = 1,
  blank = 2,
  suspended = 3,
  started = 4,
  stopped = 5,
};
inline constexpr const char* kFrameInfoStatus = "SCStreamFrameInfoStatus";

// The pixels of a frame: the configured size, in the configured pixel format. The simulated
// desktop hands out RGBA pixels whatever the format; only conversion reads them.
struct PixelBuffer {
  std::shared_ptr<const common::RgbaImage> pixels;
};

// One sample of a stream, as the media layer hands it out: any part may be missing.
struct SampleBuffer {
  bool valid = true;      // CMSampleBufferIsValid
  bool dataReady = true;  // CMSampleBufferDataIsReady
  // CMSampleBufferGetSampleAttachmentsArray without creating it: absent when the sample has
  // none. Each entry is a dictionary.
  std::optional<std::vector<PropertyValue>> attachments;
  std::optional<PixelBuffer> imageBuffer;  // CMSampleBufferGetImageBuffer
};

// The image of a pixel buffer, drawn through an image context without cached intermediates.
// Absent when the buffer cannot be drawn. Throws std::bad_alloc when there is no memory for the
// image.
std::optional<common::RgbaImage> imageFromPixelBuffer(const PixelBuffer& buffer);

enum class StreamOutputType { screen, audio };

// Receives samples on the queue given to addStreamOutput.
class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void streamDidOutputSampleBuffer(const SampleBuffer& sample, StreamOutputType type) = 0;
};

// Told when the system stops a stream on its own, with the reason (outOfMemory when it had no
// memory for a frame).
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void streamDidStopWithError(const CaptureError& error) = 0;
};

using CompletionHandler = std::function<void(std::optional<CaptureError>)>;

// One platform stream of the content a filter names. The stream holds its delegate and outputs
// weakly: once they are gone nothing reaches them. Destroying the stream stops its capture.
class Stream {
 public:
  class Impl;
  Stream(ContentFilter filter, StreamConfiguration configuration,
         std::weak_ptr<StreamDelegate> delegate);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Adds an output for samples of the type, delivered one at a time on queue (the next waits
  // until the output returns). Returns nothing on success, else the error.
  std::optional<CaptureError> addStreamOutput(std::weak_ptr<StreamOutput> output,
                                              StreamOutputType type, Queue& queue);
  // Starts capturing; the completion tells whether it started. Frames follow a start.
  void startCapture(CompletionHandler completion);
  // Applies a new configuration to the running stream; frames of the new size follow.
  void updateConfiguration(StreamConfiguration configuration, CompletionHandler completion);
  // Stops capturing; no sample is delivered after the completion. May be called when the
  // stream never started, and more than once.
  void stopCapture(CompletionHandler completion);

 private:
  std::shared_ptr<Impl> impl_;
};

using ScreenshotHandler =
    std::function<void(std::optional<common::RgbaImage>, std::optional<CaptureError>)>;

// One image of the filter's content at the configuration's width and height (scaled to fit, no
// cursor unless asked). The handler gets the image or the error (outOfMemory when there was no
// memory for the image).
void captureScreenshot(ContentFilter filter, StreamConfiguration configuration,
                       ScreenshotHandler handler);

}  // namespace platform::capture

#include "drevon/service/window_screenshot.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <variant>

#include "common/base64.h"
#include "drevon/core/failure.h"
#include "drevon/core/session.h"
#include "drevon/service/window_binding.h"
#include "drevon/service/window_capture.h"
#include "platform/clock.h"
#include "platform/permissions.h"
#include "platform/queue.h"
#include "platform/screen_capture.h"
#include "platform/semaphore.h"

namespace drevon {
namespace {

namespace screen = platform::capture;

constexpr double kLongSidePixels = 2048;
constexpr double kLargestScale = 2.0;
constexpr double kWaitBudgetSeconds = 5;
constexpr double kWaitSliceSeconds = 0.05;

[[noreturn]] void outOfMemory() { fail("internal", "Window capture failed: out of memory"); }

using Slot = std::variant<std::monostate, common::RgbaImage, Failure, screen::CaptureError>;

// What one capture() shares with its task. The task touches the session only under the lock
// and only while the caller has not left, so a session closed after a time-out is never read.
struct CaptureCall {
  std::mutex lock;
  Slot slot;
  bool abandoned = false;
  platform::Semaphore done;
};

// The task's last step: the result replaces the slot and the caller is woken once.
void store(CaptureCall& call, Slot result) {
  {
    std::lock_guard<std::mutex> lock(call.lock);
    call.slot = std::move(result);
  }
  call.done.signal();
}

bool abandoned(CaptureCall& call) {
  std::lock_guard<std::mutex> lock(call.lock);
  return call.abandoned;
}

// The window at its final size: long side within 2048 pixels, at most 2 pixels per point.
screen::StreamConfiguration screenshotConfiguration(const Rect& points) {
  const PixelSize size = captureSize(points, kLongSidePixels, kLargestScale);
  screen::StreamConfiguration configuration;
  configuration.width = size.width;
  configuration.height = size.height;
  configuration.showsCursor = false;
  return configuration;
}

void takeScreenshot(const std::shared_ptr<CaptureCall>& call, std::uint32_t windowID,
                    const Rect& points) {
  screen::captureScreenshot(
      screen::ContentFilter{windowID}, screenshotConfiguration(points),
      [call](std::optional<common::RgbaImage> image, std::optional<screen::CaptureError> error) {
        if (image) {
          store(*call, std::move(*image));
        } else {
          store(*call, error.value_or(screen::CaptureError{}));
        }
      });
}

// Finds the window among the shareable content, then takes its one image. A stopped caller ends
// the task at its next step.
void startCaptureTask(Session& session, const Window& bound, std::shared_ptr<CaptureCall> call) {
  const pid_t pid = session.target().pid;
  screen::getShareableContent(
      true, false,
      [&session, pid, bound, call](std::optional<screen::ShareableContent> content,
                                   std::optional<screen::CaptureError> error) {
        if (abandoned(*call)) return;
        if (!content) {
          store(*call, error.value_or(screen::CaptureError{}));
          return;
        }
        if (!targetWindow(*content, bound.id, pid)) {
          store(*call,
                Failure{"target-unavailable", "Requested window is unavailable for capture"});
          return;
        }
        bool cancelled = false;
        {
          std::lock_guard<std::mutex> lock(call->lock);
          if (call->abandoned) return;
          cancelled = session.isCancelled();
        }
        if (cancelled) {
          store(*call, Failure{"cancelled", "Session stopped"});
          return;
        }
        takeScreenshot(call, bound.id, bound.rect);
      });
}

// Waits for the task in short slices so that a stop or the deadline is seen at once.
void awaitTask(Session& session, CaptureCall& call) {
  const double deadline = platform::wallClockNow() + kWaitBudgetSeconds;
  bool cancelled = false;
  for (;;) {
    const bool finished = call.done.waitFor(kWaitSliceSeconds);
    cancelled = session.isCancelled();
    if (finished) break;
    if (cancelled) fail("cancelled", "Session stopped");
    if (!(platform::wallClockNow() < deadline)) fail("timeout", "Window capture timed out");
  }
  if (cancelled) fail("cancelled", "Session stopped");
}

common::RgbaImage takeImage(CaptureCall& call) {
  Slot slot;
  {
    std::lock_guard<std::mutex> lock(call.lock);
    slot = std::move(call.slot);
  }
  if (auto* failure = std::get_if<Failure>(&slot)) throw *failure;
  if (auto* error = std::get_if<screen::CaptureError>(&slot)) {
    if (error->outOfMemory) outOfMemory();
    fail("target-unavailable", "Window capture failed; no fallback was attempted");
  }
  if (auto* image = std::get_if<common::RgbaImage>(&slot)) return std::move(*image);
  fail("internal", "Capture returned no result");
}

std::vector<std::uint8_t> inlinePng(const common::RgbaImage& image,
                                    const common::PngEncoder& encode) {
  std::vector<std::uint8_t> png;
  try {
    png = encode(image);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  } catch (const std::exception&) {
    png.clear();
  }
  if (png.empty() || png.size() > kScreenshotPngLimit) {
    fail("unsupported", "Window capture exceeds the inline image limit");
  }
  return png;
}

}  // namespace

WindowScreenshot capture(Session& session, const Window& window) {
  return capture(session, window, common::pngEncoder({.parallel = platform::concurrentPerform}));
}

WindowScreenshot capture(Session& session, const Window& bound, const common::PngEncoder& encode) {
  if (!platform::screenCaptureAccessPreflight()) {
    fail("permission-denied", "Screen Recording permission is required");
  }
  auto call = std::make_shared<CaptureCall>();
  // However this call ends, the task lets go of the session.
  struct Leave {
    CaptureCall& call;
    ~Leave() {
      std::lock_guard<std::mutex> lock(call.lock);
      call.abandoned = true;
    }
  } leave{*call};
  startCaptureTask(session, bound, call);
  awaitTask(session, *call);
  selfCheckWindow(session, bound);
  try {
    auto image = std::make_shared<const common::RgbaImage>(takeImage(*call));
    const std::vector<std::uint8_t> png = inlinePng(*image, encode);
    common::Json payload{{"mimeType", "image/png"},
                         {"width", image->width},
                         {"height", image->height},
                         {"payload", {{"kind", "data"}, {"base64", common::base64Encode(png)}}}};
    return WindowScreenshot{std::move(payload), std::move(image)};
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

}  // namespace drevon

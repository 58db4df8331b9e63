#include "tamsel/capture/capture_coordinator.h"

#include <exception>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "common/uuid.h"
#include "platform/permissions.h"
#include "tamsel/capture/png_attachment.h"
#include "tamsel/capture/private_files.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

namespace {

std::string lowerCasedUUID() {
  std::string text = common::uuidString();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json windowEntries(const std::vector<WindowListEntry>& entries) {
  Json windows = Json::array();
  for (const WindowListEntry& entry : entries) {
    Json window{{"windowId", entry.windowID},
                {"appName", nullable(entry.appName)},
                {"bundleIdentifier", nullable(entry.bundleIdentifier)},
                {"windowTitle", nullable(entry.windowTitle)}};
    if (entry.appIconDataURL) window["appIconDataUrl"] = *entry.appIconDataURL;
    windows.push_back(std::move(window));
  }
  return windows;
}

// Runs the work on the main thread and waits for its answer. The main thread never waits for
// the capture queue, so this cannot deadlock.
template <class T>
T onMainThread(const std::function<T()>& work) {
  std::optional<T> answer;
  platform::mainQueue().sync([&] { answer.emplace(work()); });
  return std::move(*answer);
}

}  // namespace

std::shared_ptr<PictavCaptureCoordinator> PictavCaptureCoordinator::create(
    NDJSONEmitter& emitter, std::string outputDirectory, std::string excludedBundleIdentifier,
    common::PngEncoder encoder) {
  return std::shared_ptr<PictavCaptureCoordinator>(
      new PictavCaptureCoordinator(emitter, std::move(outputDirectory),
                                   std::move(excludedBundleIdentifier), std::move(encoder)));
}

PictavCaptureCoordinator::PictavCaptureCoordinator(NDJSONEmitter& emitter,
                                                   std::string outputDirectory,
                                                   std::string excludedBundleIdentifier,
                                                   common::PngEncoder encoder)
    : emitter_(emitter),
      outputDirectory_(std::move(outputDirectory)),
      excludedBundleIdentifier_(std::move(excludedBundleIdentifier)),
      encoder_(std::move(encoder)),
      captureFeedback_(std::make_shared<PictavCaptureFeedback>()),
      queue_("dev.kiv.pictav.capture") {}

void PictavCaptureCoordinator::handleGesture() {
  const std::string excluded = excludedBundleIdentifier_;
  queueCapture([excluded] { return selectFrontmostWindow(excluded); }, std::nullopt);
}

void PictavCaptureCoordinator::handleCaptureWindow(std::uint32_t windowID,
                                                   const std::string& requestId) {
  const std::string excluded = excludedBundleIdentifier_;
  queueCapture([windowID, excluded] { return selectWindow(windowID, excluded); }, requestId);
}

void PictavCaptureCoordinator::handleListWindows(const std::string& requestId) {
  std::weak_ptr<PictavCaptureCoordinator> weak = weak_from_this();
  queue_.async([weak, requestId] {
    std::shared_ptr<PictavCaptureCoordinator> self = weak.lock();
    if (!self) return;
    const std::string excluded = self->excludedBundleIdentifier_;
    const PictavResult<std::vector<WindowListEntry>> list =
        onMainThread<PictavResult<std::vector<WindowListEntry>>>(
            [&excluded] { return listVisibleWindows(excluded); });
    if (const auto* failure = std::get_if<PictavFailure>(&list)) {
      self->emitter_.emitError(*failure, pictavTimestamp(), std::nullopt, requestId);
      return;
    }
    self->emitter_.emitWindows(requestId,
                               windowEntries(std::get<std::vector<WindowListEntry>>(list)));
  });
}

void PictavCaptureCoordinator::queueCapture(std::function<PictavResult<SelectedWindow>()> selection,
                                            std::optional<std::string> requestedID) {
  std::weak_ptr<PictavCaptureCoordinator> weak = weak_from_this();
  queue_.async([weak, selection = std::move(selection), requestedID = std::move(requestedID)] {
    std::shared_ptr<PictavCaptureCoordinator> self = weak.lock();
    if (!self) return;
    self->beginCapture(onMainThread(selection), requestedID);
  });
}

void PictavCaptureCoordinator::beginCapture(const PictavResult<SelectedWindow>& selection,
                                            const std::optional<std::string>& requestedID) {
  const std::string id = requestedID ? *requestedID : lowerCasedUUID();
  const std::string capturedAt = pictavTimestamp();
  if (activeCapture_) {
    emitter_.emitError(
        PictavFailure("capture_in_progress", "A previous Pictav capture is still in progress."),
        capturedAt, id);
    return;
  }
  emitter_.emitTriggered(id, capturedAt);
  if (const auto* failure = std::get_if<PictavFailure>(&selection)) {
    emitter_.emitError(*failure, capturedAt, id);
    return;
  }
  if (!platform::screenCaptureAccessPreflight()) {
    emitter_.emitError(
        PictavFailure("screen-recording-required",
                      "Screen Recording permission is required to capture a window."),
        capturedAt, id);
    return;
  }
  const SelectedWindow& window = std::get<SelectedWindow>(selection);
  std::weak_ptr<PictavCaptureCoordinator> weak = weak_from_this();
  try {
    activeCapture_ = OneFrameWindowCapture::create(
        window, [weak, window, id](PictavResult<common::RgbaImage> outcome) {
          std::shared_ptr<PictavCaptureCoordinator> self = weak.lock();
          if (!self) return;
          self->queue_.async([weak, window, id, outcome = std::move(outcome)]() mutable {
            if (std::shared_ptr<PictavCaptureCoordinator> self = weak.lock()) {
              self->completeCapture(std::move(outcome), window, id, pictavTimestamp());
            }
          });
        });
    activeCapture_->start();
  } catch (const std::system_error& error) {
    // No thread for the capture's stream: this capture fails, the next one may not.
    activeCapture_.reset();
    emitter_.emitError(PictavFailure("capture_setup_failed", error.what()), pictavTimestamp(), id);
  }
}

void PictavCaptureCoordinator::completeCapture(PictavResult<common::RgbaImage> outcome,
                                               const SelectedWindow& selectedWindow,
                                               const std::string& id,
                                               const std::string& capturedAt) {
  if (const auto* failure = std::get_if<PictavFailure>(&outcome)) {
    emitter_.emitError(*failure, capturedAt, id);
    activeCapture_.reset();
    return;
  }
  PrivateFile file;
  try {
    const std::vector<std::uint8_t> png =
        encodePNGUnderAttachmentLimit(std::get<common::RgbaImage>(outcome), encoder_);
    file = writePrivatePNG(png, id, outputDirectory_);
  } catch (const PictavFailure& failure) {
    emitter_.emitError(failure, capturedAt, id);
    activeCapture_.reset();
    return;
  } catch (const std::bad_alloc&) {
    emitter_.emitError(PictavFailure("capture_processing_failed",
                                     "Could not process the captured window: out of memory"),
                       capturedAt, id);
    activeCapture_.reset();
    return;
  } catch (const std::exception& error) {
    emitter_.emitError(
        PictavFailure("capture_processing_failed",
                      std::string("Could not process the captured window: ") + error.what()),
        capturedAt, id);
    activeCapture_.reset();
    return;
  }
  // The capture stays active through the whole flash.
  platform::mainQueue().async([self = shared_from_this(), selectedWindow, id, capturedAt, file] {
    self->captureFeedback_->play(
        selectedWindow.bounds, [self, selectedWindow, id, capturedAt, file] {
          self->queue_.async([self, selectedWindow, id, capturedAt, file] {
            self->emitter_.emitCaptured(
                id, capturedAt, file.path, file.name, selectedWindow.sourceAppName,
                selectedWindow.sourceBundleIdentifier, selectedWindow.sourceAppIconDataURL,
                selectedWindow.sourceWindowTitle);
            self->activeCapture_.reset();
          });
        });
  });
}

}  // namespace tamsel

// A test driver of the capture components, for the end-to-end suite: it runs them as the
// program's modes do (selection and flash on the main thread, each capture on its own queue)
// on the commands it reads, one JSON object per line, and writes their outcomes as events.
//
//   {"op":"prepare","dir":D}                            -> "prepared" or "error"
//   {"op":"capture","id":I,"windowId":N,"dir":D}        -> "captured" (after the flash) or "error"
//   {"op":"stream","windowId":N, "ownerPid", "maximumDimension", "scaleFactor",
//    "framesPerSecond", "monitorsWindow"}               -> "frame" per frame, "error" once
//   {"op":"stopStream"}                                 -> "streamStopped"
//   {"op":"flash","bounds":{x,y,width,height}}          -> "flashed" when the completion ran

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "common/json.h"
#include "platform/platform.h"
#include "platform/queue.h"
#include "platform/run_loop.h"
#include "tamsel/capture/capture_feedback.h"
#include "tamsel/capture/ndjson_emitter.h"
#include "tamsel/capture/one_frame_capture.h"
#include "tamsel/capture/png_attachment.h"
#include "tamsel/capture/private_files.h"
#include "tamsel/capture/timestamp.h"
#include "tamsel/capture/window_frame_stream.h"
#include "tamsel/capture/window_list.h"

namespace {

using common::Json;
using tamsel::PictavFailure;

tamsel::NDJSONEmitter* emitter = nullptr;
std::shared_ptr<tamsel::PictavCaptureFeedback> feedback;
std::shared_ptr<tamsel::WindowFrameStream> stream;
std::shared_ptr<tamsel::OneFrameWindowCapture> capture;  // alive until its completion ran
platform::Queue* captureQueue = nullptr;

void error(const PictavFailure& failure, const std::string& id) {
  emitter->emitError(failure, tamsel::pictavTimestamp(), id, std::nullopt);
}

platform::DisplayRect rectOf(const Json& j) {
  return {j.at("x").get<double>(), j.at("y").get<double>(), j.at("width").get<double>(),
          j.at("height").get<double>()};
}

void written(const tamsel::SelectedWindow& window, const std::string& id,
             const tamsel::PrivateFile& file) {
  platform::mainQueue().async([window, id, file] {
    feedback->play(window.bounds, [window, id, file] {
      emitter->emitCaptured(id, tamsel::pictavTimestamp(), file.path, file.name,
                            window.sourceAppName, window.sourceBundleIdentifier, std::nullopt,
                            window.sourceWindowTitle);
    });
  });
}

void startCapture(const Json& command) {
  const std::string id = command.at("id").get<std::string>();
  const std::string dir = command.at("dir").get<std::string>();
  auto selected = tamsel::selectWindow(command.at("windowId").get<std::uint32_t>(), "com.kiv.host");
  if (auto* failure = std::get_if<PictavFailure>(&selected)) return error(*failure, id);
  const tamsel::SelectedWindow window = std::get<tamsel::SelectedWindow>(selected);
  captureQueue->async([window, id, dir] {
    capture = tamsel::OneFrameWindowCapture::create(
        window, [window, id, dir](tamsel::PictavResult<common::RgbaImage> outcome) {
          captureQueue->async([window, id, dir, outcome = std::move(outcome)] {
            capture.reset();
            if (auto* failure = std::get_if<PictavFailure>(&outcome)) return error(*failure, id);
            try {
              const auto png =
                  tamsel::encodePNGUnderAttachmentLimit(std::get<common::RgbaImage>(outcome));
              written(window, id, tamsel::writePrivatePNG(png, id, dir));
            } catch (const PictavFailure& failure) {
              error(failure, id);
            }
          });
        });
    capture->start();
  });
}

void startStream(const Json& command) {
  tamsel::WindowFrameStream::Options options;
  options.windowID = command.at("windowId").get<std::uint32_t>();
  if (command.contains("ownerPid")) options.ownerPID = command["ownerPid"].get<pid_t>();
  options.maximumDimension = command.value("maximumDimension", options.maximumDimension);
  options.scaleFactor = command.value("scaleFactor", options.scaleFactor);
  options.framesPerSecond = command.value("framesPerSecond", options.framesPerSecond);
  options.monitorsWindow = command.value("monitorsWindow", options.monitorsWindow);
  stream = tamsel::WindowFrameStream::create(
      options,
      [](const platform::capture::SampleBuffer& sample) {
        const auto image = platform::capture::imageFromPixelBuffer(*sample.imageBuffer);
        Json frame{{"type", "frame"}};
        if (image) {
          frame["width"] = image->width;
          frame["height"] = image->height;
        }
        emitter->emit(frame);
      },
      [](const PictavFailure& failure) { error(failure, "stream"); });
  stream->start();
}

void run(const Json& command) {
  const std::string op = command.at("op").get<std::string>();
  if (op == "prepare") {
    try {
      tamsel::preparePrivateOutputDirectory(command.at("dir").get<std::string>());
      emitter->emit(Json{{"type", "prepared"}});
    } catch (const PictavFailure& failure) {
      error(failure, "prepare");
    }
  } else if (op == "capture") {
    startCapture(command);
  } else if (op == "stream") {
    startStream(command);
  } else if (op == "stopStream") {
    if (stream) stream->stop();
    stream.reset();
    emitter->emit(Json{{"type", "streamStopped"}});
  } else if (op == "flash") {
    feedback->play(rectOf(command.at("bounds")), [] { emitter->emit(Json{{"type", "flashed"}}); });
  }
}

}  // namespace

int main() {
  platform::initialize();
  emitter = new tamsel::NDJSONEmitter();
  feedback = std::make_shared<tamsel::PictavCaptureFeedback>();
  captureQueue = new platform::Queue("dev.kiv.pictav.capture");
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      Json command = Json::parse(line);
      platform::mainQueue().async([command] { run(command); });
    }
    // Unbuffered events are all written; the components may still be running on their queues.
    platform::mainQueue().async([] { std::_Exit(0); });
  }).detach();
  platform::RunLoop::main().run();
}

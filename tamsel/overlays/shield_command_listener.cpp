#include "tamsel/overlays/shield_command_listener.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/queue.h"
#include "tamsel/capture/command_lines.h"
#include "tamsel/capture/process_frame.h"
#include "tamsel/capture/timestamp.h"

namespace tamsel {

namespace {

const std::regex& shieldIdentifierPattern() {
  static const std::regex* const pattern = new std::regex("^[A-Za-z0-9_-]{1,64}$");
  return *pattern;
}

// The whole field as strtod reads a number (the process keeps the C locale): decimal or
// hexadecimal, signed, or the words for infinity and not-a-number; nothing around it.
std::optional<double> number(const std::string& field) {
  if (field.empty() || std::isspace(static_cast<unsigned char>(field.front()))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end != field.c_str() + field.size()) return std::nullopt;
  return value;
}

constexpr const char* kBadGeometry = "engage requires finite positive geometry.";

void answerInvalid(NDJSONEmitter& emitter, const char* message,
                   const std::optional<std::string>& id) {
  emitter.emitError(PictavFailure("invalid_request", message), pictavTimestamp(), id, std::nullopt);
}

}  // namespace

struct ShieldCommandListener::State {
  NDJSONEmitter& emitter;
  ActivationShieldController& controller;
  std::function<void()> onQuit;

  void handle(const std::string& line);
  void invalid(const char* message, const std::optional<std::string>& id) {
    answerInvalid(emitter, message, id);
  }
  void releaseAllLater(const char* reason) {
    platform::mainQueue().async(
        [&controller = controller, reason] { controller.releaseAll(reason); });
  }
};

void ShieldCommandListener::State::handle(const std::string& line) {
  const std::vector<std::string> fields = splitCommandFields(line, 6);
  const std::string& keyword = fields.front();
  if (keyword == "engage") {
    if (fields.size() < 6) {
      invalid("engage requires an id and a frame.",
              fields.size() > 1 ? std::optional<std::string>(fields[1]) : std::nullopt);
      return;
    }
    const std::string& id = fields[1];
    if (!std::regex_match(id, shieldIdentifierPattern())) {
      invalid("engage requires a printable shield id.", std::nullopt);
      return;
    }
    double values[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const std::optional<double> value = number(fields[2 + i]);
      if (!value || !std::isfinite(*value) || (i >= 2 && *value <= 0)) {
        invalid(kBadGeometry, id);
        return;
      }
      values[i] = *value;
    }
    const platform::DisplayRect frame{values[0], values[1], values[2], values[3]};
    std::optional<std::string> label;
    if (fields.size() == 7) label = fields[6];
    // Finite fields can still add up past the largest double, on their own or once flipped
    // about the screens, which only the main thread may read.
    platform::mainQueue().async([&emitter = emitter, &controller = controller, id, frame, label] {
      if (!controller.engage(id, frame, label)) answerInvalid(emitter, kBadGeometry, id);
    });
    return;
  }
  if (keyword == "release" && fields.size() == 2) {
    platform::mainQueue().async(
        [&controller = controller, id = fields[1]] { controller.release(id, "explicit"); });
    return;
  }
  if (keyword == "release-all" && fields.size() == 1) {
    releaseAllLater("explicit");
    return;
  }
  if (keyword == "quit" && fields.size() == 1) {
    platform::mainQueue().async([&controller = controller, onQuit = onQuit] {
      controller.releaseAll("quit");
      onQuit();
    });
    return;
  }
  invalid("Unknown shield helper request.", std::nullopt);
}

ShieldCommandListener::ShieldCommandListener(NDJSONEmitter& emitter,
                                             ActivationShieldController& controller, int fd,
                                             std::function<void()> onQuit)
    : state_(std::make_shared<State>(
          State{emitter, controller,
                onQuit ? std::move(onQuit) : [&emitter] { emitter.end(kExitSuccess); }})),
      fd_(fd) {}

void ShieldCommandListener::start() {
  std::weak_ptr<State> weak = state_;
  readCommandLines(
      fd_,
      [weak](const std::string& line) {
        if (std::shared_ptr<State> state = weak.lock()) state->handle(line);
      },
      [weak] {
        if (std::shared_ptr<State> state = weak.lock()) state->releaseAllLater("host-disconnected");
      });
  state_->emitter.emitReady();
}

}  // namespace tamsel

#include "platform/sim/input/app_paste.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/queue.h"
#include "platform/sim/input/posted_input_reactions.h"
#include "platform/sim/pasteboard/pasteboard_consumer.h"
#include "platform/sim/world/world.h"

namespace platform::sim {

namespace {

constexpr std::int64_t kVKeyCode = 9;

// The reads done, the app instance that took the key (when it still runs) inserts the text.
void insertPasted(pid_t pid, std::uint64_t serial, const std::vector<std::string>& types,
                  const std::vector<std::optional<PasteboardData>>& data) {
  std::optional<std::string> text;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == kPasteboardTypeString && data[i]) {
      text = *data[i];
      break;
    }
  }
  World::shared().perform({"appPaste", Json{{"pid", pid}}, pid}, [&](WorldState& s, Json& args) {
    App* app = s.app(pid);
    const bool running = app && !app->terminated && app->serial == serial;
    args["text"] = text ? Json(*text) : Json(nullptr);
    args["inserted"] = running && text && insertText(*app, utf16FromUtf8(*text));
  });
}

}  // namespace

Queue& appPasteQueue() {
  static Queue* const queue = new Queue("simdesk.app.paste");  // never destroyed
  return *queue;
}

bool isCommandV(const EventData& event) {
  return event.type == static_cast<std::uint32_t>(EventType::keyDown) &&
         event.integer(EventField::keyboardEventKeycode) == kVKeyCode &&
         (event.flags & eventFlagMaskCommand) != 0;
}

void schedulePaste(const App& app) {
  if (app.paste.types.empty()) return;
  appPasteQueue().after(
      app.paste.delay, [pid = app.pid, serial = app.serial, types = app.paste.types] {
        insertPasted(pid, serial, types, readPasteboardAsConsumer(World::shared(), 0, types));
      });
}

}  // namespace platform::sim

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/input/event_tap_commands.h"
#include "platform/sim/world/world_state.h"

// The control commands of the simulated desktop, read from their JSON form. Reading checks every
// argument, so a command that reads well can only fail on the state it meets (a window that is
// not there), and a hook's commands are checked when the hook is installed.
//
// Thread-safety: pure functions.

namespace platform::sim {

// A command that cannot be read or applied; the message is the answer's "error".
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Command;

struct DumpCommand {};
struct LogCommand {
  std::size_t since = 0;
};
struct AdvanceCommand {
  double seconds = 0;
};
// Held clocks move only by advances; released, they follow real time again.
struct HoldClocksCommand {
  bool held = true;
};
struct SetCommand {
  std::string path;
  Json value;
};
struct CloseWindowCommand {
  std::uint32_t id = 0;
};
struct ReplaceProcessCommand {
  pid_t pid = 0;
  std::optional<double> startTime;
};
struct QuitCommand {
  pid_t pid = 0;
};
// Another application reads types of one pasteboard item, one request per type.
struct PasteboardReadCommand {
  std::size_t item = 0;
  std::vector<std::string> types;
};

// The user clicks the first visible panel button with this title.
struct PressCommand {
  std::string button;
};
// The user closes the panel with its title bar's close button.
struct ClosePanelCommand {
  std::uint64_t id = 0;
};

// The user switches to another Space: the workspace posts its notification.
struct SwitchSpaceCommand {};
// The screen configuration changes (to the display list given, else only in what the world
// does not model): the application is notified.
struct ChangeScreensCommand {
  std::optional<Json> displays;
};

// What a hook waits for: the Nth call (counted from installation) of the named platform call,
// optionally only calls about one pid or one element.
struct HookCondition {
  std::string call;
  std::optional<pid_t> pid;
  std::optional<std::string> element;
  std::optional<std::string> attribute;  // of an accessibility message
  std::int64_t nth = 1;
};

struct HookCommand {
  HookCondition when;
  std::vector<Command> then;
  double delay = 0;     // seconds of platform time the call then waits
  bool repeat = false;  // fire on the Nth matching call and on every one after it
};

struct Command {
  std::variant<DumpCommand, LogCommand, AdvanceCommand, HoldClocksCommand, SetCommand,
               CloseWindowCommand, ReplaceProcessCommand, QuitCommand, HookCommand,
               PasteboardReadCommand, PressCommand, ClosePanelCommand, InputCommand,
               DisableEventTapsCommand, SwitchSpaceCommand, ChangeScreensCommand, PanelEventCommand,
               EndDragCommand>
      body;
};

// Reads one command. inHook: the command is part of a hook's "then", where only commands that
// change the world, advance the clocks or install hooks make sense. Throws CommandError.
Command readCommand(const Json& json, bool inHook = false);

// The platform calls a hook may name.
const std::vector<std::string>& hookableCalls();

}  // namespace platform::sim

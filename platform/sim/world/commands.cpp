#include "platform/sim/world/commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/sim/input/input_delivery.h"
#include "platform/sim/input/input_state.h"

namespace platform::sim {

namespace {

[[noreturn]] void fail(const std::string& op, const std::string& what) {
  throw CommandError(op + ": " + what);
}

void requireOnly(const Json& json, const std::string& op,
                 std::initializer_list<const char*> known) {
  for (const auto& item : json.items()) {
    if (item.key() == "op") continue;
    if (std::none_of(known.begin(), known.end(),
                     [&](const char* key) { return item.key() == key; })) {
      fail(op, "unknown argument \"" + item.key() + "\"");
    }
  }
}

const Json& required(const Json& json, const std::string& op, const char* key) {
  auto it = json.find(key);
  if (it == json.end()) fail(op, std::string("missing \"") + key + "\"");
  return *it;
}

std::int64_t integer(const Json& v, const std::string& op, const char* key, std::int64_t min,
                     std::int64_t max) {
  if (!v.is_number_integer() ||
      (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) ||
      v.get<std::int64_t>() < min || v.get<std::int64_t>() > max) {
    fail(op, std::string("\"") + key + "\" must be an integer from " + std::to_string(min) +
                 " to " + std::to_string(max));
  }
  return v.get<std::int64_t>();
}

double seconds(const Json& v, const std::string& op, const char* key) {
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0) {
    fail(op, std::string("\"") + key + "\" must be a number of seconds >= 0");
  }
  return v.get<double>();
}

pid_t pidArgument(const Json& json, const std::string& op) {
  return static_cast<pid_t>(
      integer(required(json, op, "pid"), op, "pid", 1, std::numeric_limits<std::int32_t>::max()));
}

HookCommand readHook(const Json& json) {
  const std::string op = "hook";
  requireOnly(json, op, {"when", "then", "delay", "repeat"});
  HookCommand hook;
  const Json& when = required(json, op, "when");
  if (!when.is_object()) fail(op, "\"when\" must be an object");
  for (const auto& item : when.items()) {
    const std::string& key = item.key();
    if (key != "call" && key != "pid" && key != "element" && key != "attribute" && key != "nth") {
      fail(op, "unknown key \"when/" + key + "\"");
    }
  }
  const Json& call = required(when, op, "call");
  const auto& calls = hookableCalls();
  if (!call.is_string() ||
      std::find(calls.begin(), calls.end(), call.get<std::string>()) == calls.end()) {
    fail(op, "unknown call " + call.dump());
  }
  hook.when.call = call.get<std::string>();
  if (when.contains("pid")) {
    hook.when.pid = static_cast<pid_t>(
        integer(when["pid"], op, "pid", 1, std::numeric_limits<std::int32_t>::max()));
  }
  if (when.contains("element")) {
    if (!when["element"].is_string()) fail(op, "\"element\" must be a string");
    hook.when.element = when["element"].get<std::string>();
  }
  if (when.contains("attribute")) {
    if (!when["attribute"].is_string()) fail(op, "\"attribute\" must be a string");
    hook.when.attribute = when["attribute"].get<std::string>();
  }
  if (when.contains("nth")) {
    hook.when.nth = integer(when["nth"], op, "nth", 1, std::numeric_limits<std::int32_t>::max());
  }
  const Json& then = json.contains("then") ? json["then"] : Json::array();
  if (!then.is_array()) fail(op, "\"then\" must be an array of commands");
  for (const Json& command : then) hook.then.push_back(readCommand(command, true));
  if (json.contains("delay")) hook.delay = seconds(json["delay"], op, "delay");
  if (json.contains("repeat")) {
    if (!json["repeat"].is_boolean()) fail(op, "\"repeat\" must be a boolean");
    hook.repeat = json["repeat"].get<bool>();
  }
  return hook;
}

// Not in a hook: the read waits for data providers, which the world's lock must not.
PasteboardReadCommand readPasteboardRead(const Json& json, bool inHook) {
  const std::string op = "pasteboardRead";
  if (inHook) fail(op, "not allowed in a hook");
  requireOnly(json, op, {"item", "types"});
  PasteboardReadCommand read;
  if (json.contains("item")) {
    read.item = static_cast<std::size_t>(
        integer(json["item"], op, "item", 0, std::numeric_limits<std::int32_t>::max()));
  }
  const Json& types = required(json, op, "types");
  if (!types.is_array() ||
      !std::all_of(types.begin(), types.end(), [](const Json& t) { return t.is_string(); })) {
    fail(op, "\"types\" must be an array of strings");
  }
  for (const Json& type : types) read.types.push_back(type.get<std::string>());
  return read;
}

double finite(const Json& v, const std::string& op, const char* key) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    fail(op, std::string("\"") + key + "\" must be a finite number");
  }
  return v.get<double>();
}

// One input event of either origin. Each type takes the fields it has: mouse events a location,
// button (the other button's number) and click count; key events a key code and characters;
// scrolling its deltas; every type flags and an addressee.
InputCommand readInput(const Json& json, InputCommand::Origin origin) {
  const bool human = origin == InputCommand::Origin::human;
  const std::string op = human ? "human" : "synthetic";
  const Json& typeName = required(json, op, "type");
  if (!typeName.is_string()) fail(op, "\"type\" must be a string");
  const std::optional<EventType> type = humanInputType(typeName.get<std::string>());
  if (!type) fail(op, "unknown type " + typeName.dump());
  const auto number = static_cast<std::uint32_t>(*type);
  const bool mouse = isMouseType(number);
  const bool key = number >= 10 && number <= 12;
  const bool press = mouse && number != 5 && number != 6 && number != 7 && number != 27;
  const bool other = number >= 25 && number <= 27;
  std::vector<const char*> known{"type", "x", "y", "flags", "pid", "window"};
  if (key) known.insert(known.end(), {"keyCode", "characters"});
  if (press) known.push_back("clickCount");
  if (other) known.push_back("button");
  if (*type == EventType::scrollWheel) known.insert(known.end(), {"deltaX", "deltaY"});
  if (!human) known.insert(known.end(), {"sourcePid", "userData", "sourceState"});
  for (const auto& item : json.items()) {
    if (item.key() != "op" &&
        std::none_of(known.begin(), known.end(), [&](const char* k) { return item.key() == k; })) {
      fail(op, "unknown argument \"" + item.key() + "\" for type " + typeName.dump());
    }
  }
  InputCommand input;
  input.origin = origin;
  EventData& event = input.event;
  event.type = number;
  if (json.contains("x") != json.contains("y")) fail(op, "\"x\" and \"y\" go together");
  if (json.contains("x")) {
    event.location = {finite(json["x"], op, "x"), finite(json["y"], op, "y")};
    input.located = true;
  }
  if (json.contains("flags")) {
    event.flags = static_cast<EventFlags>(
        integer(json["flags"], op, "flags", 0, std::numeric_limits<std::int64_t>::max()));
    input.flagsGiven = true;
  }
  if (key) {
    event.setInteger(EventField::keyboardEventKeycode,
                     integer(required(json, op, "keyCode"), op, "keyCode", 0, 65535));
    if (json.contains("characters")) {
      if (!json["characters"].is_string()) fail(op, "\"characters\" must be a string");
      event.unicode = utf16FromUtf8(json["characters"].get<std::string>());
    }
  }
  if (mouse) {
    const std::int64_t button =
        other ? (json.contains("button") ? integer(json["button"], op, "button", 2, 31) : 2)
        : (number == 3 || number == 4 || number == 7) ? 1
                                                      : 0;
    event.setInteger(EventField::mouseEventButtonNumber, button);
    const std::int64_t clicks = json.contains("clickCount")
                                    ? integer(json["clickCount"], op, "clickCount", 0,
                                              std::numeric_limits<std::int32_t>::max())
                                : press ? 1
                                        : 0;
    event.setInteger(EventField::mouseEventClickState, clicks);
  }
  if (*type == EventType::scrollWheel) {
    setScrollDeltas(event, json.contains("deltaY") ? finite(json["deltaY"], op, "deltaY") : 0,
                    json.contains("deltaX") ? finite(json["deltaX"], op, "deltaX") : 0);
  }
  if (json.contains("pid")) {
    input.pid = static_cast<pid_t>(
        integer(json["pid"], op, "pid", 1, std::numeric_limits<std::int32_t>::max()));
  }
  if (json.contains("window")) {
    input.window = static_cast<std::uint32_t>(
        integer(json["window"], op, "window", 1, std::numeric_limits<std::uint32_t>::max()));
  }
  if (!human) {
    event.setInteger(EventField::eventSourceUnixProcessID,
                     integer(required(json, op, "sourcePid"), op, "sourcePid",
                             std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()));
    const auto any = [&](const char* k) {
      return json.contains(k) ? integer(json[k], op, k, std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max())
                              : 0;
    };
    event.setInteger(EventField::eventSourceUserData, any("userData"));
    event.setInteger(EventField::eventSourceStateID, any("sourceState"));
  }
  return input;
}

DisableEventTapsCommand readDisableEventTaps(const Json& json) {
  const std::string op = "disableEventTaps";
  requireOnly(json, op, {"reason", "tap"});
  const Json& reason = required(json, op, "reason");
  DisableEventTapsCommand disable;
  if (reason == "timeout") {
    disable.notice = EventType::tapDisabledByTimeout;
  } else if (reason == "userInput") {
    disable.notice = EventType::tapDisabledByUserInput;
  } else {
    fail(op, "\"reason\" must be \"timeout\" or \"userInput\"");
  }
  if (json.contains("tap")) {
    disable.tap = integer(json["tap"], op, "tap", 1, std::numeric_limits<std::int64_t>::max());
  }
  return disable;
}

// The user's key press or mouse-down in one of this program's panels.
PanelEventCommand readPanelEvent(const Json& json) {
  const std::string op = "panelEvent";
  PanelEventCommand event;
  event.panel = static_cast<std::uint64_t>(
      integer(required(json, op, "id"), op, "id", 1, std::numeric_limits<std::int64_t>::max()));
  const Json& type = required(json, op, "type");
  if (type == "keyDown") {
    requireOnly(json, op, {"id", "type", "keyCode", "characters"});
    event.keyCode =
        static_cast<std::uint16_t>(integer(required(json, op, "keyCode"), op, "keyCode", 0, 65535));
    if (json.contains("characters")) {
      if (!json["characters"].is_string()) fail(op, "\"characters\" must be a string");
      event.characters = json["characters"].get<std::string>();
    }
  } else if (type == "leftMouseDown") {
    requireOnly(json, op, {"id", "type", "x", "y"});
    event.type = PanelEventCommand::Type::leftMouseDown;
    event.location = {finite(required(json, op, "x"), op, "x"),
                      finite(required(json, op, "y"), op, "y")};
  } else {
    fail(op, "\"type\" must be \"keyDown\" or \"leftMouseDown\"");
  }
  return event;
}

// The drop target's reads and its answer, ending the drag in progress.
EndDragCommand readEndDrag(const Json& json) {
  const std::string op = "endDrag";
  requireOnly(json, op, {"operation", "types"});
  EndDragCommand end;
  if (json.contains("operation")) {
    const Json& name = json["operation"];
    const std::optional<std::uint64_t> operation =
        name.is_string() ? dragOperationNamed(name.get<std::string>()) : std::nullopt;
    if (!operation) {
      fail(op,
           "\"operation\" must be one of \"none\", \"copy\", \"link\", \"generic\", "
           "\"private\", \"move\", \"delete\"");
    }
    end.operation = *operation;
  }
  if (json.contains("types")) {
    const Json& types = json["types"];
    if (!types.is_array() ||
        !std::all_of(types.begin(), types.end(), [](const Json& t) { return t.is_string(); })) {
      fail(op, "\"types\" must be an array of strings");
    }
    for (const Json& t : types) end.types.push_back(t.get<std::string>());
  }
  return end;
}

}  // namespace

Command readCommand(const Json& json, bool inHook) {
  if (!json.is_object()) throw CommandError("a command must be a JSON object");
  auto opIt = json.find("op");
  if (opIt == json.end() || !opIt->is_string()) {
    throw CommandError("a command needs \"op\" (a string)");
  }
  const std::string op = opIt->get<std::string>();
  if (op == "human") return {readInput(json, InputCommand::Origin::human)};
  if (op == "synthetic") return {readInput(json, InputCommand::Origin::synthetic)};
  if (op == "disableEventTaps") return {readDisableEventTaps(json)};
  if (inHook && (op == "dump" || op == "log" || op == "holdClocks")) {
    fail(op, "not allowed in a hook");
  }
  // Both wait for the main thread, which a hook's call may be holding.
  if (inHook && (op == "press" || op == "closePanel" || op == "panelEvent" || op == "endDrag")) {
    fail(op, "not allowed in a hook");
  }

  if (op == "dump") {
    requireOnly(json, op, {});
    return {DumpCommand{}};
  }
  if (op == "log") {
    requireOnly(json, op, {"since"});
    LogCommand log;
    if (json.contains("since")) {
      log.since = static_cast<std::size_t>(
          integer(json["since"], op, "since", 0, std::numeric_limits<std::int64_t>::max()));
    }
    return {log};
  }
  if (op == "advance") {
    requireOnly(json, op, {"seconds"});
    return {AdvanceCommand{seconds(required(json, op, "seconds"), op, "seconds")}};
  }
  if (op == "holdClocks") {
    requireOnly(json, op, {"held"});
    const Json& held = required(json, op, "held");
    if (!held.is_boolean()) fail(op, "\"held\" must be a boolean");
    return {HoldClocksCommand{held.get<bool>()}};
  }
  if (op == "set") {
    requireOnly(json, op, {"path", "value"});
    const Json& path = required(json, op, "path");
    if (!path.is_string()) fail(op, "\"path\" must be a string");
    return {SetCommand{path.get<std::string>(), required(json, op, "value")}};
  }
  if (op == "closeWindow") {
    requireOnly(json, op, {"id"});
    return {CloseWindowCommand{static_cast<std::uint32_t>(integer(
        required(json, op, "id"), op, "id", 1, std::numeric_limits<std::uint32_t>::max()))}};
  }
  if (op == "replaceProcess") {
    requireOnly(json, op, {"pid", "startTime"});
    ReplaceProcessCommand replace{pidArgument(json, op), std::nullopt};
    if (json.contains("startTime")) replace.startTime = seconds(json["startTime"], op, "startTime");
    return {replace};
  }
  if (op == "quit") {
    requireOnly(json, op, {"pid"});
    return {QuitCommand{pidArgument(json, op)}};
  }
  if (op == "press") {
    requireOnly(json, op, {"button"});
    const Json& button = required(json, op, "button");
    if (!button.is_string()) fail(op, "\"button\" must be a string");
    return {PressCommand{button.get<std::string>()}};
  }
  if (op == "closePanel") {
    requireOnly(json, op, {"id"});
    return {ClosePanelCommand{static_cast<std::uint64_t>(
        integer(required(json, op, "id"), op, "id", 1, std::numeric_limits<std::int64_t>::max()))}};
  }
  if (op == "switchSpace") {
    requireOnly(json, op, {});
    return {SwitchSpaceCommand{}};
  }
  if (op == "changeScreens") {
    requireOnly(json, op, {"displays"});
    ChangeScreensCommand change;
    if (json.contains("displays")) change.displays = json["displays"];
    return {change};
  }
  if (op == "panelEvent") return {readPanelEvent(json)};
  if (op == "endDrag") return {readEndDrag(json)};
  if (op == "hook") return {readHook(json)};
  if (op == "pasteboardRead") return {readPasteboardRead(json, inHook)};
  throw CommandError("unknown op \"" + op + "\"");
}

const std::vector<std::string>& hookableCalls() {
  static const std::vector<std::string>* const calls = new std::vector<std::string>{
      "accessibilityTrusted",
      "accessibilityTrustedWithPrompt",
      "screenCaptureAccessPreflight",
      "screenCaptureAccessRequest",
      "listenEventAccessRequest",
      "setActivationPolicy",
      "run",
      "runningApplications",
      "runningApplication",
      "frontmostApplication",
      "processIdentifier",
      "bundleIdentifier",
      "localizedName",
      "bundlePath",
      "executablePath",
      "activationPolicy",
      "isTerminated",
      "copyWindowInfo",
      "processBsdInfo",
      "processPath",
      "runtimeFunctionAvailable",
      "signalZero",
      "openLibrary",
      "findSymbol",
      "GetFrontProcess",
      "GetProcessPID",
      "CPSGetKeyFocusProcess",
      "CPSReleaseKeyFocusWithID",
      "setMessagingTimeout",
      "copyAttributeValue",
      "getAttributeValueCount",
      "copyAttributeValues",
      "copyActionNames",
      "isAttributeSettable",
      "setAttributeValue",
      "performAction",
      // Application bundles and their registry.
      "bundleIdentifierOfBundle",
      "applicationPathForBundleIdentifier",
      "registerApplication",
      // Speech services.
      "openAudioFile",
      "speechAuthorizationStatus",
      "requestSpeechAuthorization",
      "speechRecognizer",
      "recognitionTask",
      "speechTranscriberIsAvailable",
      "supportedLocale",
      "assetStatus",
      "assetInstallationRequest",
      "downloadAndInstall",
      "analyzeSequence",
      "loadSpeechModel",
      "changeCount",
      "pasteboardItems",
      "types",
      "dataForType",
      "prepareForNewContents",
      "writeObjects",
      "setData",
      "setDataProvider",
      "provideData",
      "pasteboardRead",
      "appPaste",
      "SCShareableContent.get",
      "SCStream.addStreamOutput",
      "SCStream.startCapture",
      "SCStream.updateConfiguration",
      "SCStream.stopCapture",
      "SCStream.frame",
      "SCScreenshotManager.captureImage",
      "NSPanel.init",
      "NSPanel.orderFrontRegardless",
      "NSPanel.orderOut",
      "NSButton.performClick",
      // Keys, mouse-downs and drags in this program's panels.
      "panelKeyDown",
      "panelMouseDown",
      "beginDraggingSession",
      "endDraggingSession",
      "NSPanel.performClose",
      "NSView.draw",
      "NSAnimationContext.runAnimationGroup",
      "NSAnimationContext.completed",
      "accessibilityDisplayShouldReduceMotion",
      // Notifications and global event monitors.
      "notification",
      "eventMonitorHandler",
      // Event taps.
      "listenEventAccessPreflight",
      "createEventTap",
      "createEventTapSource",
      "addEventTapSource",
      "enableEventTap",
      "invalidateEventTap",
      "eventTapCallback",
      "createEventTapForPid",
      "eventTapIsEnabled",
      // Events.
      "createEvent",
      "createMouseEvent",
      "createKeyboardEvent",
      "createScrollWheelEvent",
      "postEvent",
      "postEventToPid",
      "eventSourceCounterForEventType",
      // Audio hardware, the audio engine and microphone access.
      "AudioObjectGetPropertyDataSize",
      "AudioObjectGetPropertyData",
      "AudioHardwareCreateProcessTap",
      "AudioHardwareDestroyProcessTap",
      "AudioHardwareCreateAggregateDevice",
      "AudioHardwareDestroyAggregateDevice",
      "AudioDeviceCreateIOProcIDWithBlock",
      "AudioDeviceStart",
      "AudioDeviceStop",
      "AudioDeviceDestroyIOProcID",
      "AVAudioEngine.start",
      "AVAudioEngine.stop",
      "AVAudioInputNode.installTap",
      "AVAudioInputNode.removeTap",
      "AVCaptureDevice.authorizationStatus",
      "AVCaptureDevice.requestAccess",
      // Accessibility observers and multiple-attribute reads.
      "copyMultipleAttributeValues",
      "createObserver",
      "addNotification",
      "addObserverSource",
      "removeObserverSource",
      "releaseObserver",
      "observerCallback",
  };
  return *calls;
}

}  // namespace platform::sim

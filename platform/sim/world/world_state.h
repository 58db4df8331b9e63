#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.h"
#include "platform/sim/accessibility/ax_observer_state.h"
#include "platform/sim/accessibility/element_tree.h"
#include "platform/sim/appkit/application_bundles_state.h"
#include "platform/sim/appkit/panel_input_state.h"
#include "platform/sim/appkit/panel_state.h"
#include "platform/sim/audio/audio_state.h"
#include "platform/sim/input/app_local_focus_state.h"
#include "platform/sim/input/app_paste_state.h"
#include "platform/sim/input/event_tap_state.h"
#include "platform/sim/input/input_state.h"
#include "platform/sim/input/observer_state.h"
#include "platform/sim/pasteboard/pasteboard_state.h"
#include "platform/sim/speech/speech_state.h"
#include "platform/sim/windows/screen_capture_state.h"
#include "platform/sim/windows/window_server_state.h"
#include "platform/sim/world/function_faults.h"

// The typed state of the simulated desktop: what a scenario describes, plus the few facts the
// desktop keeps about this program and about application instances that have ended.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Point {
  double x = 0;
  double y = 0;
};

struct Display {
  std::uint32_t id = 1;
  Rect bounds{0, 0, 1440, 900};
  double scale = 2;
  std::optional<std::uint32_t> pixelsWide;  // absent: width x scale
  std::optional<Json> screenNumber;         // the screen's "NSScreenNumber"; absent: id; null: none
  // What the menu bar and the Dock leave of it, in the same coordinates as bounds; absent: all
  // but the menu bar's 25 points at the top.
  std::optional<Rect> visibleBounds;
};

struct Process {
  pid_t pid = 4242;
  uid_t uid = 0;  // the loader fills in the program's effective uid
  double startTime = 1765000000.25;
  std::optional<std::string> executable = "/Applications/Notes.app/Contents/MacOS/Notes";
  bool readable = true;  // false: it exists, but its information and path cannot be read
};

struct App {
  pid_t pid = 4242;
  std::optional<std::string> bundleId = "com.example.notes";
  std::optional<std::string> name = "Notes";
  std::optional<std::string> bundlePath = "/Applications/Notes.app";
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool terminated = false;
  // The accessibility tree (made by the scenario reader).
  SharedTree ui;
  // Bytes of the PNG of the app's icon: 0 its natural size, else exactly that; absent: no PNG.
  std::optional<std::int64_t> iconPngBytes = 0;
  // One application instance: a RunningApplication refers to exactly this serial.
  std::uint64_t serial = 0;
  // Its own "AXFrontmost" and how posted activation events change it.
  AppLocalFocus localFocus;
  // What it reads of the pasteboard on Command-V.
  AppPaste paste;
};

struct Window {
  std::uint32_t id = 77;
  pid_t pid = 4242;
  std::optional<std::string> title = "Todo";
  Rect bounds{100, 50, 1000, 800};
  std::int32_t layer = 0;
  double alpha = 1;
  bool onScreen = true;
  std::int32_t sharingState = 1;
  std::string fill = "#f4f1e8";
  // Merged over the generated window-information dictionary; a null value removes the key.
  Json info = Json::object();
};

struct Foreground {
  pid_t pid = 4343;
  pid_t keyFocusPid = 4343;
};

struct SystemState {
  std::string osVersion = "14.5";
  std::string locale = "en_US";
  bool reduceMotion = false;
  std::string accentColor = "#007aff";  // the user's accent colour, "#rrggbb"
  bool secureInput = false;
  bool screenLocked = false;
  bool onConsole = true;
  // The login session's dictionary: false gives none; sessionInfo is merged over the keys made
  // from screenLocked and onConsole (a null value removes the key).
  bool sessionReadable = true;
  Json sessionInfo = Json::object();
};

enum class Grant { granted, denied };
enum class Authorization { notDetermined, authorized, denied, restricted };
enum class PromptPolicy { grant, deny, ignore };

struct Permissions {
  Grant accessibility = Grant::granted;
  Grant screenRecording = Grant::granted;
  Grant inputMonitoring = Grant::granted;
  Authorization microphone = Authorization::authorized;
  Authorization speechRecognition = Authorization::authorized;
  PromptPolicy accessibilityPrompt = PromptPolicy::grant;
  PromptPolicy screenRecordingPrompt = PromptPolicy::grant;
  PromptPolicy inputMonitoringPrompt = PromptPolicy::grant;
};

// An element of some application's tree.
struct ElementPlace {
  std::size_t app = 0;  // its index in apps
  NodeIndex node = 0;
};

// What a RunningApplication reports about its instance.
struct AppSnapshot {
  pid_t pid = 0;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> bundlePath;
  std::optional<std::string> executablePath;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool terminated = false;
};

// This program as the workspace sees it; never part of the scenario.
struct SelfApp {
  AppSnapshot app;
  std::uint64_t serial = 0;
};

struct WorldState {
  std::vector<Display> displays;
  Permissions permissions;
  std::vector<Process> processes;
  std::vector<App> apps;
  std::vector<Window> windows;  // front to back
  Foreground foreground;
  Point pointer{700, 450};
  PasteboardState pasteboard;
  SystemState system;
  std::vector<std::string> missingFunctions;
  FunctionFaults functionFaults;
  bool windowListAvailable = true;
  bool displayListAvailable = true;
  SpeechState speech;
  ScreenCaptureState screenCapture;
  EventTapState eventTaps;
  ApplicationBundlesState applicationBundles;
  InputState input;
  AudioState audio;
  WindowServerState windowServer;

  // Outside the scenario form.
  SelfApp self;
  std::map<std::uint64_t, AppSnapshot> departed;  // ended instances, by serial
  std::uint64_t nextSerial = 1;
  std::uint64_t nextGeneration = 1;  // of tree nodes: a node's is unique in the world
  PanelTable panels;
  ObserverState observers;  // this program's notification observers and event monitors
  PanelInputState panelInput;  // this program's panels' input and drag sessions
  AXObserverState axObservers;  // the program's accessibility observers

  const App* app(pid_t pid) const;
  App* app(pid_t pid);
  const Process* process(pid_t pid) const;
  Process* process(pid_t pid);
  const Window* window(std::uint32_t id) const;
  // The live element with that scenario id in any app's tree.
  std::optional<ElementPlace> element(const std::string& id) const;

  // The snapshot of a live app entry (its executable from its process).
  AppSnapshot snapshot(const App& app) const;
};

}  // namespace platform::sim

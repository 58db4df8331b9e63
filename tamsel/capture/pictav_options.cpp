#include "tamsel/capture/pictav_options.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string_view>

#include "common/text.h"
#include "tamsel/capture/decimal_integer.h"

namespace tamsel {

namespace {

constexpr std::string_view kModeFlags[] = {
    "--check-permissions",
    "--request-permissions",
    "--prepare-permission-setup",
    "--permission-guide",
    "--watch",
    "--computer-frames",
    "--audio-level",
    "--release-held-input",
    "--escape-monitor",
    "--shield",
    "--list-audio-inputs",
};

struct ValueOption {
  std::string_view name;
  std::string_view noun;
};

constexpr ValueOption kValueOptions[] = {
    {"--output-dir", "a path"},
    {"--excluded-bundle-id", "a bundle identifier"},
    {"--permission", "a value"},
    {"--pane", "a value"},
    {"--app-path", "a path"},
    {"--app-name", "a value"},
    {"--window-id", "a window number"},
    {"--out", "a socket path"},
    {"--source", "a value"},
    {"--input-device", "a device UID"},
    {"--pid", "a process identifier"},
};

[[noreturn]] void fail(std::string message) {
  throw PictavFailure("invalid_arguments", std::move(message));
}

const ValueOption* valueOption(std::string_view argument) {
  for (const ValueOption& option : kValueOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

bool isModeFlag(std::string_view argument) {
  for (std::string_view flag : kModeFlags) {
    if (flag == argument) return true;
  }
  return false;
}

bool isBundlePath(const std::string& path) {
  return path.starts_with("/") && path.ends_with(".app");
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string standardizedDirectory(const std::string& path) {
  std::filesystem::path absolute(path);
  if (absolute.is_relative()) absolute = std::filesystem::current_path() / absolute;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.ends_with("/")) text.pop_back();
  return text;
}

// What one parse has read so far.
struct Reading {
  std::optional<std::string> mode;
  std::map<std::string, std::string, std::less<>> values;  // last value of each value option
  PictavPermissionSet permissions;
  std::set<AudioLevelSource> sources;
  bool externalTrigger = false;

  bool given(std::string_view option) const { return values.find(option) != values.end(); }
  std::optional<std::string> value(std::string_view option) const {
    auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool isMode(std::string_view flag) const { return mode && *mode == flag; }
  bool watchArgumentsGiven() const {
    return given("--output-dir") || given("--excluded-bundle-id") || externalTrigger;
  }
  void rejectWatchArguments(const char* message) const {
    if (watchArgumentsGiven()) fail(message);
  }
  void rejectPermissions(std::string_view flag) const {
    if (!permissions.empty()) fail(std::string(flag) + " does not accept permission selectors.");
  }
  PictavPermissionSet permissionsOrDefault() const {
    if (!permissions.empty()) return permissions;
    return {PictavPermission::inputMonitoring, PictavPermission::screenRecording};
  }
  std::string bundlePathForSetup() const {
    std::optional<std::string> path = value("--app-path");
    if (!path || !isBundlePath(*path)) {
      throw PictavFailure("permission_setup_bundle_unavailable",
                          "Move this app to Applications and reopen it before granting access.");
    }
    return *path;
  }
};

Reading readArguments(const std::vector<std::string>& arguments) {
  Reading r;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (isModeFlag(argument)) {
      if (r.mode) fail("Choose exactly one helper mode.");
      r.mode = argument;
    } else if (const ValueOption* option = valueOption(argument)) {
      if (i + 1 >= arguments.size()) {
        fail(std::string(option->name) + " requires " + std::string(option->noun) + ".");
      }
      const std::string& value = arguments[++i];
      if (argument == "--permission") {
        std::optional<PictavPermission> permission = pictavPermissionFromRawValue(value);
        if (!permission) {
          fail("--permission requires accessibility, inputMonitoring, or screenRecording.");
        }
        r.permissions.insert(*permission);
      } else if (argument == "--source") {
        if (value == "system") {
          r.sources.insert(AudioLevelSource::system);
        } else if (value == "microphone") {
          r.sources.insert(AudioLevelSource::microphone);
        } else {
          fail("--source requires system or microphone.");
        }
      } else {
        if (argument == "--input-device") {
          const std::size_t length = common::graphemeCount(value);
          if (length == 0 || length > 512) fail("--input-device requires a device UID.");
        }
        r.values[argument] = value;
      }
    } else if (argument == "--external-trigger") {
      r.externalTrigger = true;
    } else {
      fail("Unknown argument: " + argument);
    }
  }
  return r;
}

void crossCheck(const Reading& r) {
  const bool setupMode =
      r.isMode("--request-permissions") || r.isMode("--prepare-permission-setup");
  if (!r.isMode("--permission-guide") &&
      (r.given("--pane") || r.given("--app-name") || (r.given("--app-path") && !setupMode))) {
    fail("Guide metadata is only used by the permission guide.");
  }
  if (!r.isMode("--computer-frames") &&
      (r.given("--window-id") || r.given("--out") || r.given("--pid"))) {
    fail("Frame arguments are only used by the computer frames mode.");
  }
  if (!r.isMode("--audio-level") && !r.sources.empty()) {
    fail("--source is only used by the audio level mode.");
  }
  if (r.given("--input-device") &&
      !(r.isMode("--audio-level") && r.sources.contains(AudioLevelSource::microphone))) {
    fail("--input-device is only used with --audio-level --source microphone.");
  }
}

PermissionGuideMode permissionGuide(const Reading& r) {
  r.rejectWatchArguments("The permission guide does not accept watch arguments.");
  const std::string pane = r.value("--pane").value_or("");
  const std::string appPath = r.value("--app-path").value_or("");
  const std::optional<std::string> appName = r.value("--app-name");
  const bool paneKnown =
      pane == "accessibility" || pane == "input-monitoring" || pane == "screen-recording";
  const bool nameGood = appName && !appName->empty() && common::graphemeCount(*appName) <= 256;
  if (!r.permissions.empty() || !paneKnown || !isBundlePath(appPath) || !exists(appPath) ||
      !nameGood) {
    fail(
        "The permission guide requires --pane accessibility, input-monitoring, or "
        "screen-recording, the running app bundle, and its name.");
  }
  return {pane, appPath, *appName};
}

WatchMode watch(const Reading& r) {
  r.rejectPermissions("--watch");
  const std::string outputDirectory = r.value("--output-dir").value_or("");
  if (outputDirectory.empty()) fail("--watch requires --output-dir.");
  const std::string excluded = r.value("--excluded-bundle-id").value_or("");
  if (excluded.empty()) fail("--watch requires --excluded-bundle-id.");
  return {standardizedDirectory(outputDirectory), excluded, r.externalTrigger};
}

ComputerFramesMode computerFrames(const Reading& r) {
  r.rejectWatchArguments("Computer frames do not accept watch arguments.");
  r.rejectPermissions("--computer-frames");
  std::optional<std::uint32_t> windowID;
  if (std::optional<std::string> text = r.value("--window-id")) {
    windowID = readDecimalInteger<std::uint32_t>(*text);
  }
  if (!windowID || *windowID == 0)
    fail("--computer-frames requires --window-id with a window number.");
  const std::string socketPath = r.value("--out").value_or("");
  if (!socketPath.starts_with("/") || socketPath.size() >= 104) {
    fail("--computer-frames requires --out with a unix socket path.");
  }
  std::optional<std::int32_t> ownerPID;
  if (std::optional<std::string> text = r.value("--pid")) {
    ownerPID = readDecimalInteger<std::int32_t>(*text);
    if (!ownerPID || *ownerPID < 1) fail("--pid requires a process identifier.");
  }
  return {*windowID, ownerPID, socketPath};
}

AudioLevelMode audioLevel(const Reading& r) {
  r.rejectWatchArguments("The audio level reader does not accept watch arguments.");
  r.rejectPermissions("--audio-level");
  if (r.sources.empty()) fail("--audio-level requires at least one --source system or microphone.");
  return {r.sources, r.value("--input-device")};
}

}  // namespace

PictavOptions PictavOptions::parse(const std::vector<std::string>& rawArguments) {
  // The system hands a program its arguments as text: bytes that are not UTF-8 read as U+FFFD.
  std::vector<std::string> arguments;
  for (const std::string& argument : rawArguments)
    arguments.push_back(common::repairedUtf8(argument));

  const Reading r = readArguments(arguments);
  crossCheck(r);

  if (r.isMode("--permission-guide")) return {permissionGuide(r)};
  if (r.isMode("--check-permissions")) {
    r.rejectWatchArguments("Permission checks do not accept watch arguments.");
    return {CheckPermissionsMode{r.permissionsOrDefault()}};
  }
  if (r.isMode("--request-permissions")) {
    r.rejectWatchArguments("Permission requests do not accept watch arguments.");
    return {RequestPermissionsMode{r.permissionsOrDefault(), r.bundlePathForSetup()}};
  }
  if (r.isMode("--prepare-permission-setup")) {
    r.rejectWatchArguments("Permission setup does not accept watch arguments.");
    return {PreparePermissionSetupMode{r.permissionsOrDefault(), r.bundlePathForSetup()}};
  }
  if (r.isMode("--release-held-input")) {
    r.rejectWatchArguments("Held-input release does not accept watch arguments.");
    r.rejectPermissions("--release-held-input");
    return {ReleaseHeldInputMode{}};
  }
  if (r.isMode("--watch")) return {watch(r)};
  if (r.isMode("--escape-monitor")) {
    r.rejectWatchArguments("The Escape monitor does not accept watch arguments.");
    r.rejectPermissions("--escape-monitor");
    return {EscapeMonitorMode{}};
  }
  if (r.isMode("--computer-frames")) return {computerFrames(r)};
  if (r.isMode("--shield")) {
    r.rejectWatchArguments("The activation shield does not accept watch arguments.");
    r.rejectPermissions("--shield");
    return {ShieldMode{}};
  }
  if (r.isMode("--audio-level")) return {audioLevel(r)};
  if (r.isMode("--list-audio-inputs")) {
    r.rejectWatchArguments("The audio input list does not accept watch arguments.");
    r.rejectPermissions("--list-audio-inputs");
    return {ListAudioInputsMode{}};
  }
  fail(
      "Expected --check-permissions, --request-permissions, --prepare-permission-setup, "
      "--release-held-input, --watch, --permission-guide, --computer-frames, --escape-monitor, "
      "--shield, --audio-level, or --list-audio-inputs.");
}

}  // namespace tamsel

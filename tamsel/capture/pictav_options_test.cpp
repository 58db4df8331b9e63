#include "tamsel/capture/pictav_options.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamsel {
namespace {

using Arguments = std::vector<std::string>;

PictavFailure refusal(const Arguments& arguments) {
  try {
    PictavOptions::parse(arguments);
  } catch (const PictavFailure& failure) {
    return failure;
  }
  return PictavFailure("", "accepted");
}

template <class Mode>
Mode parsed(const Arguments& arguments) {
  try {
    const PictavMode mode = PictavOptions::parse(arguments).mode;
    if (const Mode* m = std::get_if<Mode>(&mode)) return *m;
    ADD_FAILURE() << "another mode, index " << mode.index();
  } catch (const PictavFailure& failure) {
    ADD_FAILURE() << failure.message;
  }
  return Mode{};
}

std::string repeated(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// A real bundle directory for the permission guide, which tests that it exists.
class PictavOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tamsel-options-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    bundle_ = directory_ + "/Kiv.app";
    std::filesystem::create_directory(bundle_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string directory_;
  std::string bundle_;
};

TEST_F(PictavOptionsTest, RefusesEachBadCommandLineWithItsMessage) {
  const std::string guideRequires =
      "The permission guide requires --pane accessibility, input-monitoring, or "
      "screen-recording, the running app bundle, and its name.";
  const std::string socket = "/" + std::string(103, 's');
  const struct {
    Arguments arguments;
    std::string message;
  } cases[] = {
      {{},
       "Expected --check-permissions, --request-permissions, --prepare-permission-setup, "
       "--release-held-input, --watch, --permission-guide, --computer-frames, --escape-monitor, "
       "--shield, --audio-level, or --list-audio-inputs."},
      {{"--watch", "--watch"}, "Choose exactly one helper mode."},
      {{"--watch", "--bogus", "--shield"}, "Unknown argument: --bogus"},
      {{"--watch", "--shield", "--bogus"}, "Choose exactly one helper mode."},
      {{"--shield", "-x"}, "Unknown argument: -x"},
      {{"--shield", "bad\xff"}, "Unknown argument: bad\xEF\xBF\xBD"},
      {{"--watch", "--output-dir"}, "--output-dir requires a path."},
      {{"--watch", "--excluded-bundle-id"}, "--excluded-bundle-id requires a bundle identifier."},
      {{"--check-permissions", "--permission"}, "--permission requires a value."},
      {{"--permission-guide", "--pane"}, "--pane requires a value."},
      {{"--permission-guide", "--app-path"}, "--app-path requires a path."},
      {{"--permission-guide", "--app-name"}, "--app-name requires a value."},
      {{"--computer-frames", "--window-id"}, "--window-id requires a window number."},
      {{"--computer-frames", "--out"}, "--out requires a socket path."},
      {{"--audio-level", "--source"}, "--source requires a value."},
      {{"--audio-level", "--input-device"}, "--input-device requires a device UID."},
      {{"--computer-frames", "--pid"}, "--pid requires a process identifier."},
      {{"--check-permissions", "--permission", "Accessibility"},
       "--permission requires accessibility, inputMonitoring, or screenRecording."},
      {{"--audio-level", "--source", "speaker"}, "--source requires system or microphone."},
      {{"--audio-level", "--source", "microphone", "--input-device", ""},
       "--input-device requires a device UID."},
      {{"--audio-level", "--input-device", repeated("\xC3\xA9", 513)},
       "--input-device requires a device UID."},
      {{"--pane", "--check-permissions"}, "Guide metadata is only used by the permission guide."},
      {{"--check-permissions", "--app-path", "/Applications/A.app"},
       "Guide metadata is only used by the permission guide."},
      {{"--shield", "--app-name", "A"}, "Guide metadata is only used by the permission guide."},
      {{"--watch", "--out", "/tmp/s"},
       "Frame arguments are only used by the computer frames mode."},
      {{"--shield", "--pid", "7"}, "Frame arguments are only used by the computer frames mode."},
      {{"--source", "system", "--check-permissions"},
       "--source is only used by the audio level mode."},
      {{"--audio-level", "--input-device", "X"},
       "--input-device is only used with --audio-level --source microphone."},
      {{"--audio-level", "--source", "system", "--input-device", "X"},
       "--input-device is only used with --audio-level --source microphone."},
      {{"--permission-guide", "--external-trigger"},
       "The permission guide does not accept watch arguments."},
      {{"--permission-guide", "--pane", "accessibility", "--app-path", "/nowhere/A.app",
        "--app-name", "A"},
       guideRequires},
      {{"--permission-guide", "--pane", "inputMonitoring", "--app-path", "BUNDLE", "--app-name",
        "A"},
       guideRequires},
      {{"--permission-guide", "--pane", "accessibility", "--app-path", "BUNDLE", "--app-name", "A",
        "--permission", "accessibility"},
       guideRequires},
      {{"--permission-guide", "--pane", "accessibility", "--app-path", "BUNDLE", "--app-name", ""},
       guideRequires},
      {{"--permission-guide", "--pane", "accessibility", "--app-path", "BUNDLE", "--app-name",
        repeated("a", 257)},
       guideRequires},
      {{"--permission-guide", "--pane", "accessibility", "--app-path", "BUNDLE"}, guideRequires},
      {{"--check-permissions", "--output-dir", "/tmp/o"},
       "Permission checks do not accept watch arguments."},
      {{"--request-permissions", "--excluded-bundle-id", "x"},
       "Permission requests do not accept watch arguments."},
      {{"--prepare-permission-setup", "--external-trigger"},
       "Permission setup does not accept watch arguments."},
      {{"--release-held-input", "--output-dir", ""},
       "Held-input release does not accept watch arguments."},
      {{"--release-held-input", "--permission", "accessibility"},
       "--release-held-input does not accept permission selectors."},
      {{"--watch", "--permission", "screenRecording", "--output-dir", "/tmp/o"},
       "--watch does not accept permission selectors."},
      {{"--watch", "--output-dir", "", "--excluded-bundle-id", "com.kiv"},
       "--watch requires --output-dir."},
      {{"--watch", "--excluded-bundle-id", "com.kiv"}, "--watch requires --output-dir."},
      {{"--watch", "--output-dir", "/tmp/o", "--excluded-bundle-id", ""},
       "--watch requires --excluded-bundle-id."},
      {{"--escape-monitor", "--external-trigger"},
       "The Escape monitor does not accept watch arguments."},
      {{"--escape-monitor", "--permission", "inputMonitoring"},
       "--escape-monitor does not accept permission selectors."},
      {{"--computer-frames", "--output-dir", "/o", "--window-id", "7", "--out", "/s"},
       "Computer frames do not accept watch arguments."},
      {{"--computer-frames", "--permission", "screenRecording"},
       "--computer-frames does not accept permission selectors."},
      {{"--computer-frames", "--out", "/tmp/s"},
       "--computer-frames requires --window-id with a window number."},
      {{"--computer-frames", "--window-id", "0", "--out", "/tmp/s"},
       "--computer-frames requires --window-id with a window number."},
      {{"--computer-frames", "--window-id", "-1", "--out", "/tmp/s"},
       "--computer-frames requires --window-id with a window number."},
      {{"--computer-frames", "--window-id", "4294967296", "--out", "/tmp/s"},
       "--computer-frames requires --window-id with a window number."},
      {{"--computer-frames", "--window-id", " 7", "--out", "/tmp/s"},
       "--computer-frames requires --window-id with a window number."},
      {{"--computer-frames", "--window-id", "7"},
       "--computer-frames requires --out with a unix socket path."},
      {{"--computer-frames", "--window-id", "7", "--out", "tmp/s"},
       "--computer-frames requires --out with a unix socket path."},
      {{"--computer-frames", "--window-id", "7", "--out", socket},
       "--computer-frames requires --out with a unix socket path."},
      {{"--computer-frames", "--window-id", "7", "--out", "/tmp/s", "--pid", "0"},
       "--pid requires a process identifier."},
      {{"--computer-frames", "--window-id", "7", "--out", "/tmp/s", "--pid", "2147483648"},
       "--pid requires a process identifier."},
      {{"--computer-frames", "--window-id", "7", "--out", "/tmp/s", "--pid", "12a"},
       "--pid requires a process identifier."},
      {{"--shield", "--output-dir", ""}, "The activation shield does not accept watch arguments."},
      {{"--shield", "--permission", "accessibility"},
       "--shield does not accept permission selectors."},
      {{"--audio-level", "--external-trigger", "--source", "system"},
       "The audio level reader does not accept watch arguments."},
      {{"--audio-level", "--source", "system", "--permission", "accessibility"},
       "--audio-level does not accept permission selectors."},
      {{"--audio-level"}, "--audio-level requires at least one --source system or microphone."},
      {{"--list-audio-inputs", "--output-dir", "/o"},
       "The audio input list does not accept watch arguments."},
      {{"--list-audio-inputs", "--permission", "accessibility"},
       "--list-audio-inputs does not accept permission selectors."},
  };
  for (const auto& c : cases) {
    Arguments arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "BUNDLE") argument = bundle_;
    }
    const PictavFailure failure = refusal(arguments);
    EXPECT_EQ(failure.code, "invalid_arguments") << c.message;
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST_F(PictavOptionsTest, PermissionSetupNeedsABundlePathButNotAnExistingOne) {
  for (const char* flag : {"--request-permissions", "--prepare-permission-setup"}) {
    for (const Arguments& arguments :
         {Arguments{flag}, Arguments{flag, "--app-path", "Applications/A.app"},
          Arguments{flag, "--app-path", "/Applications/A"}}) {
      const PictavFailure failure = refusal(arguments);
      EXPECT_EQ(failure, PictavFailure("permission_setup_bundle_unavailable",
                                       "Move this app to Applications and reopen it before "
                                       "granting access."))
          << flag;
    }
  }
  const auto request =
      parsed<RequestPermissionsMode>({"--request-permissions", "--app-path", "/Applications/A.app",
                                      "--permission", "accessibility"});
  EXPECT_EQ(request.appPath, "/Applications/A.app");
  EXPECT_EQ(request.permissions, PictavPermissionSet{PictavPermission::accessibility});
  const auto setup =
      parsed<PreparePermissionSetupMode>({"--prepare-permission-setup", "--app-path", "/A.app"});
  EXPECT_EQ(setup.permissions, (PictavPermissionSet{PictavPermission::inputMonitoring,
                                                    PictavPermission::screenRecording}));
}

TEST_F(PictavOptionsTest, ReadsEachModeWithItsValues) {
  EXPECT_EQ(
      parsed<CheckPermissionsMode>({"--check-permissions"}).permissions,
      (PictavPermissionSet{PictavPermission::inputMonitoring, PictavPermission::screenRecording}));
  EXPECT_EQ(parsed<CheckPermissionsMode>({"--check-permissions", "--permission", "accessibility",
                                          "--permission", "accessibility"})
                .permissions,
            PictavPermissionSet{PictavPermission::accessibility});

  const auto guide =
      parsed<PermissionGuideMode>({"--app-name", repeated("\xC3\xA9", 256), "--permission-guide",
                                   "--pane", "screen-recording", "--app-path", bundle_});
  EXPECT_EQ(guide.pane, "screen-recording");
  EXPECT_EQ(guide.appPath, bundle_);
  EXPECT_EQ(guide.appName, repeated("\xC3\xA9", 256));

  const auto watch = parsed<WatchMode>({"--watch", "--output-dir", "/tmp/a/./b/../c/",
                                        "--excluded-bundle-id", "com.kiv", "--external-trigger"});
  EXPECT_EQ(watch.outputDirectory, "/tmp/a/c");
  EXPECT_EQ(watch.excludedBundleIdentifier, "com.kiv");
  EXPECT_TRUE(watch.externalTrigger);
  const std::string here = std::filesystem::current_path().lexically_normal().string();
  EXPECT_EQ(parsed<WatchMode>(
                {"--watch", "--output-dir", "out/../shots", "--excluded-bundle-id", "--watch"})
                .outputDirectory,
            (here == "/" ? "" : here) + "/shots");
  EXPECT_FALSE(parsed<WatchMode>({"--watch", "--output-dir", "/o", "--excluded-bundle-id", "k"})
                   .externalTrigger);

  const std::string socket = "/" + std::string(102, 's');  // 103 bytes
  const auto frames = parsed<ComputerFramesMode>(
      {"--computer-frames", "--window-id", "+7", "--out", socket, "--window-id", "4294967295"});
  EXPECT_EQ(frames.windowID, 4294967295u);
  EXPECT_EQ(frames.socketPath, socket);
  EXPECT_EQ(frames.ownerPID, std::nullopt);
  EXPECT_EQ(parsed<ComputerFramesMode>(
                {"--computer-frames", "--window-id", "+7", "--out", "/s", "--pid", "2147483647"})
                .ownerPID,
            2147483647);
  EXPECT_EQ(parsed<ComputerFramesMode>({"--computer-frames", "--window-id", "+7", "--out", "/s"})
                .windowID,
            7u);

  const auto audio =
      parsed<AudioLevelMode>({"--audio-level", "--source", "system", "--source", "system"});
  EXPECT_EQ(audio.sources, std::set<AudioLevelSource>{AudioLevelSource::system});
  EXPECT_EQ(audio.inputDeviceUID, std::nullopt);
  const std::string device = repeated("\xE2\x82\xAC", 512);
  EXPECT_EQ(
      parsed<AudioLevelMode>({"--audio-level", "--input-device", device, "--source", "microphone"})
          .inputDeviceUID,
      device);

  for (const char* flag :
       {"--release-held-input", "--escape-monitor", "--shield", "--list-audio-inputs"}) {
    EXPECT_EQ(refusal({flag}).message, "accepted") << flag;
  }
  EXPECT_EQ(PictavOptions::parse({"--list-audio-inputs"}).mode.index(), 10u);
  EXPECT_EQ(PictavOptions::parse({"--shield"}).mode.index(), 9u);
}

}  // namespace
}  // namespace tamsel

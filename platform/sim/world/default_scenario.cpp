#include "platform/sim/world/default_scenario.h"

namespace platform::sim {

const Json& defaultScenario() {
  static const Json* const scenario = new Json(Json::parse(R"json({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}, "scale": 2}],
  "permissions": {"accessibility": "granted", "screenRecording": "granted",
                  "inputMonitoring": "granted", "microphone": "authorized",
                  "speechRecognition": "authorized",
                  "prompts": {"accessibility": "grant", "screenRecording": "grant",
                              "inputMonitoring": "grant"}},
  "processes": [
    {"pid": 4242, "startTime": 1765000000.25,
     "executable": "/Applications/Notes.app/Contents/MacOS/Notes"},
    {"pid": 4343, "startTime": 1765000100.5,
     "executable": "/Applications/Browser.app/Contents/MacOS/Browser"}],
  "apps": [
    {"pid": 4242, "bundleId": "com.example.notes", "name": "Notes",
     "bundlePath": "/Applications/Notes.app", "activationPolicy": "regular",
     "ui": {"id": "notes", "role": "AXApplication", "title": "Notes",
            "attributes": {"AXFocusedUIElement": {"element": "field"}}, "children": [
       {"id": "todo", "role": "AXWindow", "title": "Todo", "windowNumber": 77,
        "frame": {"x": 100, "y": 50, "width": 1000, "height": 800}, "children": [
          {"id": "field", "role": "AXTextField", "value": "hello",
           "frame": {"x": 140, "y": 120, "width": 600, "height": 24},
           "settable": ["AXValue", "AXSelectedTextRange"], "attributes": {"AXEnabled": true}},
          {"id": "save", "role": "AXButton", "title": "Save",
           "frame": {"x": 960, "y": 790, "width": 100, "height": 32}, "actions": ["AXPress"],
           "attributes": {"AXEnabled": true}}]}]}},
    {"pid": 4343, "bundleId": "com.example.browser", "name": "Browser",
     "bundlePath": "/Applications/Browser.app", "activationPolicy": "regular",
     "ui": {"id": "browser", "role": "AXApplication", "title": "Browser", "children": [
       {"id": "start", "role": "AXWindow", "title": "Start Page", "windowNumber": 88,
        "frame": {"x": 200, "y": 80, "width": 1100, "height": 760}}]}}],
  "windows": [
    {"id": 88, "pid": 4343, "title": "Start Page",
     "bounds": {"x": 200, "y": 80, "width": 1100, "height": 760}, "fill": "#ffffff"},
    {"id": 77, "pid": 4242, "title": "Todo",
     "bounds": {"x": 100, "y": 50, "width": 1000, "height": 800}, "fill": "#f4f1e8"}],
  "foreground": {"pid": 4343, "keyFocusPid": 4343},
  "pointer": {"x": 700, "y": 450},
  "pasteboard": {"items": [{"public.utf8-plain-text": "hello"}]},
  "system": {"osVersion": "14.5", "locale": "en_US", "reduceMotion": false, "secureInput": false,
             "screenLocked": false, "onConsole": true},
  "missingFunctions": [],
  "windowListAvailable": true,
  "audio": {
    "devices": [
      {"id": 73, "uid": "BuiltInMicrophoneDevice", "name": "MacBook Pro Microphone",
       "transport": "bltn", "inputChannels": 1, "outputChannels": 0},
      {"id": 80, "uid": "BuiltInSpeakerDevice", "name": "MacBook Pro Speakers",
       "transport": "bltn", "inputChannels": 0, "outputChannels": 2}],
    "defaultInput": 73}
})json"));
  return *scenario;
}

}  // namespace platform::sim

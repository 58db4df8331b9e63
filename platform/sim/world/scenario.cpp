#include "platform/sim/world/scenario.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "platform/sim/accessibility/element_tree.h"
#include "platform/sim/appkit/application_bundles_state.h"
#include "platform/sim/appkit/icon_image.h"
#include "platform/sim/pasteboard/pasteboard_form.h"
#include "platform/sim/world/scenario_values.h"

namespace platform::sim {

namespace {

using scenario_value::boolean;
using scenario_value::fail;
using scenario_value::integer;

// One JSON object with a fixed set of keys, each optional.
class Fields {
 public:
  Fields(const Json& value, std::string where, std::initializer_list<const char*> known)
      : value_(value), where_(std::move(where)) {
    if (!value.is_object()) fail(where_, "expected an object");
    for (const auto& item : value.items()) {
      bool found = false;
      for (const char* key : known) found = found || item.key() == key;
      if (!found) fail(where_ + "/" + item.key(), "unknown key");
    }
  }

  template <class Read>
  void on(const char* key, Read&& read) const {
    auto it = value_.find(key);
    if (it != value_.end()) read(*it, where_ + "/" + key);
  }

 private:
  const Json& value_;
  std::string where_;
};


double number(const Json& v, const std::string& at) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) fail(at, "expected a number");
  return v.get<double>();
}


std::string string(const Json& v, const std::string& at) {
  if (!v.is_string()) fail(at, "expected a string");
  return v.get<std::string>();
}

// null means absent.
std::optional<std::string> optionalString(const Json& v, const std::string& at) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(at, "expected a string or null");
  return v.get<std::string>();
}

pid_t pidValue(const Json& v, const std::string& at) {
  return static_cast<pid_t>(integer(v, at, 1, std::numeric_limits<std::int32_t>::max()));
}

// Foreground pids may name nothing (0: no app in front).
pid_t anyPid(const Json& v, const std::string& at) {
  return static_cast<pid_t>(integer(v, at, 0, std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t windowNumber(const Json& v, const std::string& at) {
  return static_cast<std::uint32_t>(integer(v, at, 1, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t int32(const Json& v, const std::string& at) {
  return static_cast<std::int32_t>(integer(v, at, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

template <class Enum, std::size_t N>
Enum named(const Json& v, const std::string& at, const std::pair<const char*, Enum> (&names)[N]) {
  if (v.is_string()) {
    for (const auto& [name, value] : names) {
      if (v.get_ref<const std::string&>() == name) return value;
    }
  }
  std::string expected;
  for (const auto& entry : names) {
    expected += (expected.empty() ? "\"" : ", \"") + std::string(entry.first) + "\"";
  }
  fail(at, "expected one of " + expected);
}

constexpr std::pair<const char*, ActivationPolicy> kPolicies[] = {
    {"regular", ActivationPolicy::regular},
    {"accessory", ActivationPolicy::accessory},
    {"prohibited", ActivationPolicy::prohibited}};
constexpr std::pair<const char*, Grant> kGrants[] = {{"granted", Grant::granted},
                                                     {"denied", Grant::denied}};
constexpr std::pair<const char*, Authorization> kAuthorizations[] = {
    {"notDetermined", Authorization::notDetermined},
    {"authorized", Authorization::authorized},
    {"denied", Authorization::denied},
    {"restricted", Authorization::restricted}};
constexpr std::pair<const char*, PromptPolicy> kPromptPolicies[] = {
    {"grant", PromptPolicy::grant}, {"deny", PromptPolicy::deny}, {"ignore", PromptPolicy::ignore}};

template <class Enum, std::size_t N>
const char* nameOf(Enum value, const std::pair<const char*, Enum> (&names)[N]) {
  for (const auto& [name, entry] : names) {
    if (entry == value) return name;
  }
  return "";
}

void readRect(const Json& v, const std::string& at, Rect& rect) {
  Fields f(v, at, {"x", "y", "width", "height"});
  f.on("x", [&](const Json& j, const std::string& w) { rect.x = number(j, w); });
  f.on("y", [&](const Json& j, const std::string& w) { rect.y = number(j, w); });
  f.on("width", [&](const Json& j, const std::string& w) { rect.width = number(j, w); });
  f.on("height", [&](const Json& j, const std::string& w) { rect.height = number(j, w); });
}

template <class Entry, class Read>
std::vector<Entry> readList(const Json& v, const std::string& at, Read&& read) {
  if (!v.is_array()) fail(at, "expected an array");
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < v.size(); ++i) {
    entries.push_back(read(v[i], at + "/" + std::to_string(i)));
  }
  return entries;
}

Display readDisplay(const Json& v, const std::string& at) {
  Display d;
  Fields f(v, at, {"id", "bounds", "scale", "pixelsWide", "screenNumber", "visibleBounds"});
  f.on("id", [&](const Json& j, const std::string& w) {
    d.id = static_cast<std::uint32_t>(integer(j, w, 0, std::numeric_limits<std::uint32_t>::max()));
  });
  f.on("bounds", [&](const Json& j, const std::string& w) { readRect(j, w, d.bounds); });
  f.on("scale", [&](const Json& j, const std::string& w) {
    d.scale = number(j, w);
    if (d.scale <= 0) fail(w, "expected a number > 0");
  });
  f.on("pixelsWide", [&](const Json& j, const std::string& w) {
    if (!j.is_null()) d.pixelsWide = static_cast<std::uint32_t>(integer(j, w, 0, 1 << 20));
  });
  f.on("screenNumber", [&](const Json& j, const std::string&) { d.screenNumber = j; });
  f.on("visibleBounds", [&](const Json& j, const std::string& w) {
    if (!j.is_null()) readRect(j, w, d.visibleBounds.emplace());
  });
  return d;
}

Process readProcess(const Json& v, const std::string& at) {
  Process p;
  p.uid = geteuid();
  Fields f(v, at, {"pid", "uid", "startTime", "executable", "readable"});
  f.on("pid", [&](const Json& j, const std::string& w) { p.pid = pidValue(j, w); });
  f.on("uid", [&](const Json& j, const std::string& w) {
    p.uid = static_cast<uid_t>(integer(j, w, 0, std::numeric_limits<std::uint32_t>::max()));
  });
  f.on("startTime", [&](const Json& j, const std::string& w) {
    p.startTime = number(j, w);
    if (p.startTime < 0) fail(w, "expected a number >= 0");
  });
  f.on("executable",
       [&](const Json& j, const std::string& w) { p.executable = optionalString(j, w); });
  f.on("readable", [&](const Json& j, const std::string& w) { p.readable = boolean(j, w); });
  return p;
}

// 0, or a size the padded icon can take exactly (its natural PNG is always smaller).
std::int64_t readIconPngBytes(const Json& v, const std::string& at) {
  const std::int64_t bytes = integer(v, at, 0, std::numeric_limits<std::int32_t>::max());
  if (bytes != 0 && bytes < kMinimumPaddedIconPngBytes) {
    fail(at, "expected 0 or at least " + std::to_string(kMinimumPaddedIconPngBytes));
  }
  return bytes;
}

App readApp(const Json& v, const std::string& at) {
  App a;
  Fields f(v, at,
           {"pid", "bundleId", "name", "bundlePath", "activationPolicy", "terminated", "ui",
            "iconPngBytes", "localFocus", "paste"});
  f.on("pid", [&](const Json& j, const std::string& w) { a.pid = pidValue(j, w); });
  f.on("bundleId", [&](const Json& j, const std::string& w) { a.bundleId = optionalString(j, w); });
  f.on("name", [&](const Json& j, const std::string& w) { a.name = optionalString(j, w); });
  f.on("bundlePath",
       [&](const Json& j, const std::string& w) { a.bundlePath = optionalString(j, w); });
  f.on("activationPolicy",
       [&](const Json& j, const std::string& w) { a.activationPolicy = named(j, w, kPolicies); });
  f.on("terminated", [&](const Json& j, const std::string& w) { a.terminated = boolean(j, w); });
  // "ui" is checked and made into a tree once every entry has been read.
  f.on("iconPngBytes", [&](const Json& j, const std::string& w) {
    a.iconPngBytes = j.is_null() ? std::nullopt : std::optional(readIconPngBytes(j, w));
  });
  f.on("localFocus", [&](const Json& j, const std::string& w) {
    a.localFocus = readAppLocalFocus(j, w, a.localFocus);
  });
  f.on("paste",
       [&](const Json& j, const std::string& w) { a.paste = readAppPaste(j, w, a.paste); });
  return a;
}

Window readWindow(const Json& v, const std::string& at) {
  Window win;
  Fields f(v, at,
           {"id", "pid", "title", "bounds", "layer", "alpha", "onScreen", "sharingState", "fill",
            "info"});
  f.on("id", [&](const Json& j, const std::string& w) { win.id = windowNumber(j, w); });
  f.on("pid", [&](const Json& j, const std::string& w) { win.pid = pidValue(j, w); });
  f.on("title", [&](const Json& j, const std::string& w) { win.title = optionalString(j, w); });
  f.on("bounds", [&](const Json& j, const std::string& w) { readRect(j, w, win.bounds); });
  f.on("layer", [&](const Json& j, const std::string& w) { win.layer = int32(j, w); });
  f.on("alpha", [&](const Json& j, const std::string& w) { win.alpha = number(j, w); });
  f.on("onScreen", [&](const Json& j, const std::string& w) { win.onScreen = boolean(j, w); });
  f.on("sharingState",
       [&](const Json& j, const std::string& w) { win.sharingState = int32(j, w); });
  f.on("fill", [&](const Json& j, const std::string& w) { win.fill = string(j, w); });
  f.on("info", [&](const Json& j, const std::string& w) {
    if (!j.is_object()) fail(w, "expected an object");
    win.info = j;
  });
  return win;
}

Permissions readPermissions(const Json& v, const std::string& at) {
  Permissions p;
  Fields f(v, at,
           {"accessibility", "screenRecording", "inputMonitoring", "microphone",
            "speechRecognition", "prompts"});
  f.on("accessibility",
       [&](const Json& j, const std::string& w) { p.accessibility = named(j, w, kGrants); });
  f.on("screenRecording",
       [&](const Json& j, const std::string& w) { p.screenRecording = named(j, w, kGrants); });
  f.on("inputMonitoring",
       [&](const Json& j, const std::string& w) { p.inputMonitoring = named(j, w, kGrants); });
  f.on("microphone",
       [&](const Json& j, const std::string& w) { p.microphone = named(j, w, kAuthorizations); });
  f.on("speechRecognition", [&](const Json& j, const std::string& w) {
    p.speechRecognition = named(j, w, kAuthorizations);
  });
  f.on("prompts", [&](const Json& j, const std::string& w) {
    Fields prompts(j, w, {"accessibility", "screenRecording", "inputMonitoring"});
    prompts.on("accessibility", [&](const Json& k, const std::string& x) {
      p.accessibilityPrompt = named(k, x, kPromptPolicies);
    });
    prompts.on("screenRecording", [&](const Json& k, const std::string& x) {
      p.screenRecordingPrompt = named(k, x, kPromptPolicies);
    });
    prompts.on("inputMonitoring", [&](const Json& k, const std::string& x) {
      p.inputMonitoringPrompt = named(k, x, kPromptPolicies);
    });
  });
  return p;
}

SystemState readSystem(const Json& v, const std::string& at) {
  SystemState s;
  Fields f(v, at,
           {"osVersion", "locale", "reduceMotion", "secureInput", "screenLocked", "onConsole",
            "sessionReadable", "sessionInfo", "accentColor"});
  f.on("osVersion", [&](const Json& j, const std::string& w) { s.osVersion = string(j, w); });
  f.on("locale", [&](const Json& j, const std::string& w) { s.locale = string(j, w); });
  f.on("reduceMotion",
       [&](const Json& j, const std::string& w) { s.reduceMotion = boolean(j, w); });
  f.on("accentColor", [&](const Json& j, const std::string& w) {
    s.accentColor = string(j, w);
    if (s.accentColor.size() != 7 || s.accentColor[0] != '#' ||
        s.accentColor.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
      fail(w, "expected a colour \"#rrggbb\"");
    }
  });
  f.on("secureInput", [&](const Json& j, const std::string& w) { s.secureInput = boolean(j, w); });
  f.on("screenLocked",
       [&](const Json& j, const std::string& w) { s.screenLocked = boolean(j, w); });
  f.on("onConsole", [&](const Json& j, const std::string& w) { s.onConsole = boolean(j, w); });
  f.on("sessionReadable",
       [&](const Json& j, const std::string& w) { s.sessionReadable = boolean(j, w); });
  f.on("sessionInfo", [&](const Json& j, const std::string& w) {
    if (!j.is_object()) fail(w, "expected an object");
    s.sessionInfo = j;
  });
  return s;
}

template <class Entry, class Key>
void requireUnique(const std::vector<Entry>& entries, const std::string& list, const char* key,
                   Key&& keyOf) {
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int64_t k = keyOf(entries[i]);
    if (!seen.insert(k).second) {
      fail("/" + list + "/" + std::to_string(i) + "/" + key, "duplicate " + std::to_string(k));
    }
  }
}

// "/Applications/Notes.app" -> "/Applications/Notes.app/Contents/MacOS/Notes".
std::optional<std::string> executableUnder(const std::optional<std::string>& bundlePath) {
  if (!bundlePath || bundlePath->empty()) return std::nullopt;
  std::string path = *bundlePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string stem = path.substr(path.find_last_of('/') + 1);
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".app") == 0) {
    stem.resize(stem.size() - 4);
  }
  return path + "/Contents/MacOS/" + stem;
}

Json rectJson(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Json optionalJson(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// A tree written by reference: the app's index in the state written, as binary data, which no
// text JSON can hold.
bool isTreeReference(const Json& ui) { return ui.is_binary(); }

// Every app's tree: the one a reference names, else one made from its checked "ui" (the default
// application element when none is given). Ids are unique across all apps.
void readTrees(const Json& apps, const WorldState& base, WorldState& s) {
  static const auto* const kDefaultUi =
      new Json{{"role", "AXApplication"}, {"children", Json::array()}};
  std::set<std::string> ids;
  const ClaimId claim = [&](const std::string& id) { return ids.insert(id).second; };
  for (std::size_t i = 0; i < s.apps.size(); ++i) {
    const std::string where = "/apps/" + std::to_string(i) + "/ui";
    auto ui = apps[i].find("ui");
    if (ui != apps[i].end() && isTreeReference(*ui)) {
      s.apps[i].ui = base.apps.at(static_cast<std::size_t>(ui->get_binary().subtype())).ui;
      s.apps[i].ui->forEachId([&](const std::string& id, NodeIndex node) {
        if (!claim(id)) {
          fail(where + s.apps[i].ui->path(node) + "/id", "duplicate element id \"" + id + "\"");
        }
      });
      continue;
    }
    const Json& form = ui == apps[i].end() ? *kDefaultUi : *ui;
    checkElementTree(form, where, claim);
    s.apps[i].ui = SharedTree(ElementTree(form, s.nextGeneration));
  }
}

}  // namespace

WorldState readScenario(const Json& scenario, const WorldState& base) {
  WorldState s = base;
  Fields f(scenario, "",
           {"displays",
            "permissions",
            "processes",
            "apps",
            "windows",
            "foreground",
            "pointer",
            "pasteboard",
            "system",
            "missingFunctions",
            "failingFunctions",
            "windowListAvailable",
            "displayListAvailable",
            "speech",
            "screenCapture",
            "eventTaps",
            "windowServer",
            "input",
            "applicationBundles",
            "audio",
            "self",
            "panels",
            "notificationObservers",
            "eventMonitors",
            "drags"});
  f.on("displays", [&](const Json& j, const std::string& w) {
    s.displays = readList<Display>(j, w, readDisplay);
  });
  f.on("permissions",
       [&](const Json& j, const std::string& w) { s.permissions = readPermissions(j, w); });
  f.on("processes", [&](const Json& j, const std::string& w) {
    s.processes = readList<Process>(j, w, readProcess);
  });
  const Json* appsForm = nullptr;
  f.on("apps", [&](const Json& j, const std::string& w) {
    s.apps = readList<App>(j, w, readApp);
    appsForm = &j;
  });
  f.on("windows", [&](const Json& j, const std::string& w) {
    s.windows = readList<Window>(j, w, readWindow);
  });
  f.on("foreground", [&](const Json& j, const std::string& w) {
    Foreground fg;
    Fields g(j, w, {"pid", "keyFocusPid"});
    g.on("pid", [&](const Json& k, const std::string& x) { fg.pid = anyPid(k, x); });
    g.on("keyFocusPid",
         [&](const Json& k, const std::string& x) { fg.keyFocusPid = anyPid(k, x); });
    s.foreground = fg;
  });
  f.on("pointer", [&](const Json& j, const std::string& w) {
    Point p{700, 450};
    Fields g(j, w, {"x", "y"});
    g.on("x", [&](const Json& k, const std::string& x) { p.x = number(k, x); });
    g.on("y", [&](const Json& k, const std::string& x) { p.y = number(k, x); });
    s.pointer = p;
  });
  f.on("pasteboard", [&](const Json& j, const std::string& w) {
    s.pasteboard = readPasteboardForm(j, w, base.pasteboard);
  });
  f.on("system", [&](const Json& j, const std::string& w) { s.system = readSystem(j, w); });
  f.on("missingFunctions", [&](const Json& j, const std::string& w) {
    s.missingFunctions = readList<std::string>(j, w, string);
  });
  f.on("failingFunctions",
       [&](const Json& j, const std::string& w) { s.functionFaults = readFunctionFaults(j, w); });
  f.on("windowListAvailable",
       [&](const Json& j, const std::string& w) { s.windowListAvailable = boolean(j, w); });
  f.on("displayListAvailable",
       [&](const Json& j, const std::string& w) { s.displayListAvailable = boolean(j, w); });
  f.on("speech", [&](const Json& j, const std::string& w) { s.speech = readSpeechState(j, w); });
  f.on("screenCapture", [&](const Json& j, const std::string& w) {
    s.screenCapture = readScreenCapture(j, w, base.screenCapture);
  });
  f.on("windowServer", [&](const Json& j, const std::string& w) {
    s.windowServer = readWindowServer(j, w, base.windowServer);
  });
  f.on("eventTaps", [&](const Json& j, const std::string& w) {
    s.eventTaps = readEventTaps(j, w, base.eventTaps);
  });
  f.on("input",
       [&](const Json& j, const std::string& w) { s.input = readInput(j, w, base.input); });
  f.on("applicationBundles", [&](const Json& j, const std::string& w) {
    s.applicationBundles = readApplicationBundles(j, w);
  });
  f.on("audio",
       [&](const Json& j, const std::string& w) { s.audio = readAudioState(j, w, base.audio); });
  // "self", "panels", "notificationObservers", "eventMonitors" and "drags" are output only: a
  // dump read back must not fail on them.

  requireUnique(s.displays, "displays", "id", [](const Display& d) { return d.id; });
  requireUnique(s.processes, "processes", "pid", [](const Process& p) { return p.pid; });
  requireUnique(s.apps, "apps", "pid", [](const App& a) { return a.pid; });
  requireUnique(s.windows, "windows", "id", [](const Window& w) { return w.id; });

  for (const App& app : s.apps) {
    if (s.process(app.pid)) continue;
    Process p;
    p.pid = app.pid;
    p.uid = geteuid();
    p.executable = executableUnder(app.bundlePath);
    s.processes.push_back(p);
  }

  if (appsForm) readTrees(*appsForm, base, s);
  return s;
}

Json writeScenario(const WorldState& s, Trees trees) {
  Json displays = Json::array();
  for (const Display& d : s.displays) {
    displays.push_back(
        Json{{"id", d.id},
             {"bounds", rectJson(d.bounds)},
             {"scale", d.scale},
             {"pixelsWide", d.pixelsWide ? Json(*d.pixelsWide) : Json(nullptr)},
             {"screenNumber", d.screenNumber.value_or(Json(d.id))},
             {"visibleBounds", d.visibleBounds ? rectJson(*d.visibleBounds) : Json(nullptr)}});
  }
  const Permissions& p = s.permissions;
  Json permissions{{"accessibility", grantName(p.accessibility)},
                   {"screenRecording", grantName(p.screenRecording)},
                   {"inputMonitoring", grantName(p.inputMonitoring)},
                   {"microphone", authorizationName(p.microphone)},
                   {"speechRecognition", authorizationName(p.speechRecognition)},
                   {"prompts",
                    {{"accessibility", promptPolicyName(p.accessibilityPrompt)},
                     {"screenRecording", promptPolicyName(p.screenRecordingPrompt)},
                     {"inputMonitoring", promptPolicyName(p.inputMonitoringPrompt)}}}};
  Json processes = Json::array();
  for (const Process& pr : s.processes) {
    processes.push_back(Json{{"pid", pr.pid},
                             {"uid", pr.uid},
                             {"startTime", pr.startTime},
                             {"executable", optionalJson(pr.executable)}});
    if (!pr.readable) processes.back()["readable"] = false;
  }
  Json apps = Json::array();
  for (std::size_t i = 0; i < s.apps.size(); ++i) {
    const App& a = s.apps[i];
    Json ui =
        trees == Trees::inFull ? a.ui->form() : Json::binary({}, static_cast<std::uint64_t>(i));
    apps.push_back(Json{{"pid", a.pid},
                        {"bundleId", optionalJson(a.bundleId)},
                        {"name", optionalJson(a.name)},
                        {"bundlePath", optionalJson(a.bundlePath)},
                        {"activationPolicy", policyName(a.activationPolicy)},
                        {"terminated", a.terminated},
                        {"ui", std::move(ui)},
                        {"iconPngBytes", a.iconPngBytes ? Json(*a.iconPngBytes) : Json(nullptr)},
                        {"localFocus", writeAppLocalFocus(a.localFocus)},
                        {"paste", writeAppPaste(a.paste)}});
  }
  Json windows = Json::array();
  for (const Window& w : s.windows) {
    windows.push_back(Json{{"id", w.id},
                           {"pid", w.pid},
                           {"title", optionalJson(w.title)},
                           {"bounds", rectJson(w.bounds)},
                           {"layer", w.layer},
                           {"alpha", w.alpha},
                           {"onScreen", w.onScreen},
                           {"sharingState", w.sharingState},
                           {"fill", w.fill},
                           {"info", w.info}});
  }
  Json form{{"displays", displays},
            {"permissions", permissions},
            {"processes", processes},
            {"apps", apps},
            {"windows", windows},
            {"foreground", {{"pid", s.foreground.pid}, {"keyFocusPid", s.foreground.keyFocusPid}}},
            {"pointer", {{"x", s.pointer.x}, {"y", s.pointer.y}}},
            {"pasteboard", writePasteboardForm(s.pasteboard)},
            {"system",
             {{"osVersion", s.system.osVersion},
              {"locale", s.system.locale},
              {"reduceMotion", s.system.reduceMotion},
              {"accentColor", s.system.accentColor},
              {"secureInput", s.system.secureInput},
              {"screenLocked", s.system.screenLocked},
              {"onConsole", s.system.onConsole}}},
            {"missingFunctions", s.missingFunctions},
            {"windowListAvailable", s.windowListAvailable},
            {"displayListAvailable", s.displayListAvailable},
            {"speech", writeSpeechState(s.speech)},
            {"screenCapture", writeScreenCapture(s.screenCapture)},
            {"eventTaps", writeEventTaps(s.eventTaps)},
            {"windowServer", writeWindowServer(s.windowServer)},
            {"input", writeInput(s.input)},
            {"applicationBundles", writeApplicationBundles(s.applicationBundles)},

            {"audio", writeAudioState(s.audio)}};
  // Written only when given, as a process's "readable" is.
  if (!s.system.sessionReadable) form["system"]["sessionReadable"] = false;
  if (!s.system.sessionInfo.empty()) form["system"]["sessionInfo"] = s.system.sessionInfo;
  if (!s.functionFaults.statuses.empty()) {
    form["failingFunctions"] = writeFunctionFaults(s.functionFaults);
  }
  return form;
}

const char* policyName(ActivationPolicy policy) { return nameOf(policy, kPolicies); }
const char* grantName(Grant grant) { return nameOf(grant, kGrants); }
const char* authorizationName(Authorization a) { return nameOf(a, kAuthorizations); }
const char* promptPolicyName(PromptPolicy policy) { return nameOf(policy, kPromptPolicies); }

}  // namespace platform::sim

#include "platform/sim/world/world_edits.h"

#include <algorithm>
#include <vector>

#include "platform/sim/world/commands.h"
#include "platform/sim/world/element_edits.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/set_path.h"

namespace platform::sim {

namespace {

struct KeyedList {
  const char* list;
  const char* key;
  const char* entry;
};
constexpr KeyedList kKeyedLists[] = {{"displays", "id", "display"},
                                     {"processes", "pid", "process"},
                                     {"apps", "pid", "app"},
                                     {"windows", "id", "window"}};

// Lists nested in a section, named by their section and list: /audio/devices/<id>.
constexpr KeyedList kNestedKeyedLists[] = {{"audio", "id", "audio device"}};
constexpr const char* kNestedListNames[] = {"devices"};

// The index of the entry whose key is the token; throws when none has it.
std::size_t keyedIndex(const Json& list, const char* keyName, const char* entry,
                       const std::string& token) {
  const std::optional<std::int64_t> key = keyNumber(token);
  std::size_t index = 0;
  while (key && index < list.size() && list[index][keyName].get<std::int64_t>() != *key) ++index;
  if (!key || index == list.size()) {
    throw CommandError(std::string("set: no ") + entry + " " + token);
  }
  return index;
}

// Rewrites a path of the command form into a plain JSON Pointer path of the scenario form.
std::vector<std::string> resolve(const Json& form, std::vector<std::string> tokens) {
  const std::string& first = tokens[0];
  for (const KeyedList& keyed : kKeyedLists) {
    if (first != keyed.list || tokens.size() < 2 || tokens[1] == "-") continue;
    tokens[1] = std::to_string(keyedIndex(form[keyed.list], keyed.key, keyed.entry, tokens[1]));
  }
  for (std::size_t i = 0; i < std::size(kNestedKeyedLists); ++i) {
    const KeyedList& keyed = kNestedKeyedLists[i];
    if (first != keyed.list || tokens.size() < 3 || tokens[1] != kNestedListNames[i] ||
        tokens[2] == "-") {
      continue;
    }
    tokens[2] =
        std::to_string(keyedIndex(form[keyed.list][tokens[1]], keyed.key, keyed.entry, tokens[2]));
  }
  return tokens;
}

// The index of the app whose tree the path reaches into (/apps/<pid>/ui/...), if any.
std::optional<std::size_t> treeOfPath(const WorldState& state,
                                      const std::vector<std::string>& tokens) {
  if (tokens.size() < 3 || tokens[0] != "apps" || tokens[2] != "ui") return std::nullopt;
  const std::optional<std::int64_t> pid = keyNumber(tokens[1]);
  for (std::size_t i = 0; pid && i < state.apps.size(); ++i) {
    if (state.apps[i].pid == *pid) return i;
  }
  return std::nullopt;
}

void depart(WorldState& state, const App& app) {
  AppSnapshot ended = state.snapshot(app);
  ended.terminated = true;
  state.departed[app.serial] = ended;
}

}  // namespace

void setValue(WorldState& state, const std::string& path, const Json& value) {
  std::vector<std::string> tokens = splitPointer(path);
  const std::string& first = tokens[0];
  if (first == "self" || first == "panels" || first == "notificationObservers" ||
      first == "eventMonitors") {
    throw CommandError("set: /" + first + " is read only");
  }
  if (first == "elements") {
    if (tokens.size() < 2) throw CommandError("set: name an element: /elements/<id>/...");
    const std::optional<ElementPlace> element = state.element(tokens[1]);
    if (!element) throw CommandError("set: no element \"" + tokens[1] + "\"");
    setInTree(state, element->app, element->node, tokens, 2, value, path);
    return;
  }
  if (const std::optional<std::size_t> app = treeOfPath(state, tokens)) {
    setInTree(state, *app, ElementTree::kRoot, tokens, 3, value, path);
    return;
  }

  // Everything else goes through the scenario form, with the trees by reference.
  Json form = writeScenario(state, Trees::byReference);
  tokens = resolve(form, std::move(tokens));
  setInJson(form, tokens, 0, value, path);
  WorldState next;
  try {
    next = readScenario(form, state);
  } catch (const ScenarioError& error) {
    throw CommandError("set " + path + ": " + error.what());
  }
  adoptSerials(state, next);
  state = std::move(next);
}

void closeWindow(WorldState& state, std::uint32_t id) {
  auto it = std::find_if(state.windows.begin(), state.windows.end(),
                         [&](const Window& w) { return w.id == id; });
  if (it == state.windows.end()) throw CommandError("closeWindow: no window " + std::to_string(id));
  state.windows.erase(it);
  for (App& app : state.apps) {
    const std::vector<NodeIndex> elements = app.ui->windowElements(id);
    if (!elements.empty()) app.ui.edit().removeNodes(elements);
  }
}

void replaceProcess(WorldState& state, pid_t pid, std::optional<double> startTime, double now) {
  Process* process = state.process(pid);
  if (!process) throw CommandError("replaceProcess: no process " + std::to_string(pid));
  if (startTime && *startTime <= process->startTime) {
    throw CommandError("replaceProcess: startTime must be later than " +
                       Json(process->startTime).dump());
  }
  process->startTime = startTime ? *startTime : std::max(now, process->startTime + 1);
  if (App* app = state.app(pid)) {
    depart(state, *app);
    app->serial = state.nextSerial++;
  }
}

void quit(WorldState& state, pid_t pid) {
  const App* app = state.app(pid);
  if (!app && !state.process(pid)) {
    throw CommandError("quit: no app or process with pid " + std::to_string(pid));
  }
  if (app) depart(state, *app);
  std::erase_if(state.apps, [&](const App& a) { return a.pid == pid; });
  std::erase_if(state.processes, [&](const Process& p) { return p.pid == pid; });
  std::erase_if(state.windows, [&](const Window& w) { return w.pid == pid; });
}

void adoptSerials(const WorldState& previous, WorldState& next) {
  for (App& app : next.apps) {
    const App* before = previous.app(app.pid);
    app.serial = before ? before->serial : next.nextSerial++;
  }
  for (const App& app : previous.apps) {
    if (!next.app(app.pid)) {
      AppSnapshot ended = previous.snapshot(app);
      ended.terminated = true;
      next.departed[app.serial] = ended;
    }
  }
}

}  // namespace platform::sim

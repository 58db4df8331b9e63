#include "platform/sim/world_edits.h"

#include <algorithm>
#include <vector>

#include "platform/sim/commands.h"
#include "platform/sim/element_tree.h"
#include "platform/sim/scenario.h"

namespace platform::sim {

namespace {

// RFC 6901 reference tokens.
std::vector<std::string> splitPointer(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    throw CommandError("set: path must be a JSON Pointer starting with \"/\"");
  }
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      tokens.push_back(token);
      token.clear();
    } else if (path[i] == '~') {
      const char next = i + 1 < path.size() ? path[i + 1] : '\0';
      if (next != '0' && next != '1') throw CommandError("set: bad escape in path " + path);
      token += next == '0' ? '~' : '/';
      ++i;
    } else {
      token += path[i];
    }
  }
  return tokens;
}

std::optional<std::int64_t> keyNumber(const std::string& token) {
  if (token.empty() || token.size() > 10 ||
      !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(token);
}

struct KeyedList {
  const char* list;
  const char* key;
  const char* entry;
};
constexpr KeyedList kKeyedLists[] = {{"displays", "id", "display"},
                                     {"processes", "pid", "process"},
                                     {"apps", "pid", "app"},
                                     {"windows", "id", "window"}};

// Rewrites a path of the command form into a plain JSON Pointer path of the scenario form.
std::vector<std::string> resolve(const WorldState& state, const Json& form,
                                 std::vector<std::string> tokens) {
  const std::string& first = tokens[0];
  if (first == "self" || first == "panels") throw CommandError("set: /" + first + " is read only");
  if (first == "elements") {
    if (tokens.size() < 2) throw CommandError("set: name an element: /elements/<id>/...");
    auto it = state.elements.find(tokens[1]);
    if (it == state.elements.end()) throw CommandError("set: no element \"" + tokens[1] + "\"");
    std::size_t appIndex = 0;
    while (state.apps[appIndex].pid != it->second.pid) ++appIndex;
    std::vector<std::string> resolved{"apps", std::to_string(appIndex), "ui"};
    if (!it->second.pointer.empty()) {
      std::vector<std::string> inner = splitPointer(it->second.pointer);
      resolved.insert(resolved.end(), inner.begin(), inner.end());
    }
    resolved.insert(resolved.end(), tokens.begin() + 2, tokens.end());
    return resolved;
  }
  for (const KeyedList& keyed : kKeyedLists) {
    if (first != keyed.list || tokens.size() < 2 || tokens[1] == "-") continue;
    const std::optional<std::int64_t> key = keyNumber(tokens[1]);
    const Json& list = form[keyed.list];
    std::size_t index = 0;
    while (key && index < list.size() && list[index][keyed.key].get<std::int64_t>() != *key) {
      ++index;
    }
    if (!key || index == list.size()) {
      throw CommandError(std::string("set: no ") + keyed.entry + " " + tokens[1]);
    }
    tokens[1] = std::to_string(index);
  }
  return tokens;
}

void reindexElements(WorldState& state) {
  state.elements.clear();
  for (std::size_t i = 0; i < state.apps.size(); ++i) {
    indexElementTree(state.apps[i].ui, "/apps/" + std::to_string(i) + "/ui", state.apps[i].pid,
                     state.elements);
  }
}

void depart(WorldState& state, const App& app) {
  AppSnapshot ended = state.snapshot(app);
  ended.terminated = true;
  state.departed[app.serial] = ended;
}

}  // namespace

void setValue(WorldState& state, const std::string& path, const Json& value) {
  std::vector<std::string> tokens = splitPointer(path);
  Json form = writeScenario(state);
  tokens = resolve(state, form, std::move(tokens));

  Json* node = &form;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const bool last = i + 1 == tokens.size();
    if (node->is_object()) {
      if (last) {
        (*node)[token] = value;
        break;
      }
      auto it = node->find(token);
      if (it == node->end()) throw CommandError("set: no value at " + path);
      node = &*it;
    } else if (node->is_array()) {
      if (last && token == "-") {
        node->push_back(value);
        break;
      }
      const std::optional<std::int64_t> index = keyNumber(token);
      if (!index || static_cast<std::size_t>(*index) >= node->size()) {
        throw CommandError("set: no value at " + path);
      }
      node = &(*node)[static_cast<std::size_t>(*index)];
      if (last) *node = value;
    } else {
      throw CommandError("set: no value at " + path);
    }
  }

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
  for (App& app : state.apps) removeWindowElements(app.ui, id);
  reindexElements(state);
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
  reindexElements(state);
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

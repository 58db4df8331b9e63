#include "platform/sim/world/element_edits.h"

#include <functional>
#include <set>

#include "platform/sim/world/commands.h"
#include "platform/sim/world/scenario.h"
#include "platform/sim/world/set_path.h"

namespace platform::sim {

namespace {

// A checked change fails with the scenario's message after the command's path.
template <class Check>
void checked(const std::string& path, Check&& check) {
  try {
    check();
  } catch (const ScenarioError& error) {
    throw CommandError("set " + path + ": " + error.what());
  }
}

// Claims the ids of the changed elements: each once, and only when no element keeps it that the
// change does not replace (frees).
ClaimId claimIds(const WorldState& state, std::set<std::string>& claimed,
                 std::function<bool(const ElementPlace&)> frees) {
  return [&state, &claimed, frees = std::move(frees)](const std::string& id) {
    if (!claimed.insert(id).second) return false;
    const std::optional<ElementPlace> holder = state.element(id);
    return !holder || frees(*holder);
  };
}

}  // namespace

void setInTree(WorldState& state, std::size_t app, NodeIndex node,
               const std::vector<std::string>& tokens, std::size_t from, const Json& value,
               const std::string& path) {
  const ElementTree& tree = *state.apps[app].ui;
  const std::string where = "/apps/" + std::to_string(app) + "/ui" + tree.path(node);
  std::set<std::string> claimed;
  auto below = [&](bool self) {
    return [&tree, app, node, self](const ElementPlace& holder) {
      return holder.app == app && (self || holder.node != node) && tree.within(holder.node, node);
    };
  };

  if (from == tokens.size()) {
    checked(path, [&] { checkElementTree(value, where, claimIds(state, claimed, below(true))); });
    state.apps[app].ui.edit().replaceNode(node, value, state.nextGeneration);
    return;
  }
  const ElementNode& element = tree.node(node);
  if (tokens[from] != "children") {
    Json fields = element.fields;
    setInJson(fields, tokens, from, value, path);
    checked(path, [&] {
      checkElementFields(fields, where, claimIds(state, claimed, [&](const ElementPlace& holder) {
                           return holder.app == app && holder.node == node;
                         }));
    });
    state.apps[app].ui.edit().setFields(node, std::move(fields));
    return;
  }
  if (from + 1 == tokens.size()) {
    checked(path, [&] { checkChildren(value, where, claimIds(state, claimed, below(false))); });
    state.apps[app].ui.edit().replaceChildren(node, value, state.nextGeneration);
    return;
  }
  if (!element.fields.contains("children")) throw CommandError("set: no value at " + path);
  const std::string& token = tokens[from + 1];
  if (token == "-" && from + 2 == tokens.size()) {
    const std::string at = where + "/children/" + std::to_string(element.children.size());
    checked(path, [&] {
      checkElementTree(value, at,
                       claimIds(state, claimed, [](const ElementPlace&) { return false; }));
    });
    state.apps[app].ui.edit().appendChild(node, value, state.nextGeneration);
    return;
  }
  const std::optional<std::int64_t> index = keyNumber(token);
  if (!index || static_cast<std::size_t>(*index) >= element.children.size()) {
    throw CommandError("set: no value at " + path);
  }
  setInTree(state, app, element.children[static_cast<std::size_t>(*index)], tokens, from + 2, value,
            path);
}

}  // namespace platform::sim

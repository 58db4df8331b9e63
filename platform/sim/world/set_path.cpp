#include "platform/sim/world/set_path.h"

#include <algorithm>

#include "platform/sim/world/commands.h"

namespace platform::sim {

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

void setInJson(Json& json, const std::vector<std::string>& tokens, std::size_t from,
               const Json& value, const std::string& path) {
  Json* node = &json;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const bool last = i + 1 == tokens.size();
    if (node->is_object()) {
      if (last) {
        (*node)[token] = value;
        return;
      }
      auto it = node->find(token);
      if (it == node->end()) throw CommandError("set: no value at " + path);
      node = &*it;
    } else if (node->is_array()) {
      if (last && token == "-") {
        node->push_back(value);
        return;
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
}

}  // namespace platform::sim

#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

// The names the desktop's record repeats (calls, attributes, actions, elements), each kept once
// and named in an entry by a small number.
//
// Thread-safety: none; its owner guards it.

namespace platform::sim {

class InternedNames {
 public:
  using Id = std::uint32_t;

  // The number of the name, made on its first use. The empty name is 0.
  Id id(std::string_view name);
  // The same, trying the hint first (a name's entries tend to come together), and leaving the
  // answer there for the next.
  Id id(std::string_view name, Id& hint) {
    if (hint >= names_.size() || names_[hint] != name) hint = name.empty() ? 0 : id(name);
    return hint;
  }
  // REQUIRES: id came from this table since it was last cleared. Valid until then.
  std::string_view name(Id id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }
  void clear();

 private:
  std::deque<std::string> names_{std::string()};  // a deque: the index's keys view them
  std::unordered_map<std::string_view, Id> index_{{std::string_view(), 0}};
};

}  // namespace platform::sim

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/world/commands.h"

// The installed hooks and their counts of matching calls.
//
// Thread-safety: none; World guards it with its mutex.

namespace platform::sim {

// What a platform call is about, as hooks see it (views of strings the call holds).
struct CallSubject {
  std::string_view name;
  std::optional<pid_t> pid;
  std::optional<std::string_view> element;
  std::optional<std::string_view> attribute;  // of an accessibility message
};

class HookTable {
 public:
  struct Due {
    std::int64_t id = 0;
    HookCommand hook;
  };

  // Returns the hook's id (1, 2, ...). Its count starts at the next call.
  std::int64_t install(HookCommand hook);
  // Counts the call for every hook it matches and returns those that fire now, in installation
  // order. A hook without "repeat" is gone once it has fired.
  std::vector<Due> due(const CallSubject& call);
  bool empty() const { return hooks_.empty(); }
  // Removes every hook; ids start at 1 again.
  void clear() {
    hooks_.clear();
    nextId_ = 1;
  }

 private:
  struct Installed {
    std::int64_t id = 0;
    HookCommand hook;
    std::int64_t seen = 0;
  };
  std::vector<Installed> hooks_;
  std::int64_t nextId_ = 1;
};

}  // namespace platform::sim

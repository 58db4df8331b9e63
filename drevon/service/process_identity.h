#pragma once

#include <cstdint>
#include <string>

// What proves a process instance: its start time, resolved executable and owner. Equal
// identities mean the same instance; a pid whose identity changed was replaced. Reading one from
// the process table comes with target admission.
//
// Thread-safety: a plain value.

namespace drevon {

struct ProcessIdentity {
  std::uint64_t startSeconds = 0;
  std::uint64_t startMicroseconds = 0;
  std::string executable;
  std::uint32_t uid = 0;

  bool operator==(const ProcessIdentity&) const = default;
};

}  // namespace drevon

#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/accessibility.h"
#include "platform/sim/accessibility/element_tree.h"

// What an AXElement holds on the simulated desktop. The application element names a pid (as
// the system's does: it reaches whichever process has it); every other element names one node
// of one application instance's tree: the instance's serial, the node's slot and its generation.
// It is found in constant time, answers invalid for good once the node has left the tree or the
// instance has ended, and never reaches another node. A scenario id is only a name the node
// may carry.
//
// Thread-safety: the identity is fixed; the time-out is atomic; the record's name is guarded by
// the world's mutex.

struct platform::AXElement::Handle {
  pid_t pid = 0;
  bool application = false;
  std::uint64_t serial = 0;  // the application instance (not for the application element)
  platform::sim::NodeIndex node = 0;
  std::uint64_t generation = 0;    // 0: names no node (an id that named no element)
  std::atomic<double> timeout{0};  // seconds; 0: the default

  // How the record names the element once it is gone: the scenario id it was made with (or asked
  // by), else the place in the tree where a call last found it (placed).
  std::string name;
  bool placed = false;
};

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/panel.h"

// The panels this program has made, as the simulated desktop keeps them. Not part of the
// scenario: "panels" of a dump only shows them.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

struct PanelRecord {
  DisplayRect frame;
  std::uint64_t styleMask = 0;
  bool deferred = false;
  std::string title;
  int level = windowlevel::kNormal;
  std::uint64_t collectionBehavior = 0;
  Color backgroundColor{1, 1, 1, 1};
  bool opaque = true;
  bool hasShadow = true;
  bool hidesOnDeactivate = true;
  bool ignoresMouseEvents = false;
  SharingType sharingType = SharingType::readOnly;
  double alpha = 1;
  bool visible = false;
  View contentView;
};

struct PanelTable {
  std::map<std::uint64_t, PanelRecord> panels;  // by id, in creation order
  std::uint64_t nextId = 1;
};

// "panels" of a dump: every panel, oldest first, with "visible", "frame", "level", "texts"
// (every text of its views, depth first), "buttons" (their titles) and the rest of its state.
nlohmann::ordered_json panelsJson(const PanelTable& table);

}  // namespace platform::sim

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/panel.h"

// The panels this program has made, as the simulated desktop keeps them. Not part of the
// scenario: "panels" of a dump only shows them.
//
// Thread-safety: a plain value; World guards its one copy with its mutex.

namespace platform::sim {

class World;

struct PanelRecord {
  DisplayRect frame;
  std::uint64_t styleMask = 0;
  bool deferred = false;
  std::string title;
  int level = windowlevel::kNormal;
  bool floatingPanel = false;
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
  PanelDelegate delegate;
  bool releasedWhenClosed = true;
  bool movableByWindowBackground = false;
  bool displayPending = false;  // a display pass is queued on the main queue
  // The last drawing of each custom view, by its path of subview indexes in the content view.
  std::map<std::vector<std::size_t>, Drawing> drawings;
};

struct PanelTable {
  std::map<std::uint64_t, PanelRecord> panels;  // by id, in creation order
  std::uint64_t nextId = 1;
};

// "panels" of a dump: every panel, oldest first, with "visible", "frame", "level", "texts"
// (every text of its views, depth first), "buttons" (their titles) and the rest of its state.
nlohmann::ordered_json panelsJson(const PanelTable& table);

// A view in the form of a dump's "contentView" (without drawings).
nlohmann::ordered_json viewJson(const View& view);

// Runs the block on the main thread and returns once it ran; its exception passes through.
// Also returns once the program has begun to exit (the block may be what ended it).
void runOnMainThread(const Block& block);
// Called as the program exits: every runOnMainThread still waiting returns.
void releaseMainThreadWaits();

// The "press" command: clicks the first visible panel button with that title (panels oldest
// first, views depth first), running its action on the main thread; returns once it ran.
// Throws CommandError when no visible panel has such a button.
void pressPanelButton(World& world, const std::string& title);

// The "closePanel" command: the user clicks the close button of the panel's title bar. On the
// main thread the delegate's shouldClose decides; when it allows, willClose runs and the panel
// is ordered out. Returns once that ran. Throws CommandError for a panel that is not there, not
// visible, or has no close button.
void closePanelAsUser(World& world, std::uint64_t id);

}  // namespace platform::sim

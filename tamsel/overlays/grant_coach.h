#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/local_event_monitor.h"
#include "platform/panel.h"
#include "platform/run_loop.h"
#include "tamsel/overlays/app_drag_view.h"

// The permission guide: a small floating panel that attaches itself below the System Settings
// window while the user grants one permission by hand, with a tile of the host application to
// drag onto the permission list. It polls the permission every 0.4 s and reports the grant; the
// user closes it with its close button or Escape, the host with "close" (dismissFromEscape).
// The panel shows only while a Settings window is on screen and follows it once a second, moving
// only when its place changes by 3 pt or more.
//
// Thread-safety: main thread only; timers and the Escape monitor hand their work to the main
// queue and hold the guide weakly. Create with std::make_shared. Not copyable.

namespace tamsel {

class GrantCoach : public std::enable_shared_from_this<GrantCoach> {
 public:
  GrantCoach(std::string appName, std::string appPath, std::string pane);
  ~GrantCoach();
  GrantCoach(const GrantCoach&) = delete;
  GrantCoach& operator=(const GrantCoach&) = delete;

  // Shows the guide and starts its timers; onGranted runs before the dismissal of a grant,
  // onDismissed after a dismissal by the user or the host.
  void present(std::function<void()> onGranted, std::function<void()> onDismissed);
  // The one dismissal by the user or the host: nothing unless presented.
  void dismissFromEscape();
  // The close button's action.
  void closeGuide();

  // "Accessibility", "Input Monitoring" or "Screen Recording".
  std::string paneTitle() const;
  std::string headline() const;
  std::string tileToolTip() const;

 private:
  void build();
  platform::View contentView();
  void installEscapeMonitor();
  void removeEscapeMonitor();
  void checkGranted();
  void follow();
  void dismiss();
  // A repeating main-loop timer whose ticks run step on the main queue while the guide lives.
  platform::RunLoop::Id repeating(double interval, void (GrantCoach::*step)());

  const std::string appName_;
  const std::string appPath_;
  const std::string pane_;
  bool isPresented_ = false;
  bool settingsOpen_ = false;
  std::unique_ptr<platform::Panel> panel_;
  std::unique_ptr<AppDragView> tile_;
  std::optional<platform::RunLoop::Id> grantTimer_;
  std::optional<platform::RunLoop::Id> followTimer_;
  std::optional<platform::LocalMonitorId> escapeMonitor_;
  std::function<void()> onGranted_;
  std::function<void()> onDismissed_;
  std::optional<platform::DisplayRect> lastFollow_;  // absent: the null rectangle
};

}  // namespace tamsel

#include "drevon/service/presentation.h"

#include "drevon/service/session.h"

namespace drevon {

void Presentation::show(const std::shared_ptr<Session>& session,
                        std::shared_ptr<const common::RgbaImage> /*image*/) {
  if (session->isCancelled()) return;
  active_ = session;
}

void Presentation::hide(const std::shared_ptr<Session>& session) {
  if (active_ == session) active_.reset();
}

void Presentation::stopClicked() {
  if (!active_) return;
  const std::shared_ptr<Session> session = active_;
  if (onStop_) onStop_(session);
  hide(session);
}

}  // namespace drevon

#include "drevon/history/history_login_session.h"

#include "platform/login_session.h"

namespace drevon {

bool historySessionAdmits() {
  const std::optional<platform::PropertyValue> session = platform::copyCurrentSessionDictionary();
  if (!session || !session->is_object()) return false;
  const auto locked = session->find(platform::loginsession::kScreenIsLocked);
  if (locked != session->end() && locked->is_boolean() && locked->get<bool>()) return false;
  const auto console = session->find(platform::loginsession::kOnConsole);
  return !(console != session->end() && console->is_boolean() && !console->get<bool>());
}

}  // namespace drevon

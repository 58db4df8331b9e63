#include "drevon/service/window_preview_stream.h"

#include <utility>

namespace drevon {

WindowPreviewStream::WindowPreviewStream(std::shared_ptr<Session> session, Deliver deliver)
    : session_(std::move(session)), deliver_(std::move(deliver)) {}

WindowPreviewStream::~WindowPreviewStream() = default;

// The stream itself comes with the preview work.
void WindowPreviewStream::start() {
  static_cast<void>(session_);
  static_cast<void>(deliver_);
}
void WindowPreviewStream::stop() {}

}  // namespace drevon

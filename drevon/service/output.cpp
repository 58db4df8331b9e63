#include "drevon/service/output.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace drevon {
namespace {

std::optional<std::string> encode(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kDrevonStyle);
  if (text && text->size() > Output::kMaxLineBytes) return std::nullopt;
  return text;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Output::Output(int fd) : fd_(fd) {}

void Output::setWriteFailureHandler(std::function<void()> handler) {
  onWriteFailure_ = std::move(handler);
}

void Output::emit(const common::Json& line) {
  if (std::optional<std::string> text = encode(line)) writeLine(*text);
}

void Output::reply(const std::string& id, const std::string& method, common::Json result) {
  writeReply(id, method, successReply(id, method, std::move(result)));
}

void Output::replyFailure(const std::string& id, const std::string& method,
                          const Failure& failure) {
  writeReply(id, method, failureReply(id, method, failure));
}

void Output::writeReply(const std::string& id, const std::string& method,
                        const common::Json& reply) {
  std::optional<std::string> text = encode(reply);
  if (!text) {
    // The host waits for exactly one reply per request, so one that cannot be written becomes
    // the generic failure rather than silence.
    text = encode(failureReply(id, method, Failure{"internal", "Native operation failed"}));
  }
  if (text) writeLine(*text);
}

void Output::writeLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(outputLock_);
  // A separate write for the newline spares copying a line of up to 6 MB.
  if (!writeAll(fd_, text) || !writeAll(fd_, "\n")) {
    if (onWriteFailure_) onWriteFailure_();
  }
}

common::Json successReply(const std::string& id, const std::string& method, common::Json result) {
  common::Json response{{"method", method}};
  response["result"] = std::move(result);
  return common::Json{{"id", id}, {"response", std::move(response)}};
}

common::Json failureReply(const std::string& id, const std::string& method,
                          const Failure& failure) {
  return common::Json{
      {"id", id},
      {"response",
       {{"method", method}, {"error", {{"code", failure.code}, {"message", failure.message}}}}}};
}

}  // namespace drevon

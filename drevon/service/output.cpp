#include "drevon/service/output.h"

#include <optional>
#include <utility>

#include "common/write_all.h"

namespace drevon {
namespace {

std::optional<std::string> encode(const common::Json& line) {
  std::optional<std::string> text = common::writeJson(line, common::kDrevonStyle);
  if (text && text->size() > Output::kMaxLineBytes) return std::nullopt;
  return text;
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
  if (common::writeAll(fd_, text) != 0 || common::writeAll(fd_, "\n") != 0) {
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

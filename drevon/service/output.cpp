#include "drevon/service/output.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "common/write_all.h"

namespace drevon {
namespace {

constexpr common::JsonStyle kStyle = common::kDrevonStyle;
// Room for most lines at once, so that a line grows by copying only when it is long.
constexpr std::size_t kUsualLineBytes = 1024;

// A reply's envelope is written around its result directly, its keys in the sorted order the
// writer would give them, so that the result is neither moved into a new value nor sorted again.
bool appendReplyStart(std::string& line, const std::string& id) {
  line.reserve(kUsualLineBytes);
  line.append("{\"id\":");
  if (!common::appendJsonString(line, id, kStyle)) return false;
  line.append(",\"response\":{");
  return true;
}

// appendResult(line) appends the result's text and says whether it could.
template <typename AppendResult>
bool appendSuccess(std::string& line, const std::string& id, const std::string& method,
                   const AppendResult& appendResult) {
  if (!appendReplyStart(line, id)) return false;
  line.append("\"method\":");
  if (!common::appendJsonString(line, method, kStyle)) return false;
  line.append(",\"result\":");
  if (!appendResult(line)) return false;
  line.append("}}");
  return line.size() <= Output::kMaxLineBytes;
}

bool appendFailure(std::string& line, const std::string& id, const std::string& method,
                   const Failure& failure) {
  if (!appendReplyStart(line, id)) return false;
  line.append("\"error\":{\"code\":");
  if (!common::appendJsonString(line, failure.code, kStyle)) return false;
  line.append(",\"message\":");
  if (!common::appendJsonString(line, failure.message, kStyle)) return false;
  line.append("},\"method\":");
  if (!common::appendJsonString(line, method, kStyle)) return false;
  line.append("}}");
  return line.size() <= Output::kMaxLineBytes;
}

// The host waits for exactly one reply per request, so one that cannot be written becomes the
// generic failure rather than silence.
bool appendInternalFailure(std::string& line, const std::string& id, const std::string& method) {
  line.clear();
  return appendFailure(line, id, method, Failure{"internal", "Native operation failed"});
}

}  // namespace

Output::Output(int fd) : fd_(fd) {}

void Output::setWriteFailureHandler(std::function<void()> handler) {
  onWriteFailure_ = std::move(handler);
}

void Output::emit(const common::Json& line) {
  std::string text;
  text.reserve(kUsualLineBytes);
  if (common::appendJson(text, line, kStyle) && text.size() <= kMaxLineBytes) writeLine(text);
}

void Output::reply(const std::string& id, const std::string& method, const common::Json& result) {
  const auto appendResult = [&result](std::string& line) {
    return common::appendJson(line, result, kStyle);
  };
  std::string line;
  if (appendSuccess(line, id, method, appendResult) || appendInternalFailure(line, id, method)) {
    writeLine(line);
  }
}

void Output::replyWritten(const std::string& id, const std::string& method,
                          std::string_view resultText) {
  const auto appendResult = [resultText](std::string& line) {
    line.append(resultText);
    return true;
  };
  std::string line;
  if (appendSuccess(line, id, method, appendResult) || appendInternalFailure(line, id, method)) {
    writeLine(line);
  }
}

void Output::replyFailure(const std::string& id, const std::string& method,
                          const Failure& failure) {
  std::string line;
  if (appendFailure(line, id, method, failure) || appendInternalFailure(line, id, method)) {
    writeLine(line);
  }
}

void Output::writeLine(std::string& line) {
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(outputLock_);
  const int error = common::writeAll(fd_, line);
  if (error == 0) return;
  if (!writeFailed_) {
    // Said once: the host may not see the stream end (a file past its size limit, a full disk).
    writeFailed_ = true;
    std::fprintf(stderr, "drevon: the replies cannot be written: %s\n",
                 std::generic_category().message(error).c_str());
  }
  if (onWriteFailure_) onWriteFailure_();
}

}  // namespace drevon

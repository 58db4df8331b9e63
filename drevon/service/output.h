#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.h"
#include "drevon/core/failure.h"

// The only writer of the service's standard output: replies to requests and unsolicited events,
// each one compact JSON object with sorted keys and "/" escaped, ended by a newline. Lines never
// interleave. A line over kMaxLineBytes (without its newline) is never written: an event is
// dropped, a reply is replaced by the "internal" failure reply for the same id and method so the
// host is never left waiting. A failed write calls the write-failure handler (shutdown), still
// holding the output lock, and the first one says why on standard error; nothing is retried.
//
// Thread-safety: emit(), reply() and replyFailure() may be called from any thread.
// setWriteFailureHandler() must be called before the first write.

namespace drevon {

class Output {
 public:
  static constexpr std::size_t kMaxLineBytes = 6000000;

  // Writes to fd, which the caller keeps open for the Output's lifetime.
  explicit Output(int fd);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void setWriteFailureHandler(std::function<void()> handler);

  // An event or other unsolicited line; dropped without notice when it cannot be encoded or is
  // over the limit.
  void emit(const common::Json& line);

  // {"id","response":{"method","result"}}.
  void reply(const std::string& id, const std::string& method, const common::Json& result);
  // The same with the result's JSON text already written in this writer's style.
  void replyWritten(const std::string& id, const std::string& method, std::string_view resultText);
  // {"id","response":{"method","error":{"code","message"}}}.
  void replyFailure(const std::string& id, const std::string& method, const Failure& failure);

 private:
  // Writes the line with its newline appended, in one write.
  void writeLine(std::string& line);

  const int fd_;
  std::function<void()> onWriteFailure_;
  std::mutex outputLock_;
  bool writeFailed_ = false;  // guarded by outputLock_
};

}  // namespace drevon

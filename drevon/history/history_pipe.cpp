#include "drevon/history/history_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "drevon/history/history_settings.h"
#include "platform/clock.h"

namespace drevon {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The effective user id of the socket's peer.
std::optional<uid_t> peerUser(int descriptor) {
#ifdef SO_PEERCRED
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
#else
  uid_t user = 0;
  gid_t group = 0;
  if (::getpeereid(descriptor, &user, &group) != 0) return std::nullopt;
  return user;
#endif
}

bool localStreamOfThisUser(int descriptor) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return false;
  }
  for (auto name : {::getsockname, ::getpeername}) {
    unsigned char address[16] = {};
    socklen_t size = sizeof address;
    if (name(descriptor, reinterpret_cast<sockaddr*>(address), &size) != 0) return false;
    if (reinterpret_cast<const sockaddr*>(address)->sa_family != AF_UNIX) return false;
  }
  const std::optional<uid_t> peer = peerUser(descriptor);
  return peer && *peer == ::geteuid();
}

}  // namespace

bool HistoryPipe::accepts(int descriptor) {
  if (descriptor <= 2) return false;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  if (mode != O_WRONLY && mode != O_RDWR) return false;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return false;
  if (info.st_uid != ::geteuid()) return false;
  const bool fifo = S_ISFIFO(info.st_mode);
  if (!fifo && !S_ISSOCK(info.st_mode)) return false;
  for (int standard = 0; standard <= 2; ++standard) {
    struct stat other {};
    if (::fstat(standard, &other) == 0 && sameFile(info, other)) return false;
  }
  return fifo || localStreamOfThisUser(descriptor);
}

HistoryPipe::HistoryPipe(int descriptor, std::function<void()> failure)
    : descriptor_(descriptor), failure_(std::move(failure)) {
  if (!accepts(descriptor)) throw HistoryInvalid{};
  const int flags = ::fcntl(descriptor, F_GETFL);
  const int descriptorFlags = ::fcntl(descriptor, F_GETFD);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0 || descriptorFlags < 0 ||
      ::fcntl(descriptor, F_SETFD, descriptorFlags | FD_CLOEXEC) != 0) {
    throw HistoryInvalid{};
  }
  timer_ = std::make_unique<platform::TimerSource>(lane_, [this] { drain(); });
  timer_->schedule(0, kDrainInterval, 0);
  timer_->resume();
}

HistoryPipe::~HistoryPipe() { close(); }

bool HistoryPipe::available() const {
  std::lock_guard guard(lock_);
  return !closed_;
}

std::size_t HistoryPipe::pendingBytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::size_t HistoryPipe::pendingRecords() const {
  std::lock_guard guard(lock_);
  return frames_.size() + (activeRecord_ ? 1 : 0);
}

std::optional<std::string> HistoryPipe::encode(const common::Json& value, std::size_t limit) {
  std::optional<std::string> text = common::writeJson(value, common::kDrevonStyle);
  if (!text || text->size() + 1 > limit) return std::nullopt;
  text->push_back('\n');
  return text;
}

bool HistoryPipe::enqueue(const common::Json& record, std::shared_ptr<const HistoryLease> lease,
                          std::optional<HistoryAdmissionTime> time, Completion completion) {
  if (!lease || !lease->valid()) return false;
  std::optional<std::string> data = encode(record, kMaxRecordBytes);
  if (!data) return false;
  std::lock_guard guard(lock_);
  if (closed_ || !lease->valid()) return false;
  if (time && !time->valid()) return false;
  if (frames_.size() + (activeRecord_ ? 1 : 0) >= kMaxPendingRecords) return false;
  if (bytes_ + data->size() > kMaxPendingBytes) return false;
  bytes_ += data->size();
  const HistoryLease* held = lease.get();
  frames_.push_back(Frame{std::move(*data), std::move(lease), [held] { return held->valid(); },
                          std::move(completion), 0});
  return true;
}

void HistoryPipe::setStatus(const common::Json& status, Current current) {
  std::optional<std::string> data = encode(status, kMaxStatusBytes);
  if (!data) return;
  std::lock_guard guard(lock_);
  if (closed_) return;
  status_ = Frame{std::move(*data), nullptr, std::move(current), [](bool) {}, 0};
}

void HistoryPipe::discardRevoked() {
  lane_.async([this] { drain(); });
}

void HistoryPipe::close() {
  if (lane_.isCurrent()) {
    stop(false);
    return;
  }
  lane_.sync([this] { stop(false); });
}

HistoryPipe::Write HistoryPipe::writeActive(std::size_t& budget) {
  for (;;) {
    const std::size_t left = active_->data.size() - active_->offset;
    const ssize_t written =
        ::write(descriptor_, active_->data.data() + active_->offset, std::min(left, budget));
    if (written < 0 && errno == EINTR) {
      if (--budget == 0) return Write::blocked;
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Write::blocked;
    if (written < 0) return Write::failed;
    if (written == 0) return Write::blocked;
    active_->offset += static_cast<std::size_t>(written);
    budget -= std::min(budget, static_cast<std::size_t>(written));
    if (active_->offset == active_->data.size()) return Write::done;
    if (budget == 0) return Write::blocked;
  }
}

void HistoryPipe::completeActive(bool written) {
  Frame frame = std::move(*active_);
  active_.reset();
  if (frame.lease) {
    std::lock_guard guard(lock_);
    bytes_ -= std::min(bytes_, frame.data.size());
    activeRecord_ = false;
  }
  frame.completion(written);
}

void HistoryPipe::drain() {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
  }
  pollfd poller{descriptor_, POLLOUT, 0};
  const int ready = ::poll(&poller, 1, 0);
  if (ready < 0 && errno == EINTR) return;
  if (ready < 0 || (poller.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    stop(true);
    return;
  }
  std::size_t budget = kPassBudget;
  for (;;) {
    if (!active_) {
      std::lock_guard guard(lock_);
      if (closed_) return;
      if (status_) {
        active_ = std::move(status_);
        status_.reset();
      } else if (!frames_.empty()) {
        active_ = std::move(frames_.front());
        frames_.pop_front();
        activeRecord_ = true;
      } else {
        return;
      }
    } else if (active_->offset == 0) {
      // The latest status goes before any frame not begun yet: a record taken up while the
      // reader was full goes back to the head of the queue, an older status is dropped.
      std::lock_guard guard(lock_);
      if (status_) {
        if (active_->lease) {
          frames_.push_front(std::move(*active_));
          activeRecord_ = false;
        }
        active_ = std::move(status_);
        status_.reset();
      }
    }
    if (active_->offset == 0 && !active_->current()) {
      completeActive(false);
      continue;
    }
    switch (writeActive(budget)) {
      case Write::failed:
        stop(true);
        return;
      case Write::blocked:
        return;
      case Write::done:
        completeActive(true);
        if (budget == 0) return;
        break;
    }
  }
}

void HistoryPipe::finishActive() {
  if (!active_ || active_->offset == 0) return;
  const std::uint64_t deadline = platform::uptimeDeadlineAfter(kCloseBudgetSeconds);
  for (;;) {
    std::size_t budget = kPassBudget;
    const Write result = writeActive(budget);
    if (result == Write::done) {
      completeActive(true);
      return;
    }
    if (result == Write::failed || platform::uptimeNanoseconds() >= deadline) return;
    platform::sleepFor(kDrainInterval);
  }
}

void HistoryPipe::stop(bool failed) {
  std::deque<Frame> taken;
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    taken.swap(frames_);
    status_.reset();
    bytes_ = 0;
  }
  if (timer_) timer_->cancel();
  if (!failed) finishActive();
  {
    std::lock_guard guard(lock_);
    bytes_ = 0;
    activeRecord_ = false;
  }
  ::close(descriptor_);
  if (active_) {
    Frame frame = std::move(*active_);
    active_.reset();
    frame.completion(false);
  }
  for (Frame& frame : taken) frame.completion(false);
  if (failed && failure_) failure_();
}

}  // namespace drevon

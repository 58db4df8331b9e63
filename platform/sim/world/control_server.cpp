#include "platform/sim/world/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/line_framer.h"
#include "platform/sim/runtime/own_descriptor.h"

namespace platform::sim {

namespace {

std::string reason() { return std::strerror(errno); }

// Waits until fd is readable or the server stops; false when it stops.
bool waitReadable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string answerLine(const Json& answer) {
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Whoever connects can read and change the whole desktop, so the file is the owner's alone
// whatever the process's mask: bound under one that lets no one else in, it never shows a wider
// mode, and chmod gives the owner back what a stricter mask took. The mask is the process's, so
// it is only ever narrowed, and for the bind alone.
bool bindOwnerOnly(int fd, const sockaddr_un& address) {
  const mode_t previous = umask(0777);
  umask(previous | 0177);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  umask(previous);
  if (!bound) return false;
  if (chmod(address.sun_path, 0600) == 0) return true;
  const int error = errno;
  unlink(address.sun_path);
  errno = error;
  return false;
}

}  // namespace

ControlServer::ControlServer(World& world, std::string path)
    : world_(world), path_(std::move(path)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof(address.sun_path)) {
    throw ControlServerError("control socket path \"" + path_ + "\" is empty or too long");
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);

  struct stat existing {};
  if (lstat(path_.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      throw ControlServerError("control socket path " + path_ + " exists and is not a socket");
    }
    unlink(path_.c_str());
  }
  listenFd_ = ownDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listenFd_ < 0) throw ControlServerError("control socket: " + reason());
  if (!bindOwnerOnly(listenFd_, address) || listen(listenFd_, 16) != 0) {
    const std::string why = reason();
    close(listenFd_);
    throw ControlServerError("control socket " + path_ + ": " + why);
  }
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) == 0) {
    stopRead_ = ownDescriptor(stop[0]);
    stopWrite_ = ownDescriptor(stop[1]);
  }
  if (stopRead_ < 0 || stopWrite_ < 0) {
    const std::string why = reason();
    if (stopRead_ >= 0) close(stopRead_);
    if (stopWrite_ >= 0) close(stopWrite_);
    close(listenFd_);
    unlink(path_.c_str());
    throw ControlServerError("control socket: " + why);
  }
  try {
    acceptThread_ = std::thread([this] { acceptLoop(); });
  } catch (const std::system_error& error) {
    close(stopRead_);
    close(stopWrite_);
    close(listenFd_);
    unlink(path_.c_str());
    throw ControlServerError(std::string("control socket: cannot start a thread: ") +
                             error.code().message());
  }
}

ControlServer::~ControlServer() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(stopWrite_, &byte, 1);
  acceptThread_.join();
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;  // commands still buffered would only keep their threads busy
    // A client that stopped reading holds its thread in send(); shutting the connection down
    // ends that send (and any later one) at once.
    for (const int fd : clients_) shutdown(fd, SHUT_RDWR);
    clientsGone_.wait(lock, [&] { return clients_.empty(); });
  }
  close(listenFd_);
  unlink(path_.c_str());
  close(stopRead_);
  close(stopWrite_);
}

void ControlServer::acceptLoop() {
  while (waitReadable(listenFd_, stopRead_)) {
    const int fd = ownDescriptor(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd < 0) continue;  // the client gave up already, or a passing shortage of descriptors
    std::lock_guard lock(mutex_);
    clients_.insert(fd);
    try {
      std::thread([this, fd] { serve(fd); }).detach();
    } catch (const std::system_error& error) {
      // The client reads the end of the connection; the program goes on.
      clients_.erase(fd);
      close(fd);
      std::fprintf(stderr, "simdesk: control connection refused: cannot start a thread: %s\n",
                   error.code().message().c_str());
    }
  }
}

void ControlServer::finishAnswers(double limitSeconds) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  answered_.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                     [&] { return answering_ == 0; });
}

void ControlServer::serve(int fd) {
  bool connected = true;
  // Runs one command and sends its answer, unless the server is stopping.
  auto answer = [&](const std::function<Json()>& execute) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) connected = false;
      if (!connected) return;
      ++answering_;
    }
    connected = sendAll(fd, answerLine(execute()));
    std::lock_guard lock(mutex_);
    --answering_;
    answered_.notify_all();
  };
  common::LineFramer framer(
      kMaxLineBytes,
      {[&](std::string_view line) {
         if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
         answer([&] {
           // Nesting is bounded here: copying or writing a deeper value would overflow the stack.
           const std::optional<Json> command = common::parseJsonValue(line);
           return command ? world_.execute(*command)
                          : Json{{"ok", false}, {"error", "a command must be one line of JSON"}};
         });
       },
       [&] {
         answer([] {
           return Json{
               {"ok", false},
               {"error", "command longer than " + std::to_string(kMaxLineBytes) + " bytes"}};
         });
       }});
  // On the heap: a thread's stack may be no larger than the stack limit, 64 KiB or less.
  std::vector<char> buffer(65536);
  while (connected && waitReadable(fd, stopRead_)) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      framer.finish();
      break;
    }
    framer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  std::lock_guard lock(mutex_);
  close(fd);
  clients_.erase(fd);
  clientsGone_.notify_all();  // under the lock: the server may be destroyed once it is released
}

}  // namespace platform::sim

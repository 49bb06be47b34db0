// The plain datagram echo: one forked process answers each datagram to its sender.
#include "testkit/datagram_echo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vek::testkit {
namespace {

// Forks a process that sends each 8-byte datagram back to its sender over Unix sockets in a fresh
// temporary folder. Each client binds a socket of its own there, sends a value and blocks until
// the answer comes. This value is reserved: it makes the echo process exit instead of answering,
// so roundTrip must not be given it.
constexpr uint64_t kStop = ~uint64_t(0);

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed last byte ends the path.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// bind fails on a name that exists, so an old one is removed first. Clients bind as well, because
// the echo can answer only a sender that has an address.
int boundSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  sockaddr_un a = addressOf(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::atomic<int> g_clients{0};

}  // namespace

DatagramEcho::DatagramEcho() {
  char folder[] = "/tmp/vek-echo-XXXXXX";
  if (!::mkdtemp(folder)) return;
  folder_ = folder;
  server_ = folder_ + "/echo";
  const int fd = boundSocket(server_);
  if (fd < 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) {
      uint64_t value = 0;
      sockaddr_un from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n != ssize_t(sizeof value)) continue;
      // _exit skips the exit handlers and static destructors inherited from the parent.
      if (value == kStop) ::_exit(0);
      ::sendto(fd, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  ::close(fd);
  // A failed fork stores -1 here, and the destructor then sends no stop value and waits for
  // nobody.
  pid_ = int(pid);
}

DatagramEcho::~DatagramEcho() {
  if (pid_ > 0) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = addressOf(server_);
    const uint64_t stop = kStop;
    ::sendto(fd, &stop, sizeof stop, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    ::waitpid(pid_t(pid_), nullptr, 0);
  }
  if (!server_.empty()) ::unlink(server_.c_str());
  // rmdir removes only an empty folder, so the clients must be destroyed, and their socket files
  // gone, before the echo.
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

DatagramEcho::Client::Client(const DatagramEcho& echo) : server_(echo.server_) {
  path_ = echo.folder_ + "/client" + std::to_string(g_clients++);
  fd_ = boundSocket(path_);
}

DatagramEcho::Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

bool DatagramEcho::Client::roundTrip(uint64_t value) {
  sockaddr_un a = addressOf(server_);
  if (::sendto(fd_, &value, sizeof value, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) != ssize_t(sizeof value))
    return false;
  uint64_t back = 0;
  return ::recv(fd_, &back, sizeof back, 0) == ssize_t(sizeof back) && back == value;
}

}  // namespace vek::testkit

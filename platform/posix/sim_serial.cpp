// The simulated serial line: its frames, and the peer end that a simulated device (a modem, a
// controller) holds.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/local_event.h"
#include "platform/serial_port.h"
#include "posix_support.h"
#include "sim_serial_frames.h"

namespace vek::platform {

using Clock = std::chrono::steady_clock;

namespace {

// Plays the device end of a serial line over a Unix socket. listen binds the socket and starts a
// thread that answers connections and keeps one current port. Bytes and line states travel as
// typed frames with a length: writeFrame builds them, Reader cuts the incoming stream back into
// them, and pumpLocked stores their contents under Impl's lock. The thread itself reads no frames,
// so what the port sent is decoded only when receive or waitForDtr runs.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // poll takes a negative timeout as a wait without end, so a passed deadline must become 0.
  return left <= 0 ? 0 : int(left);
}

}  // namespace

namespace sim_frames {

std::error_code writeFrame(int fd, uint8_t type, std::string_view payload) {
  if (payload.size() > 0xFFFF) return std::make_error_code(std::errc::message_size);
  std::string frame;
  frame.reserve(kHeader + payload.size());
  frame.push_back(char(type));
  frame.push_back(char(payload.size() & 0xFF));
  frame.push_back(char(payload.size() >> 8));
  frame.append(payload);
  size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a signal that would end the
    // process. Partial sends go on from done, because a cut frame would make the reader take later
    // bytes for payload.
    const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return posix::lastError();
  }
  return {};
}

bool readOneFrame(int fd, uint8_t type, int timeoutMs, std::string& payload) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  size_t want = kHeader;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    char buffer[512];
    // Asks for no more than this frame still lacks, so bytes of the next frame stay in the socket.
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, want - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, size_t(n));
    // Length bytes 2C 01 (hex) give 300. The casts matter where char is signed: a byte of 80 hex
    // or more would turn negative and spoil the length.
    if (got.size() == kHeader) want = kHeader + (uint8_t(got[1]) | size_t(uint8_t(got[2])) << 8);
  }
  if (uint8_t(got[0]) != type) return false;
  payload = got.substr(kHeader);
  return true;
}

void Reader::feed(std::string_view bytes, const std::function<void(uint8_t, std::string_view)>& onFrame) {
  pending_.append(bytes);
  size_t at = 0;
  while (pending_.size() - at >= kHeader) {
    const size_t length = uint8_t(pending_[at + 1]) | size_t(uint8_t(pending_[at + 2])) << 8;
    if (pending_.size() - at < kHeader + length) break;
    // The view points into pending_ and holds only during the call, so onFrame must copy what it
    // keeps and must not feed this reader.
    onFrame(uint8_t(pending_[at]), std::string_view(pending_).substr(at + kHeader, length));
    at += kHeader + length;
  }
  // Given a 5-byte frame and 4 bytes of another, at stops at 5 and those 4 wait for the next feed.
  pending_.erase(0, at);
}

}  // namespace sim_frames

struct SimSerialPeer::Impl {
  UniqueHandle listenFd;
  LocalEvent stop;
  std::string path;
  mutable std::mutex lock;
  std::condition_variable connected;
  UniqueHandle port;
  // pumpLocked polls a descriptor without the lock. Closing it would free its number for a new
  // connection, and the comparison after the poll could no longer tell the two apart.
  std::vector<UniqueHandle> retired;  // earlier connections, kept open until the end
  sim_frames::Reader frames;
  std::string data;
  bool dtr = false, rts = false, closed = false;
  std::thread acceptor;

  ~Impl() {
    // The thread uses the members, so it has to end before they are destroyed.
    stop.set();
    if (acceptor.joinable()) acceptor.join();
    if (!path.empty()) ::unlink(path.c_str());
  }

  int portFd() const { return static_cast<int>(port.get()); }

  // Call with the lock held. The poll notices a hang-up without consuming data, so unread bytes
  // may remain when this is false.
  bool portAlive() const {
    if (!port || closed) return false;
    pollfd p{portFd(), POLLRDHUP, 0};
    return !(::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
  }

  void accept() {
    for (;;) {
      pollfd p[2] = {{static_cast<int>(listenFd.get()), POLLIN, 0}, {static_cast<int>(stop.handle()), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      if (!p[0].revents) continue;
      UniqueHandle conn(
          NativeHandle(::accept4(static_cast<int>(listenFd.get()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)));
      if (!conn) continue;
      // The lock covers the busy check, the answer and the swap, so the welcome frame goes out
      // before any frame from send or setLines.
      std::lock_guard<std::mutex> hold(lock);
      const bool busy = portAlive();
      const char answer = busy ? 0 : 1;
      (void)sim_frames::writeFrame(static_cast<int>(conn.get()), sim_frames::kWelcome, std::string_view(&answer, 1));
      if (busy) continue;  // the refused port sees the answer, then the close
      if (port) retired.push_back(std::move(port));
      port = std::move(conn);
      frames = {};
      data.clear();
      dtr = rts = closed = false;
      connected.notify_all();
    }
  }

  // Reads what the port sent within `timeoutMs`; false when nothing came.
  bool pumpLocked(std::unique_lock<std::mutex>& hold, int timeoutMs) {
    if (!port || closed) return false;
    const int fd = portFd();
    // The lock is dropped for the wait so that the acceptor can swap ports meanwhile. It is taken
    // again before returning, and a changed descriptor makes the poll's result void.
    hold.unlock();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    hold.lock();
    if (ready <= 0 || fd != portFd()) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    if (n == 0) {
      closed = true;
      return false;
    }
    frames.feed(std::string_view(buffer, size_t(n)), [&](uint8_t type, std::string_view payload) {
      if (type == sim_frames::kData) data.append(payload);
      if (type == sim_frames::kLines && payload.size() == 1) {
        dtr = (payload[0] & sim_frames::kDtr) != 0;
        rts = (payload[0] & sim_frames::kRts) != 0;
      }
    });
    return true;
  }
};

SimSerialPeer::SimSerialPeer() = default;
SimSerialPeer::SimSerialPeer(SimSerialPeer&&) noexcept = default;
SimSerialPeer& SimSerialPeer::operator=(SimSerialPeer&&) noexcept = default;
SimSerialPeer::~SimSerialPeer() = default;

std::error_code SimSerialPeer::listen(const std::string& socketPath, SimSerialPeer& out) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path)
    return std::make_error_code(std::errc::filename_too_long);
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  auto impl = std::make_unique<Impl>();
  impl->listenFd.reset(NativeHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
  if (!impl->listenFd) return posix::lastError();
  if (auto ec = LocalEvent::create(true, impl->stop)) return ec;
  struct stat st {};
  // bind fails when the name exists. Only a socket is removed; another kind of file stays and
  // makes bind fail.
  if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socketPath.c_str());
  if (::bind(static_cast<int>(impl->listenFd.get()), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(static_cast<int>(impl->listenFd.get()), 4) != 0)
    return posix::lastError();
  // While path is empty the destructor removes nothing, so a failed bind leaves the existing file
  // in place.
  impl->path = socketPath;
  // The thread keeps this raw address, which stays the same when impl moves into out or the peer
  // itself is moved.
  Impl* raw = impl.get();
  impl->acceptor = std::thread([raw] { raw->accept(); });
  out.impl_ = std::move(impl);
  return {};
}

bool SimSerialPeer::acceptPort(int timeoutMs) {
  if (!impl_) return false;
  std::unique_lock<std::mutex> hold(impl_->lock);
  return impl_->connected.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->port && !impl_->closed; });
}

// Goes by closed, which becomes true when pumpLocked reads the end of the stream; portClosed also
// polls the socket and can notice a hang-up earlier.
bool SimSerialPeer::hasPort() const {
  if (!impl_) return false;
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->port && !impl_->closed;
}

std::error_code SimSerialPeer::setLines(uint32_t bits) {
  if (!impl_) return std::make_error_code(std::errc::not_connected);
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (!impl_->port) return std::make_error_code(std::errc::not_connected);
  const char byte = char(bits & (modem_status::Cts | modem_status::Dsr | modem_status::Ring | modem_status::Rlsd));
  return sim_frames::writeFrame(impl_->portFd(), sim_frames::kLines, std::string_view(&byte, 1));
}

std::error_code SimSerialPeer::send(std::string_view bytes) {
  if (!impl_) return std::make_error_code(std::errc::not_connected);
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (!impl_->port) return std::make_error_code(std::errc::not_connected);
  // 10000 bytes become frames of 4096, 4096 and 1808. After an error the earlier frames have
  // already gone out.
  for (size_t at = 0; at < bytes.size(); at += 4096)
    if (auto ec = sim_frames::writeFrame(impl_->portFd(), sim_frames::kData, bytes.substr(at, 4096))) return ec;
  return {};
}

std::string SimSerialPeer::receive(int timeoutMs) {
  if (!impl_) return {};
  std::unique_lock<std::mutex> hold(impl_->lock);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Draining comes before the closed test, so data sent just before a close is still returned. A
    // frame with only line states leaves data empty, and the wait goes on.
    while (impl_->pumpLocked(hold, 0)) {
    }
    if (!impl_->data.empty() || impl_->closed || !impl_->port) break;
    const int left = msLeft(deadline);
    if (left == 0) break;
    impl_->pumpLocked(hold, left);
  }
  return std::exchange(impl_->data, std::string());
}

bool SimSerialPeer::waitForDtr(bool on, int timeoutMs) {
  if (!impl_) return false;
  std::unique_lock<std::mutex> hold(impl_->lock);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // All waiting frames are read before the test, so the newest state counts: a drop and rise
    // read together show as on. Data frames met here are kept for receive.
    while (impl_->pumpLocked(hold, 0)) {
    }
    if (impl_->dtr == on) return true;
    const int left = msLeft(deadline);
    if (left == 0 || impl_->closed || !impl_->port) return false;
    impl_->pumpLocked(hold, left);
  }
}

bool SimSerialPeer::dtr() const {
  if (!impl_) return false;
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->dtr;
}

bool SimSerialPeer::rts() const {
  if (!impl_) return false;
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->rts;
}

bool SimSerialPeer::portClosed() const {
  if (!impl_) return true;
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Also true before the first port has connected.
  return impl_->closed || !impl_->portAlive();
}

NativeHandle SimSerialPeer::listenHandle() const { return impl_ ? impl_->listenFd.get() : NativeHandle::invalid; }

NativeHandle SimSerialPeer::portHandle() const {
  if (!impl_) return NativeHandle::invalid;
  std::lock_guard<std::mutex> hold(impl_->lock);
  // Impl keeps ownership. The descriptor stays open even after a newer port replaces it, because
  // retired holds it.
  return impl_->port.get();
}

}  // namespace vek::platform

// Serial ports on termios and simulated ports over a Unix socket. Each open port has a watcher
// thread that moves arriving bytes into the port's own receive buffer and notes the events
// (bytes, the event character, the end of sending, modem lines, line errors), the way a port
// driver does. An event is kept until a wait whose mask holds it reports it, or until what it
// tells of is gone (the bytes read or purged, new bytes to send, the errors cleared), so that
// no mask change loses one.
#include "platform/serial_port.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <linux/sockios.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/local_event.h"
#include "platform/system_info.h"
#include "posix_support.h"
#include "sim_serial_frames.h"
#include "terminal_modes.h"

namespace vek::platform {

using Clock = std::chrono::steady_clock;
using posix::lastError;

namespace {

constexpr size_t kReceiveRoom = 65536;  // what the port buffers before it leaves bytes to the kernel
constexpr int kLineTickMs = 5;
constexpr int kReadSliceMs = 100;  // the longest a waiting read sleeps before it looks again
constexpr unsigned kFirstPtyMajor = 136, kLastPtyMajor = 143;  // the device end of ptys
constexpr uint32_t kRateTolerancePerMille = 30;                // how far a device may round a bit rate it takes
constexpr uint32_t kReceiveEvents = serial_event::RxChar | serial_event::RxFlag;

int fdOf(const UniqueHandle& h) { return static_cast<int>(h.get()); }

struct BaudEntry {
  uint32_t rate;
  speed_t speed;
};
constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000},
};

bool speedOf(uint32_t rate, speed_t& out) {
  for (const BaudEntry& e : kBaudRates)
    if (e.rate == rate) {
      out = e.speed;
      return true;
    }
  return false;
}

uint32_t rateOf(speed_t speed) {
  for (const BaudEntry& e : kBaudRates)
    if (e.speed == speed) return e.rate;
  return 9600;
}

// The C library's termios in the kernel's terms.
posix::TerminalModes modesOf(const termios& t) {
  posix::TerminalModes m;
  m.iflag = t.c_iflag;
  m.oflag = t.c_oflag;
  m.cflag = t.c_cflag;
  m.lflag = t.c_lflag;
  m.line = t.c_line;
  static_assert(NCCS >= posix::TerminalModes::kControlChars);
  std::memcpy(m.cc, t.c_cc, sizeof m.cc);
  return m;
}

// Whether a device that holds `held` bit/s took the rate `asked`: within the tolerance of a UART.
bool rateTaken(uint32_t asked, uint32_t held) {
  const uint64_t off = held > asked ? held - asked : asked - held;
  return off * 1000 <= uint64_t(asked) * kRateTolerancePerMille;
}

uint32_t linesFromTiocm(int bits) {
  uint32_t s = 0;
  if (bits & TIOCM_CTS) s |= modem_status::Cts;
  if (bits & TIOCM_DSR) s |= modem_status::Dsr;
  if (bits & TIOCM_RNG) s |= modem_status::Ring;
  if (bits & TIOCM_CAR) s |= modem_status::Rlsd;
  return s;
}

// The events a change of the modem lines from `before` to `after` gives.
uint32_t lineEvents(uint32_t before, uint32_t after) {
  const uint32_t changed = before ^ after;
  uint32_t ev = 0;
  if (changed & modem_status::Cts) ev |= serial_event::Cts;
  if (changed & modem_status::Dsr) ev |= serial_event::Dsr;
  if (changed & modem_status::Rlsd) ev |= serial_event::Rlsd;
  if ((changed & after) & modem_status::Ring) ev |= serial_event::Ring;
  return ev;
}

// A device that went away (hang-up, unplugged adapter, closed peer) reads as access denied.
std::error_code goneError() { return std::make_error_code(std::errc::permission_denied); }

}  // namespace

struct SerialPort::Impl {
  UniqueHandle fd;
  LocalEvent waitDone;  // signalled while an ended event wait is not finished
  LocalEvent wakeUp;    // wakes the watcher
  LocalEvent readWake;  // wakes readers that wait on the device themselves
  int readersWaiting = 0;
  bool sim = false;
  bool modemLines = false;     // TIOCMGET works: a port with real lines
  bool counters = false;       // TIOCGICOUNT works
  bool exclusiveMode = false;  // the terminal's exclusive mode is set

  mutable std::mutex lock;
  std::condition_variable changed;
  SerialState state;
  SerialTimeouts timeouts;
  std::string received;
  bool gone = false;
  uint32_t errors = 0;
  serial_icounter_struct count{};
  uint32_t mask = 0;
  uint32_t pending = 0;  // events that happened and that no wait has reported yet
  bool waitRunning = false;
  bool waitEnded = false;
  uint32_t waitEvents = 0;
  bool sending = false;  // written bytes have not yet been seen leaving
  uint32_t lines = 0;    // modem_status bits last seen
  bool dtr = true, rts = true, brk = false;
  uint64_t rxAborts = 0, txAborts = 0;
  bool stopping = false;
  sim_frames::Reader frames;
  std::mutex writeLock;  // one writer at a time, so simulated frames never interleave
  std::thread watcher;

  ~Impl() { stop(); }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wakeUp.set();
    if (watcher.joinable()) watcher.join();
    if (!sim && fd) {
      if (exclusiveMode) ::ioctl(fdOf(fd), TIOCNXCL);
      ::flock(fdOf(fd), LOCK_UN);
    }
  }

  void wake() { wakeUp.set(); }

  void wakeReadersLocked() {
    changed.notify_all();
    if (readersWaiting) readWake.set();
  }

  void endWaitLocked(uint32_t events) {
    waitRunning = false;
    waitEnded = true;
    waitEvents = events;
    waitDone.set();
    changed.notify_all();
  }

  void noteLocked(uint32_t events) {
    pending |= events;
    if (waitRunning) reportLocked();
  }

  // Ends the running wait with the pending events of the mask, if there are any.
  void reportLocked() {
    const uint32_t seen = pending & mask;
    if (!seen) return;
    pending &= ~seen;
    endWaitLocked(seen);
  }

  // What was read or purged is no longer news: the receive events go with the bytes they told of.
  void forgetTakenLocked() {
    if (received.empty())
      pending &= ~kReceiveEvents;
    else if (received.find(state.eventChar) == std::string::npos)
      pending &= ~serial_event::RxFlag;
  }

  void scanLocked(std::string_view bytes) {
    if (bytes.empty()) return;
    uint32_t ev = serial_event::RxChar;
    if (bytes.find(state.eventChar) != std::string_view::npos) ev |= serial_event::RxFlag;
    noteLocked(ev);
  }

  void setLinesLocked(uint32_t now) {
    noteLocked(lineEvents(lines, now));
    lines = now;
  }

  // Moves what the device has into the receive buffer; never blocks.
  void pumpLocked() {
    if (gone || !fd) return;
    char chunk[4096];
    while (received.size() < kReceiveRoom) {
      const size_t room = std::min(sizeof chunk, kReceiveRoom - received.size());
      const ssize_t n = ::read(fdOf(fd), chunk, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        gone = true;
        wakeReadersLocked();
        break;
      }
      if (!sim) {
        received.append(chunk, size_t(n));
        scanLocked(std::string_view(chunk, size_t(n)));
        continue;
      }
      frames.feed(std::string_view(chunk, size_t(n)), [&](uint8_t type, std::string_view payload) {
        if (type == sim_frames::kData) {
          received.append(payload);
          scanLocked(payload);
        } else if (type == sim_frames::kLines && payload.size() == 1) {
          setLinesLocked(uint8_t(payload[0]) &
                         (modem_status::Cts | modem_status::Dsr | modem_status::Ring | modem_status::Rlsd));
        }
      });
    }
    wakeReadersLocked();
  }

  void checkSendingLocked() {
    if (!sending) return;
    int queued = 0;
    if (!sim && ::ioctl(fdOf(fd), TIOCOUTQ, &queued) != 0) queued = 0;
    if (queued > 0) return;
    sending = false;
    if (state.rtsControl == RtsControl::Toggle) setModemBit(TIOCM_RTS, false);
    noteLocked(serial_event::TxEmpty);
  }

  void checkLinesLocked() {
    if (!modemLines) return;
    int bits = 0;
    if (::ioctl(fdOf(fd), TIOCMGET, &bits) == 0) setLinesLocked(linesFromTiocm(bits));
  }

  void checkCountersLocked() {
    if (!counters) return;
    serial_icounter_struct now{};
    if (::ioctl(fdOf(fd), TIOCGICOUNT, &now) != 0) return;
    uint32_t found = 0, ev = 0;
    if (now.frame != count.frame) found |= serial_error::Frame;
    if (now.overrun != count.overrun || now.buf_overrun != count.buf_overrun) found |= serial_error::Overrun;
    if (now.parity != count.parity) found |= serial_error::RxParity;
    if (now.brk != count.brk) {
      found |= serial_error::Break;
      ev |= serial_event::Break;
    }
    if (found & (serial_error::Frame | serial_error::Overrun | serial_error::RxParity)) ev |= serial_event::Err;
    count = now;
    errors |= found;
    noteLocked(ev);
  }

  bool needsTickLocked() const {
    return sending ||
           (modemLines && (mask & (serial_event::Cts | serial_event::Dsr | serial_event::Rlsd | serial_event::Ring))) ||
           (counters && (mask & (serial_event::Err | serial_event::Break)));
  }

  void watch() {
    std::unique_lock<std::mutex> hold(lock);
    while (!stopping) {
      const bool wantInput = !gone && received.size() < kReceiveRoom;
      const int tick = needsTickLocked() ? kLineTickMs : -1;
      hold.unlock();
      pollfd p[2] = {{wantInput ? fdOf(fd) : -1, POLLIN, 0}, {int(wakeUp.handle()), POLLIN, 0}};
      ::poll(p, 2, tick);
      if (p[1].revents) wakeUp.reset();
      hold.lock();
      if (p[0].revents) pumpLocked();
      checkSendingLocked();
      checkLinesLocked();
      checkCountersLocked();
    }
  }

  void setModemBit(int bit, bool on) {
    if (!sim) ::ioctl(fdOf(fd), on ? TIOCMBIS : TIOCMBIC, &bit);  // ptys have no lines: ignored
  }

  // DTR, RTS or break (bit 0) by hand. Ptys have no lines and take no break: ignored there.
  std::error_code setControl(bool& field, bool on, int tiocmBit) {
    {
      std::lock_guard<std::mutex> hold(lock);
      field = on;
      if (!sim) {
        if (tiocmBit)
          setModemBit(tiocmBit, on);
        else
          ::ioctl(fdOf(fd), on ? TIOCSBRK : TIOCCBRK);
        return {};
      }
    }
    return sendLines();
  }

  // The simulated port's DTR, RTS and break to the peer. Takes the writers' lock only, never
  // the state lock, as writes take them in the other order.
  std::error_code sendLines() {
    std::lock_guard<std::mutex> oneWriter(writeLock);
    char bits;
    {
      std::lock_guard<std::mutex> hold(lock);
      bits = char((dtr ? sim_frames::kDtr : 0) | (rts ? sim_frames::kRts : 0) | (brk ? sim_frames::kBreak : 0));
    }
    return sim_frames::writeFrame(fdOf(fd), sim_frames::kLines, std::string_view(&bits, 1));
  }

  std::error_code applyTermios(const SerialState& s) {
    termios t{};
    if (::tcgetattr(fdOf(fd), &t) != 0) return lastError();
    if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8) return std::make_error_code(std::errc::invalid_argument);
    const termios before = t;
    uint32_t rateBefore = 0;
    const bool rateKnown = !posix::terminalRate(fdOf(fd), rateBefore);
    ::cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= s.byteSize == 5 ? CS5 : s.byteSize == 6 ? CS6 : s.byteSize == 7 ? CS7 : CS8;
    switch (s.parity) {
      case Parity::None: break;
      case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
      case Parity::Even: t.c_cflag |= PARENB; break;
      case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // termios has no one and a half stop bits: the UART sends two, which every receiver takes.
    if (s.stopBits != StopBits::One) t.c_cflag |= CSTOPB;
    if (s.ctsOutFlow || s.rtsControl == RtsControl::Handshake) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    if (s.parityCheck && s.parity != Parity::None) t.c_iflag |= INPCK;
    if (s.xonXoffOut) t.c_iflag |= IXON;
    if (s.xonXoffIn) t.c_iflag |= IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // A rate without a termios constant goes by number. Devices round a rate to what their
    // clock makes and keep another one when they cannot come near it: what they hold is read back.
    speed_t speed;
    const bool constant = speedOf(s.baudRate, speed);
    if (constant) {
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
    }
    std::error_code ec = posix::setTerminal(fdOf(fd), modesOf(t), constant ? 0 : s.baudRate);
    uint32_t held = 0;
    if (!ec && !posix::terminalRate(fdOf(fd), held) && !rateTaken(s.baudRate, held))
      ec = std::make_error_code(std::errc::invalid_argument);
    if (!ec) return {};
    speed_t unused;
    posix::setTerminal(fdOf(fd), modesOf(before), rateKnown && !speedOf(rateBefore, unused) ? rateBefore : 0);
    return ec;
  }

  void readTermiosState() {
    termios t{};
    if (::tcgetattr(fdOf(fd), &t) != 0) return;
    if (posix::terminalRate(fdOf(fd), state.baudRate) || state.baudRate == 0)
      state.baudRate = rateOf(::cfgetospeed(&t));
    const tcflag_t size = t.c_cflag & CSIZE;
    state.byteSize = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    state.parity = !(t.c_cflag & PARENB)  ? Parity::None
                   : (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? Parity::Mark : Parity::Space)
                   : (t.c_cflag & PARODD) ? Parity::Odd
                                          : Parity::Even;
    state.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    state.ctsOutFlow = (t.c_cflag & CRTSCTS) != 0;
    state.xonXoffOut = (t.c_iflag & IXON) != 0;
    state.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    state.parityCheck = (t.c_iflag & INPCK) != 0;
  }
};

namespace {

std::error_code openSimPort(const std::string& path, SerialPort::Impl& impl) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::make_error_code(std::errc::filename_too_long);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  impl.fd.reset(NativeHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!impl.fd) return lastError();
  if (::connect(fdOf(impl.fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    // Nobody serves the socket: the simulated device is not there.
    return std::make_error_code(e == ECONNREFUSED ? std::errc::no_such_device : std::errc(e));
  }
  // The peer's first frame says whether it takes this port or serves another already.
  std::string welcome;
  if (!sim_frames::readOneFrame(fdOf(impl.fd), sim_frames::kWelcome, 5000, welcome) || welcome.size() != 1)
    return std::make_error_code(std::errc::timed_out);
  if (welcome[0] != 1) return sharingViolation();
  const int flags = ::fcntl(fdOf(impl.fd), F_GETFL);
  ::fcntl(fdOf(impl.fd), F_SETFL, flags | O_NONBLOCK);
  impl.sim = true;
  return impl.sendLines();
}

std::error_code openTermiosPort(const std::string& path, SerialPort::Impl& impl) {
  impl.fd.reset(NativeHandle(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)));
  if (!impl.fd) {
    if (errno == EBUSY) return sharingViolation();
    return lastError();
  }
  const int fd = fdOf(impl.fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd))
    return std::make_error_code(std::errc::no_such_device);
  // The lock keeps out opens of this layer (also as root, whom the exclusive mode lets pass);
  // the exclusive mode keeps out other programs. A pty keeps its exclusive mode while its far
  // end is open, also after a holder that crashed, so a pty gets the lock alone: the kernel
  // drops that with the process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? sharingViolation() : lastError();
  const unsigned deviceMajor = major(st.st_rdev);
  impl.exclusiveMode = deviceMajor < kFirstPtyMajor || deviceMajor > kLastPtyMajor;
  if (impl.exclusiveMode && ::ioctl(fd, TIOCEXCL) != 0) return lastError();
  int bits = 0;
  impl.modemLines = ::ioctl(fd, TIOCMGET, &bits) == 0;
  if (impl.modemLines) impl.lines = linesFromTiocm(bits);
  impl.counters = ::ioctl(fd, TIOCGICOUNT, &impl.count) == 0;
  impl.readTermiosState();
  if (auto ec = impl.applyTermios(impl.state)) return ec;
  impl.setModemBit(TIOCM_DTR, true);
  impl.setModemBit(TIOCM_RTS, true);
  return {};
}

}  // namespace

SerialPort::SerialPort() = default;
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&&) noexcept = default;
SerialPort::~SerialPort() = default;

std::error_code SerialPort::open(const std::string& devicePath, SerialPort& out) {
  out.close();
  struct stat st {};
  if (devicePath.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (::stat(devicePath.c_str(), &st) != 0) return lastError();
  if (!S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) return std::make_error_code(std::errc::no_such_device);
  auto impl = std::make_unique<Impl>();
  if (auto ec = LocalEvent::create(false, impl->waitDone)) return ec;
  if (auto ec = LocalEvent::create(false, impl->wakeUp)) return ec;
  if (auto ec = LocalEvent::create(false, impl->readWake)) return ec;
  if (auto ec = S_ISSOCK(st.st_mode) ? openSimPort(devicePath, *impl) : openTermiosPort(devicePath, *impl)) return ec;
  Impl* raw = impl.get();
  impl->watcher = std::thread([raw] { raw->watch(); });
  out.impl_ = std::move(impl);
  return {};
}

bool SerialPort::isOpen() const { return impl_ != nullptr; }

void SerialPort::close() {
  if (!impl_) return;
  impl_->stop();
  impl_.reset();
}

NativeHandle SerialPort::handle() const { return impl_ ? impl_->fd.get() : NativeHandle::invalid; }
NativeHandle SerialPort::eventHandle() const { return impl_ ? impl_->waitDone.handle() : NativeHandle::invalid; }

static std::error_code notOpen() { return std::make_error_code(std::errc::bad_file_descriptor); }

std::error_code SerialPort::getState(SerialState& out) const {
  if (!impl_) return notOpen();
  std::lock_guard<std::mutex> hold(impl_->lock);
  out = impl_->state;
  uint32_t held = 0;
  if (!impl_->sim && !posix::terminalRate(fdOf(impl_->fd), held) && held) out.baudRate = held;
  return {};
}

std::error_code SerialPort::setState(const SerialState& s) {
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  if (!p.sim) {
    if (auto ec = p.applyTermios(s)) return ec;
    if (s.rtsControl == RtsControl::Enable || s.rtsControl == RtsControl::Disable)
      p.setModemBit(TIOCM_RTS, s.rtsControl == RtsControl::Enable);
    p.setModemBit(TIOCM_DTR, s.dtrControl == DtrControl::Enable);
  } else if (s.baudRate == 0 || s.byteSize < 5 || s.byteSize > 8) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  p.state = s;
  p.wake();
  return {};
}

std::error_code SerialPort::getTimeouts(SerialTimeouts& out) const {
  if (!impl_) return notOpen();
  std::lock_guard<std::mutex> hold(impl_->lock);
  out = impl_->timeouts;
  return {};
}

std::error_code SerialPort::setTimeouts(const SerialTimeouts& t) {
  if (!impl_) return notOpen();
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->timeouts = t;
  return {};
}

std::error_code SerialPort::read(void* buffer, size_t size, size_t& got) {
  got = 0;
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  std::unique_lock<std::mutex> hold(p.lock);
  const SerialTimeouts t = p.timeouts;
  const uint64_t aborts = p.rxAborts;
  constexpr uint32_t kNo = SerialTimeouts::kNoWait;
  const bool atOnce = t.readInterval == kNo && t.readMultiplier == 0 && t.readConstant == 0;
  const bool firstByte =
      t.readInterval == kNo && t.readMultiplier == kNo && t.readConstant != 0 && t.readConstant != kNo;
  const auto start = Clock::now();
  Clock::time_point total = Clock::time_point::max();
  if (firstByte)
    total = start + std::chrono::milliseconds(t.readConstant);
  else if (!atOnce && (t.readMultiplier || t.readConstant))
    total = start + std::chrono::milliseconds(uint64_t(t.readMultiplier) * size + t.readConstant);
  Clock::time_point interval = Clock::time_point::max();
  auto* out = static_cast<char*>(buffer);
  for (;;) {
    if (p.state.abortOnError && p.errors) return std::make_error_code(std::errc::operation_canceled);
    p.pumpLocked();
    if (!p.received.empty() && got < size) {
      const size_t n = std::min(size - got, p.received.size());
      std::memcpy(out + got, p.received.data(), n);
      p.received.erase(0, n);
      p.forgetTakenLocked();
      got += n;
      if (!atOnce && !firstByte && t.readInterval && t.readInterval != kNo)
        interval = Clock::now() + std::chrono::milliseconds(t.readInterval);
      p.wake();  // room again for the watcher
    }
    if (got == size || atOnce || (firstByte && got)) return {};
    if (p.gone) return got ? std::error_code() : goneError();
    if (p.rxAborts != aborts) return std::make_error_code(std::errc::operation_canceled);
    const auto until = std::min(total, interval);
    const auto now = Clock::now();
    if (until <= now) return {};
    // The reader waits on the device itself, so a byte reaches it without a turn of the
    // watcher; the watcher wakes it when it took the bytes first. Slices keep a second reader
    // of the same port from sleeping through a wake-up the first one took.
    int waitMs = kReadSliceMs;
    if (until != Clock::time_point::max())
      waitMs = int(std::min<int64_t>(kReadSliceMs, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    ++p.readersWaiting;
    pollfd pf[2] = {{p.gone ? -1 : fdOf(p.fd), POLLIN, 0}, {int(p.readWake.handle()), POLLIN, 0}};
    hold.unlock();
    ::poll(pf, 2, waitMs);
    if (pf[1].revents) p.readWake.reset();
    hold.lock();
    --p.readersWaiting;
  }
}

std::error_code SerialPort::write(const void* data, size_t size, size_t& written) {
  written = 0;
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  SerialTimeouts t;
  uint64_t aborts;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.state.abortOnError && p.errors) return std::make_error_code(std::errc::operation_canceled);
    t = p.timeouts;
    aborts = p.txAborts;
    if (p.state.rtsControl == RtsControl::Toggle) p.setModemBit(TIOCM_RTS, true);
  }
  const bool limited = t.writeMultiplier || t.writeConstant;
  const auto deadline = Clock::now() + std::chrono::milliseconds(uint64_t(t.writeMultiplier) * size + t.writeConstant);
  const char* bytes = static_cast<const char*>(data);
  std::error_code result;
  std::lock_guard<std::mutex> oneWriter(p.writeLock);
  while (written < size) {
    if (p.sim) {
      // A frame is never left half sent: the time-out is looked at between frames.
      const size_t n = std::min<size_t>(size - written, 4096);
      if (auto ec = sim_frames::writeFrame(fdOf(p.fd), sim_frames::kData, std::string_view(bytes + written, n))) {
        result = ec == std::errc::broken_pipe || ec == std::errc::connection_reset ? goneError() : ec;
        break;
      }
      written += n;
    } else {
      const ssize_t n = ::write(fdOf(p.fd), bytes + written, size - written);
      if (n > 0) {
        written += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        result = errno == EIO || errno == ENXIO || errno == ENODEV ? goneError() : lastError();
        break;
      }
      pollfd pf{fdOf(p.fd), POLLOUT, 0};
      ::poll(&pf, 1, 10);
    }
    {
      std::lock_guard<std::mutex> hold(p.lock);
      if (p.txAborts != aborts) {
        result = std::make_error_code(std::errc::operation_canceled);
        break;
      }
    }
    if (limited && written < size && Clock::now() >= deadline) break;
  }
  if (written) {
    std::lock_guard<std::mutex> hold(p.lock);
    p.sending = true;
    p.pending &= ~serial_event::TxEmpty;  // the bytes just written have not left yet
    p.wake();
  }
  return result;
}

std::error_code SerialPort::setEventMask(uint32_t mask) {
  if (!impl_) return notOpen();
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->mask = mask;
  if (impl_->waitRunning) impl_->endWaitLocked(0);
  impl_->wake();
  return {};
}

uint32_t SerialPort::eventMask() const {
  if (!impl_) return 0;
  std::lock_guard<std::mutex> hold(impl_->lock);
  return impl_->mask;
}

std::error_code SerialPort::startEventWait() {
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  if (p.waitRunning) return std::make_error_code(std::errc::operation_in_progress);
  if (p.waitEnded) {
    p.waitEnded = false;
    p.waitDone.reset();
  }
  p.waitRunning = true;
  p.pumpLocked();
  p.checkSendingLocked();
  p.reportLocked();
  return {};
}

bool SerialPort::finishEventWait(uint32_t& events) {
  events = 0;
  if (!impl_) return false;
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (!impl_->waitEnded) return false;
  impl_->waitEnded = false;
  events = impl_->waitEvents;
  impl_->waitDone.reset();
  return true;
}

bool SerialPort::waitEvent(int timeoutMs, uint32_t& events) {
  events = 0;
  if (!impl_) return false;
  Impl& p = *impl_;
  bool running;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    running = p.waitRunning || p.waitEnded;
  }
  if (!running && startEventWait()) return false;
  const bool startedHere = !running;
  std::unique_lock<std::mutex> hold(p.lock);
  auto ended = [&] { return p.waitEnded; };
  if (timeoutMs < 0) {
    p.changed.wait(hold, ended);
  } else if (!p.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ended)) {
    // A wait of its own is given up: what comes later stays pending for the next wait.
    if (startedHere) p.waitRunning = false;
    return false;
  }
  hold.unlock();
  return finishEventWait(events);
}

std::error_code SerialPort::purge(uint32_t what) {
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  if (what & serial_purge::RxClear) {
    if (!p.sim) ::tcflush(fdOf(p.fd), TCIFLUSH);
    p.pumpLocked();  // what the simulated peer sent before the purge goes too
    p.received.clear();
    p.forgetTakenLocked();
    p.wake();
  }
  if ((what & serial_purge::TxClear) && !p.sim) ::tcflush(fdOf(p.fd), TCOFLUSH);
  if (what & serial_purge::RxAbort) {
    ++p.rxAborts;
    if (p.waitRunning) p.endWaitLocked(0);
  }
  if (what & serial_purge::TxAbort) ++p.txAborts;
  p.wakeReadersLocked();
  return {};
}

void SerialPort::cancel() { purge(serial_purge::RxAbort | serial_purge::TxAbort); }

std::error_code SerialPort::clearErrors(uint32_t& errors, SerialQueues* queues) {
  errors = 0;
  if (!impl_) return notOpen();
  Impl& p = *impl_;
  std::lock_guard<std::mutex> hold(p.lock);
  p.checkCountersLocked();
  errors = p.errors;
  p.errors = 0;
  p.pending &= ~(serial_event::Err | serial_event::Break);
  if (queues) {
    int pending = 0, queued = 0;
    if (p.sim || ::ioctl(fdOf(p.fd), FIONREAD, &pending) != 0) pending = 0;
    if (p.sim || ::ioctl(fdOf(p.fd), TIOCOUTQ, &queued) != 0) queued = 0;
    queues->inQueue = uint32_t(p.received.size()) + uint32_t(std::max(pending, 0));
    queues->outQueue = uint32_t(std::max(queued, 0));
  }
  return {};
}

std::error_code SerialPort::setDtr(bool on) { return impl_ ? impl_->setControl(impl_->dtr, on, TIOCM_DTR) : notOpen(); }
std::error_code SerialPort::setRts(bool on) { return impl_ ? impl_->setControl(impl_->rts, on, TIOCM_RTS) : notOpen(); }
std::error_code SerialPort::setBreak(bool on) { return impl_ ? impl_->setControl(impl_->brk, on, 0) : notOpen(); }

std::error_code SerialPort::modemStatus(uint32_t& status) const {
  status = 0;
  if (!impl_) return notOpen();
  std::lock_guard<std::mutex> hold(impl_->lock);
  if (impl_->sim)
    impl_->pumpLocked();
  else
    impl_->checkLinesLocked();
  status = impl_->lines;
  return {};
}

bool isMissingDevice(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
         ec == std::errc::no_such_device || ec == std::errc::no_such_device_or_address;
}

}  // namespace vek::platform

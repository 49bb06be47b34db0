// Serial ports: termios devices and simulated ports over a Unix socket, with the port state,
// time-outs, event mask and event wait, purge, error clearing, modem lines and their escapes.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Events a port reports through its event wait (the numbers of the desktop's event mask, so a
/// mask can be shown and stored as the rest of the system knows it).
namespace serial_event {
constexpr uint32_t RxChar = 0x0001;   ///< a byte arrived
constexpr uint32_t RxFlag = 0x0002;   ///< the event character arrived
constexpr uint32_t TxEmpty = 0x0004;  ///< the last byte written has left the port
constexpr uint32_t Cts = 0x0008;      ///< CTS changed
constexpr uint32_t Dsr = 0x0010;      ///< DSR changed
constexpr uint32_t Rlsd = 0x0020;     ///< carrier (DCD) changed
constexpr uint32_t Break = 0x0040;    ///< a break arrived
constexpr uint32_t Err = 0x0080;      ///< a framing, overrun or parity error
constexpr uint32_t Ring = 0x0100;     ///< the ring indicator came on
}  // namespace serial_event

/// Line errors that `clearErrors` reports and clears.
namespace serial_error {
constexpr uint32_t RxOver = 0x0001;
constexpr uint32_t Overrun = 0x0002;
constexpr uint32_t RxParity = 0x0004;
constexpr uint32_t Frame = 0x0008;
constexpr uint32_t Break = 0x0010;
}  // namespace serial_error

/// Bits of the modem status.
namespace modem_status {
constexpr uint32_t Cts = 0x0010;
constexpr uint32_t Dsr = 0x0020;
constexpr uint32_t Ring = 0x0040;
constexpr uint32_t Rlsd = 0x0080;  ///< carrier detect
}  // namespace modem_status

/// What `purge` throws away or stops.
namespace serial_purge {
constexpr uint32_t TxAbort = 0x0001;  ///< ends writes that are under way in other threads
constexpr uint32_t RxAbort = 0x0002;  ///< ends reads and event waits under way in other threads
constexpr uint32_t TxClear = 0x0004;  ///< drops what is queued for sending
constexpr uint32_t RxClear = 0x0008;  ///< drops what has arrived and is not read yet
}  // namespace serial_purge

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : uint8_t { One, OneAndHalf, Two };
/// RTS while the port is open: off, on, raised while the receive buffer has room (hardware flow
/// control), or raised by the driver while bytes are being sent.
enum class RtsControl : uint8_t { Disable, Enable, Handshake, Toggle };
enum class DtrControl : uint8_t { Disable, Enable };

/// The state of a port: what a device-control block holds. Fields without a termios meaning
/// (error character, abort on error, RTS toggling, one and a half stop bits with 8 data bits)
/// are kept by the port and read back as set.
struct SerialState {
  uint32_t baudRate = 9600;
  uint8_t byteSize = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  bool binary = true;
  bool parityCheck = false;
  bool ctsOutFlow = false;
  bool dsrOutFlow = false;
  bool txContinueOnXoff = false;
  bool xonXoffOut = false;
  bool xonXoffIn = false;
  bool errorCharReplace = false;
  bool nullStrip = false;
  bool abortOnError = false;
  RtsControl rtsControl = RtsControl::Enable;
  DtrControl dtrControl = DtrControl::Enable;
  char errorChar = 0;
  char eventChar = 0;
};

/// Time-outs of reads and writes, in milliseconds, as the desktop's port time-outs: a read ends
/// when `readInterval` passes between two bytes, or `readMultiplier` × bytes asked +
/// `readConstant` in all; `readInterval` = kNoWait with both others 0 returns at once with what
/// is there. A write ends after `writeMultiplier` × bytes + `writeConstant`. 0 means no limit.
struct SerialTimeouts {
  static constexpr uint32_t kNoWait = 0xFFFFFFFFu;
  uint32_t readInterval = 0;
  uint32_t readMultiplier = 0;
  uint32_t readConstant = 0;
  uint32_t writeMultiplier = 0;
  uint32_t writeConstant = 0;
};

/// What `clearErrors` reports besides the error bits.
struct SerialQueues {
  uint32_t inQueue = 0;   ///< bytes arrived and not read
  uint32_t outQueue = 0;  ///< bytes written and not sent
};

/// An open serial port. A device path that names a character device is a termios port; one
/// that names a Unix socket is a simulated port ("sim serial", below). Anything else is refused.
/// All calls may come from any thread; reads, writes and event waits may run in different
/// threads at the same time, and `purge`/`cancel` ends those that block.
class SerialPort {
 public:
  SerialPort();
  SerialPort(SerialPort&&) noexcept;
  SerialPort& operator=(SerialPort&&) noexcept;
  ~SerialPort();

  /// Opens a port for reading and writing, exclusively: a second open of the same device, from
  /// this process or another, fails with `sharingViolation()` (platform/file.h). A missing device
  /// or a path that is not a port gives an error for which `isMissingDevice` is true.
  static std::error_code open(const std::string& devicePath, SerialPort& out);
  bool isOpen() const;
  void close();

  /// The state as set; a terminal's bit rate as the device holds it.
  std::error_code getState(SerialState& out) const;
  /// Sets the whole state. Any bit rate above 0 is asked for, also one between the termios
  /// constants (14400, 28800); a rate the device refuses or does not keep (within 3 %) is
  /// invalid_argument and changes nothing.
  std::error_code setState(const SerialState& state);
  std::error_code getTimeouts(SerialTimeouts& out) const;
  std::error_code setTimeouts(const SerialTimeouts& timeouts);

  /// Reads up to `size` bytes as the time-outs say; `got` receives the count (0 when the
  /// time-outs passed without a byte). A device that went away reads as permission_denied, as
  /// on the desktop, so that its line reopens it.
  std::error_code read(void* buffer, size_t size, size_t& got);
  /// Writes as the write time-outs say; `written` may be short when they pass.
  std::error_code write(const void* data, size_t size, size_t& written);

  /// Sets the events to watch; a wait under way ends at once with the events 0. The port keeps
  /// every event that happened, whatever the mask, until a wait reports it or what it tells of
  /// is gone: the receive events until the bytes are read or purged (the event character's
  /// until no such byte is left), TxEmpty until more bytes are written, Err and Break until
  /// `clearErrors`. So no event is lost by a mask change.
  std::error_code setEventMask(uint32_t mask);
  uint32_t eventMask() const;
  /// Starts an event wait. Kept events of the mask complete it at once. While it runs,
  /// `eventHandle()` is not readable; it becomes readable when the wait ends, and
  /// `finishEventWait` then gives the events.
  std::error_code startEventWait();
  /// The handle a wait set waits on for the end of an event wait.
  NativeHandle eventHandle() const;
  /// True when the wait has ended; `events` receives what happened (0 when the mask was
  /// changed, the wait cancelled or the port purged with RxAbort). The handle is not readable
  /// afterwards.
  bool finishEventWait(uint32_t& events);
  /// Starts a wait (unless one runs), waits at most `timeoutMs` (negative: without limit) and
  /// finishes it. False on a time-out: a wait it started itself is given up (a mask change then
  /// ends nothing, and events that come later end the next wait); one started by
  /// `startEventWait` keeps running.
  bool waitEvent(int timeoutMs, uint32_t& events);

  /// Drops queued bytes and ends blocking calls of other threads (serial_purge bits).
  std::error_code purge(uint32_t what);
  /// Ends every read, write and event wait under way, as purge with both aborts.
  void cancel();
  /// Reads and clears the line errors noted since the last call.
  std::error_code clearErrors(uint32_t& errors, SerialQueues* queues = nullptr);

  /// DTR and RTS by hand, and the break state. Ports without modem lines (ptys) take them as
  /// no-ops and succeed.
  std::error_code setDtr(bool on);
  std::error_code setRts(bool on);
  std::error_code setBreak(bool on);
  /// The modem_status bits; 0 on a port without modem lines.
  std::error_code modemStatus(uint32_t& status) const;

  /// The descriptor of the device or socket (for diagnostics only: reads go through the port).
  NativeHandle handle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// True for the errors of opening a device that is not there (or is not a port): no such file,
/// folder or device.
bool isMissingDevice(const std::error_code& ec);

/// The numbers n of the machine's own serial ports, known as "COM<n>" (the tty class of sysfs:
/// ttyS<n-1> devices that have a real port behind them), in rising order. An error when the
/// tty class cannot be read (the machine's list is then unknown, not empty).
std::error_code nativeSerialPortNumbers(std::vector<uint32_t>& numbers,
                                        const std::string& ttyClassFolder = "/sys/class/tty");

/// The device of a port name of the settings: "COM3", "\\.\COM3", "com3:" (case ignored) by the
/// entry "COM3=/dev/ttyUSB0" of `VEK_SERIAL_MAP` (entries joined by ';'), then by
/// `registryLookup("COM3")` (the string value named so under the machine's serial-port key,
/// HKEY_LOCAL_MACHINE\Software\Norrvik\SerialPorts; "" when missing), else "/dev/ttyS<n-1>". A name that begins with
/// '/' is a device path and is kept as it is; any other name gives "".
using SerialRegistryLookup = std::function<std::string(const std::string& comName)>;
std::string serialDeviceForPort(std::string_view portName, const SerialRegistryLookup& registryLookup);

/// The other end of a simulated port: a listening Unix socket at a path that a SerialPort opens
/// like a device. Frames carry data one way or the other, the port's DTR and RTS to the peer,
/// and the peer's CTS, DSR, ring and carrier lines to the port. One port at a time is served.
class SimSerialPeer {
 public:
  SimSerialPeer();
  SimSerialPeer(SimSerialPeer&&) noexcept;
  SimSerialPeer& operator=(SimSerialPeer&&) noexcept;
  ~SimSerialPeer();

  /// Listens at `socketPath` (an existing socket file there is replaced).
  static std::error_code listen(const std::string& socketPath, SimSerialPeer& out);

  /// Waits at most `timeoutMs` for a port to connect (true when one is connected).
  bool acceptPort(int timeoutMs);
  bool hasPort() const;

  /// Sets the lines the port sees (modem_status bits: Cts, Dsr, Ring, Rlsd).
  std::error_code setLines(uint32_t modemStatusBits);
  std::error_code send(std::string_view data);
  /// Reads what the port sent, waiting at most `timeoutMs` for the first byte; control frames
  /// met on the way update `dtr()` and `rts()`. An empty result on a time-out.
  std::string receive(int timeoutMs);
  /// Handles frames until `timeoutMs` passes or the port's DTR equals `on`; data met on the way
  /// is kept for `receive`.
  bool waitForDtr(bool on, int timeoutMs);
  bool dtr() const;
  bool rts() const;
  /// True once the connected port has gone.
  bool portClosed() const;

  /// The listening socket (readable when a port connects) and the connection (readable when
  /// the port sent something).
  NativeHandle listenHandle() const;
  NativeHandle portHandle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END

// HaldaTool's communication state: the request port, the connection kind, the document's
// TCP/IP port settings, the wait that keeps the windows alive, and the work folder.
#pragma once

#include <cstdint>
#include <string>

namespace vek::halda {

/// The TCP/IP port settings of the open document, named by the keys of its section `TcpCfg`.
struct TcpSettingsRecord {
  bool TcpEnabled = false;
  bool DHCP = true;
  std::string IP;
  std::string Subnet;
  std::string Gateway;
  std::string FullDNS;
  std::string HostName;
  std::string Domain;
  std::string CurrentName;
  std::string CurrentSN;
  std::string CurrentMAC;
  std::string CurrentDesc;
};

/// What the wait reads and how it spends a turn; the tests put a clock of their own in place.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  /// Seconds of a clock that never goes back (not the time of day).
  virtual double Now() = 0;
  /// Dispatches the waiting window messages, idling until one comes (the library's loop wakes
  /// at least every 200 ms while a timer runs).
  virtual void Turn() = 0;
};

namespace ComSub {

/// The port every request of the program binds; 0: routed by the controller's address.
extern uint32_t VEKcomPort;
enum : int16_t { kSerial = 1, kTcpIp = 2 };
/// 1 serial (a channel of the server), 2 the controller's TCP/IP port.
extern int16_t ComKind;

/// The library's clock and loop; `SetWaitClock(nullptr)` puts them back.
WaitClock& LibraryClock();
void SetWaitClock(WaitClock* clock);

/// Waits `n` seconds while the program's window messages are dispatched: returns once the
/// clock has passed the start plus n, and dispatches at least once.
void WaitSeconds(int16_t n);

}  // namespace ComSub

/// The program's one record of TCP/IP port settings.
extern TcpSettingsRecord TcpSettings;

namespace ModuleCls {

/// The real folder of "Temp:"; empty, without a message, when it cannot be translated.
std::string GetTempPath();
std::string GetWorkPath();

}  // namespace ModuleCls

namespace VEKaptSub {

/// The base name of the temporary module projects of documents without a file.
extern std::string WorkProjectName;
/// Keeps the name; creates the work folder when it is missing (true when created).
bool InitWorkFolder(const std::string& name);

}  // namespace VEKaptSub

}  // namespace vek::halda

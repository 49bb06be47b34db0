// Starting the controller (cool start, and the recovery through its default address with a
// cold start), loading code into it through the loader component, its clock and its serial
// number.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace vek::halda {

/// One load of the loader component's `Session`, in the order the load sets it.
class LoadSession {
 public:
  virtual ~LoadSession() = default;
  virtual bool SetCleanLoad(bool clean) = 0;
  virtual bool SetGlobalErrorFile(const std::string& path) = 0;
  virtual bool SetGlobalListFile(const std::string& path) = 0;
  virtual bool SetRoute(uint32_t port) = 0;
  /// Makes a job for the load file (no prototype job).
  virtual bool AddJob(const std::string& loadFile) = 0;
  virtual bool DoJobs() = 0;
};

/// What the start and the load reach outside the request module; the program takes the
/// library's and the loader component's, tests their own.
class StartCalls {
 public:
  virtual ~StartCalls() = default;
  /// `VEKcomGetPort` of the controller's address, and its release.
  virtual uint32_t GetPort(int16_t pla, int16_t ela);
  virtual void ReleasePort(uint32_t port);
  /// A `Session` of the loader component; null when it cannot be made.
  virtual std::unique_ptr<LoadSession> CreateSession();
  /// Starts a program of the product folder by path and argument list, never through a shell.
  virtual bool StartProdProgram(const std::string& program, const std::string& argument);
  /// The wait after a start (3 s that keep the windows alive).
  virtual void WaitAfterStart();
};

namespace VEKaptSub {

extern uint32_t StartPort;
extern bool PortAcquired;
extern int16_t DefaultPla;
extern int16_t DefaultEla;
extern int16_t FoundPla;
extern int16_t FoundEla;

/// Installs other calls (null: the library's again); the caller keeps them alive.
void SetStartCalls(StartCalls* calls);

/// Cool start at the module folder's address, with the recovery through the default address;
/// with `setClock` the controller's clock is set from the PC's afterwards.
bool StartModule(const std::string& moduleFolder, bool setClock);
bool Poll(uint32_t port, int16_t pla, int16_t ela, uint32_t flags, int32_t& error, const std::string& description);
void CoolStart(uint32_t port, int16_t pla, int16_t ela);
void ColdStart(uint32_t port, int16_t pla, int16_t ela);
void ReleasePort();
/// Writes the PC clock into the controller at PLA:ELA through the start port; stops quietly at
/// the first write that fails.
void SetDateTime(int16_t pla, int16_t ela, uint32_t flags);
/// Loads code into the controller through the loader component.
void LoadModule(const std::string& moduleFolder, const std::string& loadFile, bool cleanLoad);

}  // namespace VEKaptSub

namespace PropList {

/// The year as the controller keeps it: year - 2000, plus 100 when that is negative.
int YearCell(int year);
/// Weekday as the controller counts it: Monday 1 ... Sunday 7 (`tm_wday` 0 is Sunday).
int WeekdayCell(int tmWday);
/// Second, minute, hour of `time`; weekday, day, month, year of `date`, through the request
/// port with the caller's flags; false at the first write that fails.
bool WriteDateTime(int16_t pla, int16_t ela, const std::tm& date, const std::tm& time, uint32_t flags);
/// QSystem.SerialNumber (segment 241, cell 43) in the controller's real form.
bool ReadSerialNumber(int16_t pla, int16_t ela, float& serialNumber);

}  // namespace PropList

}  // namespace vek::halda

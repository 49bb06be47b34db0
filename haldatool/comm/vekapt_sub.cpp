// Controller start, code load, clock and serial number.
#include "haldacomm/vekapt_sub.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldacomm/module_cls.h"
#include "haldamodel/services.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/bstr.h"
#include "vekglib/file_api.h"
#include "vekglib/host_path.h"
#include "vekglib/ports.h"
#include "vekload_interfaces.h"

namespace vek::halda {

namespace V = toolcommon::VEKCOM;
using toolcommon::fromAnsi;
using toolcommon::toAnsi;

namespace {

// Starts controllers, loads code into them, sets their clock and reads their serial number. A
// start takes the address from the module folder, chooses a port and polls; it then cool starts
// the module that answers, or offers to cold start one found elsewhere and give it the wanted
// address. The port and the default and found addresses are namespace variables that StartModule
// and its helpers share, so only one start can run at a time. Loading goes through a session
// object instead. Ports, sessions, program starts and the wait after a start are reached through
// StartCalls, which can be replaced.
constexpr uint32_t kQuiet = 0x80000000;
constexpr int16_t kSystem = ModuleCls::kSystemSegment;

/// The loader component's `Session` behind the load's calls.
class ComponentSession final : public LoadSession {
 public:
  // Takes over the caller's reference without adding one; the destructor gives it back.
  explicit ComponentSession(load::IVEKload* session) : session_(session) {}
  ~ComponentSession() override { session_->Release(); }
  // A COM boolean is true as -1, not 1. Results of zero or more count as success throughout this
  // class.
  bool SetCleanLoad(bool clean) override { return session_->put_CleanLoad(clean ? -1 : 0) >= 0; }
  bool SetGlobalErrorFile(const std::string& path) override {
    return withText(path, [this](BSTR t) { return session_->put_GlobalErrorFile(t); });
  }
  bool SetGlobalListFile(const std::string& path) override {
    return withText(path, [this](BSTR t) { return session_->put_GlobalListFile(t); });
  }
  bool SetRoute(uint32_t port) override { return session_->put_Route(int32_t(port)) >= 0; }
  bool AddJob(const std::string& loadFile) override {
    load::IJob* job = nullptr;
    const bool ok = withText(loadFile, [&](BSTR t) { return session_->AddJob(t, nullptr, &job); });
    // The job is released at once: the session keeps its own reference until DoJobs is done.
    if (job) job->Release();
    return ok;
  }
  bool DoJobs() override { return session_->DoJobs() >= 0; }

 private:
  // Lends the call a BSTR that lives only as long as the call and is freed whether or not it
  // succeeds.
  template <class Call>
  static bool withText(const std::string& text, Call call) {
    BSTR b = bstrAlloc(fromAnsi(text));
    const HRESULT result = call(b);
    bstrFree(b);
    return result >= 0;
  }
  load::IVEKload* session_;
};

// Not owned: whoever installs an object must keep it alive until it is replaced or set to null.
StartCalls* installedCalls = nullptr;

StartCalls& calls() {
  static StartCalls library;
  return installedCalls ? *installedCalls : library;
}

std::string addressText(int pla, int ela) { return std::to_string(pla) + ":" + std::to_string(ela); }

/// The module folder as the callers hand it ("\" before the folder) in the form the file layer
/// takes.
std::string folderOf(const std::string& moduleFolder) {
  // "\C:\Halda\Rc1\" becomes "C:\Halda\Rc1". A single leading backslash before a plain name stays,
  // and a lone "\" is not emptied.
  std::string folder = moduleFolder;
  if (folder.size() > 1 && folder[0] == '\\' &&
      (folder[1] == '/' || folder[1] == '\\' || (folder.size() > 2 && folder[2] == ':')))
    folder.erase(0, 1);
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

struct ExistsMod {
  int16_t pla = 0, ela = 0;
  std::string model;
};

/// The module folder's "Exists.Mod": the address line and [Module] Model; the error message
/// names the file and the system's reason when it cannot be opened.
bool readExistsMod(const std::string& folder, ExistsMod& out) {
  const std::string path = folder + "\\Exists.Mod";
  std::ifstream in(files::toHostPath(path), std::ios::binary);
  if (!in) {
    // Saved at once, because building the message may change errno. A zero would read as success,
    // so ENOENT takes its place.
    const int cause = errno;
    Messages().ShowMessage("Can not open the file " + path + ": " + std::strerror(cause ? cause : ENOENT));
    return false;
  }
  std::string line;
  std::getline(in, line);
  // Overwrites the first line on purpose: the address stands on the second.
  std::getline(in, line);
  char* end = nullptr;
  // `end` marks where the first number stopped, and the second is read from there: "12 7" gives 12
  // and 7. A missing number becomes 0.
  out.pla = int16_t(std::strtol(line.c_str(), &end, 10));
  out.ela = int16_t(std::strtol(end, nullptr, 10));
  out.model = toAnsi(toolcommon::GenSub1::GetProfileSetting(fromAnsi(path), u"Module", u"Model", u""));
  return true;
}

// Only the low byte of the value is sent, and the error code is dropped; callers learn just
// whether the write succeeded.
bool writeCell(uint32_t port, int16_t pla, int16_t ela, int16_t segment, int16_t cell, int value, uint32_t flags,
               const char16_t* description) {
  int32_t error = 0;
  return V::WriteCellX(port, pla, ela, segment, 0, cell, uint8_t(value), flags, error, description);
}

/// The seven clock cells in their order: second, minute, hour, weekday, day, month, year.
/// Each cell takes its own reading of `date` and `time`.
bool writeClock(uint32_t port, int16_t pla, int16_t ela, uint32_t flags, const std::function<std::tm()>& date,
                const std::function<std::tm()>& time) {
  // The chain stops at the first failed write and leaves the cells before it written. Cell 8 is
  // not touched. Sunday, 5 January 2025 goes out as weekday 7, day 5, month 1 and year 25, because
  // tm counts months from 0 and years from 1900.
  return writeCell(port, pla, ela, kSystem, 4, time().tm_sec, flags, u"QSystem.Sec") &&
         writeCell(port, pla, ela, kSystem, 5, time().tm_min, flags, u"QSystem.Minute") &&
         writeCell(port, pla, ela, kSystem, 6, time().tm_hour, flags, u"QSystem.Hour") &&
         writeCell(port, pla, ela, kSystem, 7, PropList::WeekdayCell(date().tm_wday), flags, u"QSystem.WDay") &&
         writeCell(port, pla, ela, kSystem, 9, date().tm_mday, flags, u"QSystem.Date") &&
         writeCell(port, pla, ela, kSystem, 10, date().tm_mon + 1, flags, u"QSystem.Month") &&
         writeCell(port, pla, ela, kSystem, 11, PropList::YearCell(date().tm_year + 1900), flags, u"QSystem.Year");
}

std::tm pcClock() { return Host().LocalTime(); }

}  // namespace

uint32_t StartCalls::GetPort(int16_t pla, int16_t ela) { return VEKcomGetPort(pla, ela, 0, nullptr, 0); }
void StartCalls::ReleasePort(uint32_t port) { VEKcomReleasePort(port); }

// Null means that the component could not be created; the caller reports it. Otherwise the
// reference passes to the returned object.
std::unique_ptr<LoadSession> StartCalls::CreateSession() {
  void* made = nullptr;
  if (component::CreateInstance("VEKload.Session", nullptr, load::IID_IVEKload, &made) < 0 || !made) return nullptr;
  return std::make_unique<ComponentSession>(static_cast<load::IVEKload*>(made));
}

bool StartCalls::StartProdProgram(const std::string& program, const std::string& argument) {
  const std::u16string path = fromAnsi("System\\" + program);
  if (argument.empty()) return toolcommon::GenSub1::StartProdProgram(path);
  return toolcommon::GenSub1::StartApplication(toolcommon::GenSub1::PathAttach(path, u"Prod:"), fromAnsi(argument));
}

void StartCalls::WaitAfterStart() { ComSub::WaitSeconds(3); }

namespace VEKaptSub {

// 0 means no port.
uint32_t StartPort = 0;
// True only for a port that StartModule got by itself. A port borrowed from ComSub stays open for
// its other users.
bool PortAcquired = false;
// The address at which a module is expected after a cold start. StartModule sets it again for each
// model.
int16_t DefaultPla = 254;
int16_t DefaultEla = 30;
// Where another module answered; used for the question and as the target of the cold start.
int16_t FoundPla = 0;
int16_t FoundEla = 0;

// Null brings back the built-in calls.
void SetStartCalls(StartCalls* c) { installedCalls = c; }

bool Poll(uint32_t port, int16_t pla, int16_t ela, uint32_t flags, int32_t& error, const std::string& description) {
  // The address is passed separately, and the two leading zeros keep its place in the request.
  V::Bytes request{0, 0, 152}, answer;
  int16_t length = 2;
  return V::SendRawRequest(port, pla, ela, request, answer, length, flags, error, fromAnsi(description), 2);
}

namespace {

// The outcome of the request is ignored and the wait takes place in either case, so that the
// module has time to restart before the next request.
void sendStart(uint32_t port, int16_t pla, int16_t ela, uint8_t first, uint8_t second, const char16_t* description) {
  V::Bytes request{0, 0, first, second}, answer;
  int16_t length = 2;
  int32_t error = 0;
  V::SendRawRequest(port, pla, ela, request, answer, length, kQuiet, error, description, 2);
  calls().WaitAfterStart();
}

}  // namespace

// In this pair and the one below, the second byte is the complement of the first: 69 + 186 and 28
// + 227 both make 255.
void CoolStart(uint32_t port, int16_t pla, int16_t ela) { sendStart(port, pla, ela, 69, 186, u"Cool start"); }
void ColdStart(uint32_t port, int16_t pla, int16_t ela) { sendStart(port, pla, ela, 28, 227, u"Cold Start"); }

// Zeroing StartPort makes a second call harmless. A borrowed port is left as it is.
void ReleasePort() {
  if (PortAcquired && StartPort != 0) {
    calls().ReleasePort(StartPort);
    StartPort = 0;
  }
}

// Needs StartPort to be chosen already. A failed write is not reported, so it does not change the
// result of a start.
void SetDateTime(int16_t pla, int16_t ela, uint32_t flags) { writeClock(StartPort, pla, ela, flags, pcClock, pcClock); }

namespace {

/// Steps 2 to 8 of the start, with the port taken; the caller releases it.
bool startWithPort(const ExistsMod& mod, bool setClock) {
  const int16_t pla = mod.pla, ela = mod.ela;
  int32_t error = 0;
  if (Poll(StartPort, pla, ela, kQuiet, error, "Poll " + addressText(pla, ela))) {
    CoolStart(StartPort, pla, ela);
    if (setClock) SetDateTime(pla, ela, 0);
    return true;
  }
  // The communication error is the low byte: 0x0304 gives 4.
  const uint16_t comErr = uint16_t(error & 0xFF);
  // Without this property the error is reported and the start ends. With it, the address is taken
  // as silent and the search for a module elsewhere begins.
  if (!V::GetComErrProperty(comErr)) {
    Messages().ShowMessage("Can not cool start the module. " + toAnsi(V::GetComErrText(comErr)));
    return false;
  }
  const std::string m =
      "Can not cool start the module. There is no module responding on the address " + addressText(pla, ela) + ".";
  // The default address is tried first, since a module that was cold started but never given its
  // address would be there.
  if (Poll(StartPort, DefaultPla, DefaultEla, kQuiet, error, "Poll " + addressText(DefaultPla, DefaultEla))) {
    FoundPla = DefaultPla;
    FoundEla = DefaultEla;
  } else {
    uint8_t value = 0;
    int16_t answered = 0;
    // Next, PLA 255 is tried with two ELA values. This read only finds out which of them answers;
    // the value itself is not used.
    for (int16_t publicEla : {int16_t(30), int16_t(31)}) {
      if (V::ReadCellX(StartPort, 255, publicEla, kSystem, 0, 0, value, kQuiet, error, u"QSystem.PLA")) {
        answered = publicEla;
        break;
      }
    }
    // 0 can stand for no answer because both candidates are nonzero.
    if (!answered) {
      Messages().ShowMessage(m);
      return false;
    }
    uint8_t foundPla = 0, foundEla = 0;
    // Asks the module for its real address through the ELA that answered. These reads are made
    // without kQuiet.
    if (!V::ReadCellX(StartPort, 255, answered, kSystem, 0, 0, foundPla, 0, error, u"QSystem.PLA") ||
        !V::ReadCellX(StartPort, 255, answered, kSystem, 0, 1, foundEla, 0, error, u"QSystem.ELA"))
      return false;
    FoundPla = foundPla;
    FoundEla = foundEla;
  }
  const std::string question =
      m + "\r\n\r\nThere is however a module responding on the adress " + addressText(FoundPla, FoundEla) +
      ". Do you wish to cold start that module, and set it's address to " + addressText(pla, ela) + " ?";
  if (!Host().AskYesNoDefaultNo(question)) return false;
  ColdStart(StartPort, FoundPla, FoundEla);
  // Has to come before the address is changed, as it is sent to the default address.
  if (TcpSettings.TcpEnabled && !writeCell(StartPort, DefaultPla, DefaultEla, 250, 32, 1, 0, u"ColdSFlagForTcpIp=1"))
    return false;
  if (!writeCell(StartPort, DefaultPla, DefaultEla, kSystem, 0, pla, 0, u"QSystem.PLA")) return false;
  // The new PLA already applies, but the ELA is still the default. For a target of 12:7 and the
  // default 254:30, the writes go to 254:30, then to 12:30, and the clock to 12:7.
  if (!writeCell(StartPort, pla, DefaultEla, kSystem, 1, ela, 0, u"QSystem.ELA")) return false;
  if (setClock) SetDateTime(pla, ela, 0);
  return true;
}

}  // namespace

bool StartModule(const std::string& moduleFolder, bool setClock) {
  Host().ShowWaitPointer(true);
  ExistsMod mod;
  bool result = false;
  if (readExistsMod(folderOf(moduleFolder), mod)) {
    // Both branches assign the default address, because the values of an earlier start would
    // otherwise remain.
    if (mod.model == "6150") {
      DefaultPla = 255;
      DefaultEla = 1;
    } else {
      DefaultPla = 254;
      DefaultEla = 30;
    }
    if (ComSub::VEKcomPort != 0) {
      StartPort = ComSub::VEKcomPort;
      PortAcquired = false;
    } else {
      StartPort = calls().GetPort(mod.pla, mod.ela);
      PortAcquired = true;
    }
    result = startWithPort(mod, setClock);
  }
  // Also reached when Exists.Mod could not be read or the start failed, so an acquired port is
  // given back on each path.
  ReleasePort();
  Host().ShowWaitPointer(false);
  return result;
}

void LoadModule(const std::string& moduleFolder, const std::string& loadFile, bool cleanLoad) {
  const std::string folder = folderOf(moduleFolder);
  if (!VEKfileFileExists((folder + "\\Exists.Mod").c_str())) {
    Messages().ShowMessage("The module directory '" + folder + "' does not exist.");
    return;
  }
  const std::string version =
      toAnsi(toolcommon::GenSub1::GetProfileSetting(u"VEKapt.Ini", u"VEKload", u"CurrentVersion", u"3"));
  // atof takes the leading number, so "3.1" passes, while a text without a number counts as 0 and
  // is refused. A missing entry reads as "3".
  if (std::atof(version.c_str()) < 3) {
    // The loader before version 3 ran in a DOS box through a command line of its own; this
    // system has no such loader and starts nothing in its place.
    Messages().ShowMessage("The loader version " + version +
                           " of VEKapt.Ini ([VEKload] CurrentVersion) is not available. Set it to 3 to load with "
                           "the loader component.");
    return;
  }
  // Without a file the loader program is started for the user to work in; cleanLoad has no effect
  // then.
  if (loadFile.empty()) {
    calls().StartProdProgram("VEKload.Exe", "");
    return;
  }
  // From here on there is no early return, so the window is sure to be enabled again at the end.
  Host().EnableMainWindow(false);
  std::unique_ptr<LoadSession> session = calls().CreateSession();
  if (!session) {
    // The order counts: files and route are set before the job is added, and DoJobs comes last.
    // The first failure skips the rest and leads to a single message.
    Messages().ShowMessage("The loader component (VEKload.Session) can not be created.");
  } else if (!(session->SetCleanLoad(cleanLoad) && session->SetGlobalErrorFile(folder + "\\VEKload.Err") &&
               session->SetGlobalListFile(folder + "\\VEKload.Gll") && session->SetRoute(ComSub::VEKcomPort) &&
               session->AddJob(loadFile) && session->DoJobs())) {
    Messages().ShowMessage("The loader component failed to load " + loadFile + ".");
  }
  // Releases the component before the user can work in the main window again.
  session.reset();
  Host().EnableMainWindow(true);
}

}  // namespace VEKaptSub

namespace PropList {

// 2025 gives 25, 2000 gives 0 and 1999 gives 99.
int YearCell(int year) {
  const int y = year - 2000;
  return y < 0 ? y + 100 : y;
}

// tm counts Sunday as 0; the cell runs from Monday as 1 to Sunday as 7.
int WeekdayCell(int tmWday) { return tmWday == 0 ? 7 : tmWday; }

// Uses the port of ComSub, not StartPort, so it works outside a start. All cells come from the
// same fixed date and time.
bool WriteDateTime(int16_t pla, int16_t ela, const std::tm& date, const std::tm& time, uint32_t flags) {
  return writeClock(
      ComSub::VEKcomPort, pla, ela, flags, [&date] { return date; }, [&time] { return time; });
}

bool ReadSerialNumber(int16_t pla, int16_t ela, float& serialNumber) {
  int32_t error = 0;
  return V::ReadCellR(ComSub::VEKcomPort, pla, ela, kSystem, 0, 43, serialNumber, kQuiet, error, u"");
}

}  // namespace PropList

}  // namespace vek::halda

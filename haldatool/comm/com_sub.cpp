// HaldaTool's communication state and its wait.
#include "haldacomm/com_sub.h"

#include <chrono>

#include "toolcommon/wrappers.h"
#include "vekglib/file_api.h"
#include "vekglib/loops.h"

namespace vek::halda {

TcpSettingsRecord TcpSettings;

namespace ComSub {

uint32_t VEKcomPort = 0;
int16_t ComKind = kSerial;

namespace {

class Library final : public WaitClock {
 public:
  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Turn() override { VEKlibWaitDoMsgQueue(); }
};

WaitClock* installed = nullptr;

void noteTimer(uintptr_t fired, uint32_t, uint32_t, void*) { *reinterpret_cast<bool*>(fired) = true; }

}  // namespace

WaitClock& LibraryClock() {
  static Library library;
  return library;
}

void SetWaitClock(WaitClock* clock) { installed = clock; }

void WaitSeconds(int16_t n) {
  WaitClock& clock = installed ? *installed : LibraryClock();
  // A clock that never goes back, so that a wait across midnight ends; the target is not
  // rounded, so that the wait is never shorter than asked.
  const double target = clock.Now() + double(n);
  // A one-shot timer at the target wakes the loop when nothing else comes; while it runs the
  // library's timer queue wakes the thread every 200 ms.
  bool fired = false;
  void* timer =
      VEKlibSetTimer(reinterpret_cast<uintptr_t>(&fired), 0, uint32_t(n > 0 ? n * 10 : 1), noteTimer, 1, nullptr);
  do {
    clock.Turn();
  } while (clock.Now() <= target);
  if (timer && !fired) VEKlibKillTimer(timer);
}

}  // namespace ComSub

namespace ModuleCls {

std::string GetTempPath() {
  int32_t error = 0;
  const std::u16string path = toolcommon::VEKlibDLL::TransVirtDrive(u"Temp:", 0, &error);
  if (error) return {};
  return toolcommon::toAnsi(path);
}

std::string GetWorkPath() { return GetTempPath(); }

}  // namespace ModuleCls

namespace VEKaptSub {

std::string WorkProjectName;

bool InitWorkFolder(const std::string& name) {
  WorkProjectName = name;
  const std::string folder = ModuleCls::GetWorkPath();
  if (VEKfileFileExists(folder.c_str())) return false;
  uint32_t error = 0;
  return VEKfileCreateDirectory(folder.c_str(), 0, &error, nullptr) != 0;
}

}  // namespace VEKaptSub

}  // namespace vek::halda

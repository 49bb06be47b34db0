// The progress of a large transfer message, and the loading of the Qt part that shows it.
#include "port/firmware_progress.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/module_file.h"
#include "vekglib/com_server.h"
#include "vekglib/loops.h"

namespace vek::tn471x {

namespace {

// How long the full bar stays visible before End closes the window.
constexpr int kCloseDelayMs = 300;

// A maker set here takes precedence over the Qt one; null means that Begin asks
// QtProgressWindowMaker.
ProgressWindowMaker g_maker = nullptr;

}  // namespace

ProgressTexts ProgressTextsOf(TransferMode mode) {
  // The note tells of a limited bar on systems this one never is: it stays empty.
  if (mode == TransferMode::Site)
    return {"Loading site", "The website and associated files are uploaded.\n\nDo not cancel this operation", ""};
  return {"Upgrade TCP/IP Port OS",
          "Sending the new operating system to the TCP/IP port.\n\nThis operation should not be canceled. \nDO NOT "
          "TURN THE UNIT OFF. \nPlease wait.\n\n",
          ""};
}

// Runs linearly to half the range at the estimate, then approaches the full range without reaching
// it in the formula. With an estimate of 1000 ms, 500 ms gives a quarter, 1000 ms a half and 2000
// ms three quarters. A zero estimate gives a half and avoids the division.
int32_t ProgressPosition(double elapsedMs, double estimateMs) {
  if (estimateMs <= 0) return kProgressRange / 2;
  const double half = kProgressRange / 2.0;
  if (elapsedMs <= estimateMs) return int32_t(elapsedMs / estimateMs * half);
  return int32_t((2.0 - estimateMs / elapsedMs) * half);
}

// Returns the previous maker so that the caller can put it back.
ProgressWindowMaker SetProgressWindowMaker(ProgressWindowMaker maker) {
  ProgressWindowMaker before = g_maker;
  g_maker = maker;
  return before;
}

ProgressWindowMaker QtProgressWindowMaker() {
  static ProgressWindowMaker maker = nullptr;
  static bool unusable = false;
  if (maker || unusable) return maker;
  // A process without a running Qt application is asked again next time: it may make one later.
  auto** app = static_cast<void**>(platform::loadedLibrarySymbol("libQt6Core.so.6", "_ZN16QCoreApplication4selfE"));
  // The symbol is the address of Qt's own pointer to its application, so both the address and the
  // pointer stored there are checked.
  if (!app || !*app || !platform::libraryLoaded("libQt6Widgets.so.6")) return nullptr;
  const std::string self = platform::moduleFileOf(reinterpret_cast<const void*>(&QtProgressWindowMaker));
  const std::string part = self.substr(0, self.rfind('/') + 1) + "libTN471xNetQt.so";
  void* library = nullptr;
  if (component::libraryRefusal(part).empty()) {
    platform::LibraryError error{};
    std::string detail;
    library = platform::loadLibrary(part, error, detail);  // kept while the process lives
  }
  if (library)
    maker = reinterpret_cast<ProgressWindowMaker>(platform::librarySymbol(library, kProgressWindowMakerSymbol));
  // A failed load is remembered too, so later calls do not try again.
  unusable = maker == nullptr;
  return maker;
}

CFirmwareProgress::~CFirmwareProgress() { closeWindow(); }

void CFirmwareProgress::closeWindow() {
  delete window_;
  window_ = nullptr;
}

void CFirmwareProgress::Begin(uint32_t totalBytes) {
  ++begun_;
  active_ = true;
  // Reckons 500 ms per 5000 bytes: 100000 bytes give 10000 ms.
  estimateMs_ = double(totalBytes) / 5000.0 * 500.0;
  startTick_ = boardTicks();
  position_ = 0;
  // Closes a window left by an earlier Begin, which would otherwise leak when window_ is
  // overwritten.
  closeWindow();
  const ProgressWindowMaker make = g_maker ? g_maker : QtProgressWindowMaker();
  if (make) window_ = make(ProgressTextsOf(mode_));
  if (window_) ++shown_;
}

void CFirmwareProgress::Step() {
  if (!active_) return;
  // The 32-bit difference stays right when the counter wraps: from 0xFFFFFF00 to 0x00000100 gives
  // 512.
  position_ = ProgressPosition(double(uint32_t(boardTicks() - startTick_)), estimateMs_);
  if (window_) window_->setPosition(position_);
}

void CFirmwareProgress::End() {
  position_ = kProgressRange;
  active_ = false;
  if (!window_) return;
  window_->setPosition(position_);
  // Drawn and dispatched before the sleep, which blocks this thread and would otherwise hold up
  // the full bar.
  window_->repaint();
  VEKlibDoMsgQueue();
  std::this_thread::sleep_for(std::chrono::milliseconds(kCloseDelayMs));
  closeWindow();
}

}  // namespace vek::tn471x

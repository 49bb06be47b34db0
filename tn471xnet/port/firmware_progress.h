// The progress of a port's operating-system or site transfer while one large message travels:
// its estimated duration and the bar position, shown in the progress dialog where the host runs
// a Qt application.
#pragma once

#include <cstdint>

#include "port/progress_window.h"
#include "tn471xnet/tcp_stream.h"

namespace vek::tn471x {

/// What a transfer sends: a new operating system, or a site.
enum class TransferMode { OperatingSystem = 0, Site = 1 };

/// The dialog's caption, main text and note in `mode`.
ProgressTexts ProgressTextsOf(TransferMode mode);

/// The bar at `elapsedMs` of an estimated `estimateMs`: half way at the estimate, then creeping
/// towards the end without reaching it.
int32_t ProgressPosition(double elapsedMs, double estimateMs);

/// The maker of this process's progress dialogs: the tests' own when set (null gives the
/// default back), else the Qt part's where the process runs a QApplication, else none.
ProgressWindowMaker SetProgressWindowMaker(ProgressWindowMaker maker);
/// The Qt part's maker, loaded on first use in a process that runs a QApplication (and has Qt's
/// widgets); null in any other process, which then never loads Qt.
ProgressWindowMaker QtProgressWindowMaker();

class CFirmwareProgress : public FirmwareProgress {
 public:
  explicit CFirmwareProgress(TransferMode mode) : mode_(mode) {}
  ~CFirmwareProgress() override;
  CFirmwareProgress(const CFirmwareProgress&) = delete;
  CFirmwareProgress& operator=(const CFirmwareProgress&) = delete;
  /// Shows the dialog where it can; one millisecond per 10 bytes.
  void Begin(uint32_t totalBytes) override;
  void Step() override;
  /// The bar at its end, the dialog repainted and the thread's messages handled; 300 ms later
  /// the dialog is gone.
  void End() override;

  TransferMode mode() const { return mode_; }
  /// How many large messages began, how many of them showed the dialog, the estimate of the
  /// last one, and where its bar stands.
  int begun() const { return begun_; }
  int shown() const { return shown_; }
  double estimateMs() const { return estimateMs_; }
  int32_t position() const { return position_; }
  bool active() const { return active_; }

 private:
  void closeWindow();

  TransferMode mode_;
  int begun_ = 0;
  int shown_ = 0;
  bool active_ = false;
  double estimateMs_ = 0;
  uint32_t startTick_ = 0;
  int32_t position_ = 0;
  IProgressWindow* window_ = nullptr;
};

}  // namespace vek::tn471x

// What the progress of a large transfer knows of its dialog. No Qt here: the dialog lives in the
// component's Qt part, libTN471xNetQt.so, which is loaded only in a host that runs a Qt
// application, so that a headless host never loads Qt.
#pragma once

#include <cstdint>

namespace vek::tn471x {

/// The bar's range ends here.
constexpr int32_t kProgressRange = 2000000;

/// What the dialog shows in one mode.
struct ProgressTexts {
  const char* caption;
  const char* mainText;
  const char* note;
};

/// The progress dialog as the progress drives it.
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  /// Moves the bar (0 to kProgressRange).
  virtual void setPosition(int32_t position) = 0;
  /// Paints the dialog at once.
  virtual void repaint() = 0;
};

/// Makes and shows the dialog with `texts`, its bar from 0 to kProgressRange; null where this
/// thread cannot show one (no QApplication, or not its thread).
using ProgressWindowMaker = IProgressWindow* (*)(const ProgressTexts& texts);

/// The name of the Qt part's maker, an extern "C" ProgressWindowMaker.
inline constexpr const char* kProgressWindowMakerSymbol = "TN471xNetCreateProgressWindow";

}  // namespace vek::tn471x

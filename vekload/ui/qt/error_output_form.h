// The output window of the default handler (`CErrorOutputForm`) and its text area
// (`CErrOutputCtrl`), in Qt Widgets.
#pragma once

#include <QDialog>
#include <QTextCharFormat>
#include <QTextEdit>
#include <array>
#include <memory>
#include <string>

#include "vekload/ui/output_settings.h"
#include "vekload/ui/output_window.h"
#include "vekload/ui/window_count.h"

class QAction;
class QPrinter;
class QProgressBar;
class QToolBar;

namespace vek::load {

/// The text area: read-only rich text with both scroll bars, in which Escape is Cancel.
class CErrOutputCtrl : public QTextEdit {
  Q_OBJECT
 public:
  explicit CErrOutputCtrl(QWidget* parent);

 signals:
  void cancelPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class CErrorOutputForm : public QDialog, public IOutputWindow {
  Q_OBJECT
 public:
  explicit CErrorOutputForm(IOutputWindowOwner& owner);
  ~CErrorOutputForm() override;

  // IOutputWindow
  size_t textLength() const override;
  void replaceFrom(size_t position, const std::string& text, OutputStyle style) override;
  void setTitle(const std::string& title) override;
  void setBusy(bool busy) override;
  void showWindow() override;
  void hideWindow() override;
  uint32_t endpoint() const override { return 0; }

  /// Prints the text area on `printer` (document "VEKload Output", a left margin of 720 twips,
  /// page by page); false with `error` set to the text that is reported.
  bool Print(QPrinter& printer, std::string& error);
  /// Takes a font and colour chosen for a style and writes the style's six keys; a face the
  /// settings cannot hold is refused with a message and the style stays as it was.
  bool ApplyFont(OutputStyle style, const QFont& font, const QColor& color);
  const CharFormat& charStyle(OutputStyle s) const { return styles_[size_t(s)]; }
  /// This window was the first of the machine's open windows.
  bool firstWindow() const { return count_.first(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void printCommand();
  void fontCommand(OutputStyle style);
  void place();
  void storeRect();
  QTextCharFormat charFormat(OutputStyle style) const;

  IOutputWindowOwner& owner_;
  CWindowCountEntry count_;
  std::array<CharFormat, 4> styles_;
  std::array<QTextCharFormat, 4> formats_;
  CErrOutputCtrl* text_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QProgressBar* animation_ = nullptr;
  QAction* cancel_ = nullptr;
  bool busy_ = false;
  bool stored_ = false;
};

}  // namespace vek::load

// What window programs add to the general procedures: the printer over Qt's printing, the folder
// dialog, showing and placing forms, the about boxes, text controls, and the wrappers for Qt's
// strings.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QString>

#include "toolcommon/printing.h"
#include "toolcommon/wrappers.h"

class QDialog;
class QFileDialog;
class QPainter;
class QPrinter;
class QWidget;

namespace vek::toolcommon {

/// Qt strings and the tools' UTF-16 texts.
std::u16string toolText(const QString& text);
QString qtText(const std::u16string& text);

/// The line printer's printer over a QPrinter: a PDF file or a printer of the system. Pages are
/// painted as the lines come; endDoc ends the job.
class QtPrinter : public Printer {
 public:
  explicit QtPrinter(QPrinter& printer);
  ~QtPrinter() override;

  void setFontName(const std::u16string& name) override;
  void setFontSize(double points) override;
  void setFontBold(bool bold) override;
  void setCurrentX(double twips) override { x_ = twips; }
  double currentX() const override { return x_; }
  double textHeight(const std::u16string& text) override;
  double textWidth(const std::u16string& text) override;
  double printableWidth() override;
  double printableHeight() override;
  void print(const std::u16string& text, bool endLine) override;
  void newPage() override;
  void endDoc() override;
  std::u16string firstError() const override { return error_; }

 private:
  double twipsPerDot() const;
  bool begin();

  QPrinter& printer_;
  QPainter* painter_ = nullptr;
  QFont font_;
  double x_ = 0;
  double y_ = 0;  ///< twips from the top of the printable area
  std::u16string error_;
};

namespace VEKlibDLL {
QString GetDirPart(const QString& path);
QString GetFilePart(const QString& path);
bool GetExtension(const QString& path, QString& extension);
QString RemoveExtension(const QString& path);
QString AttachDefaultDir(const QString& file, const QString& folder);
QString TransVirtDrive(const QString& path, uint32_t flags);
QString ExpandTabs(const QString& text);
/// The form's place and size in twips, and back.
FormRect formRect(const QWidget* form);
void setFormRect(QWidget* form, const FormRect& rect);
/// Moves the form onto the work area of its screen.
void AdjustPositionRect(QWidget* form);
}  // namespace VEKlibDLL

namespace GenSub1 {

/// Chooses a folder: a dialog of folders only, without a button that makes new ones, starting at
/// the folders of the share map. The chosen folder, or an empty text when the user cancels.
/// `run` shows the dialog (default: exec) and answers its result.
std::u16string BrowseForFolder(QWidget* form, const std::function<int(QFileDialog&)>& run = {});
/// Places a form not yet shown below its owner (1050 twips down, 200 right), keeps it on the
/// screen and shows it modeless, owned by the owner when `owned`. A maximised form is shown where
/// it is.
void ShowFormBelow(QWidget* owner, QWidget* form, bool owned);
/// The same placing whatever the form's window state: a form not yet shown goes below its
/// owner, is kept on the screen and shown modeless, owned by the owner when `owned`.
void PlaceForm(QWidget* owner, QWidget* form, bool owned);
/// Places a dialog near its owner (400 twips down, 200 right), keeps it on the screen and shows
/// it modal over the owner; answers the dialog's result.
int ShowModalNear(QWidget* owner, QDialog* dialog);
/// The library's about box with the program's icon (flags + 5), or without an icon.
bool ShowAboutBox(QWidget* form, const std::u16string& title, const std::u16string& text, uint32_t flags);
bool ShowAboutBoxNoIcon(QWidget* form, const std::u16string& title, uint32_t flags, const std::u16string& text);
/// Focuses a text control and selects all its text; other controls are left alone.
void SelectAllText(QWidget* control);
/// Whether the control has a selected text to answer.
bool HasSelText(QWidget* control);
/// Shows the hourglass through Qt while programs start.
void installWaitPointer();
/// The drives a folder dialog offers: the mounted volumes that are ready (their root paths), then
/// the drive map's letters ("X: (/folder)"); each with the folder it stands for.
std::vector<std::pair<QString, QString>> DriveEntries();

}  // namespace GenSub1

}  // namespace vek::toolcommon

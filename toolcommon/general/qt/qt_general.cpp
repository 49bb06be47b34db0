// The Qt part of the general procedures.
#include "toolcommon/qt_general.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScreen>
#include <QStorageInfo>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>

#include "toolcommon/gensub1.h"
#include "vekglib/host_path.h"
#include "vekglib/qt/about_box.h"

namespace vek::toolcommon {

// Ties the tools' texts, measures and procedures to Qt. Texts pass as UTF-16 with an explicit
// length, and places are kept in twips outside and turned into printer dots or screen pixels only
// at the Qt call. The printer opens its painter at the first print or new page and closes it in
// endDoc, while measuring needs no painter. The form procedures read the frames of owner and form,
// let the placing rules work out a position, move the form and then correct it against the work
// area.
std::u16string toolText(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString qtText(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// ---- the printer

namespace {

constexpr double kTwipsPerInch = 1440;

}  // namespace

QtPrinter::QtPrinter(QPrinter& printer) : printer_(printer) {}

// Ends a job that is still open. The printer is held by reference, so it has to outlive this
// object.
QtPrinter::~QtPrinter() { endDoc(); }

// At 1200 dots per inch a dot is 1440 / 1200 = 1.2 twips.
double QtPrinter::twipsPerDot() const { return kTwipsPerInch / double(printer_.resolution()); }

// Opens the job on first use. After a failure painter_ is null again, so the next print tries once
// more, while error_ keeps the first message. The font is handed over here because it may have
// been chosen before there was a painter.
bool QtPrinter::begin() {
  if (painter_) return true;
  painter_ = new QPainter();
  if (!painter_->begin(&printer_)) {
    if (error_.empty()) error_ = u"The printer " + toolText(printer_.printerName()) + u" can not be opened.";
    delete painter_;
    painter_ = nullptr;
    return false;
  }
  painter_->setFont(font_);
  return true;
}

void QtPrinter::setFontName(const std::u16string& name) {
  font_.setFamily(qtText(name));
  if (painter_) painter_->setFont(font_);
}

void QtPrinter::setFontSize(double points) {
  font_.setPointSizeF(points);
  if (painter_) painter_->setFont(font_);
}

void QtPrinter::setFontBold(bool bold) {
  font_.setBold(bold);
  if (painter_) painter_->setFont(font_);
}

// Measured against the printer, not the screen, so the result is in printer dots before the
// conversion. No painter is needed, which lets Printing::BeginDoc measure before its first print
// opens the job.
double QtPrinter::textHeight(const std::u16string&) { return QFontMetricsF(font_, &printer_).height() * twipsPerDot(); }

double QtPrinter::textWidth(const std::u16string& text) {
  return QFontMetricsF(font_, &printer_).horizontalAdvance(qtText(text)) * twipsPerDot();
}

double QtPrinter::printableWidth() { return printer_.pageRect(QPrinter::DevicePixel).width() * twipsPerDot(); }

double QtPrinter::printableHeight() { return printer_.pageRect(QPrinter::DevicePixel).height() * twipsPerDot(); }

void QtPrinter::print(const std::u16string& text, bool endLine) {
  if (!begin()) return;
  const QFontMetricsF metrics(font_, &printer_);
  const QString line = qtText(text);
  // y_ is the top of the line but drawText wants the baseline, hence the ascent, which is already
  // in dots and is added after the division. An empty text draws nothing yet still advances the
  // line below.
  if (!line.isEmpty()) painter_->drawText(QPointF(x_ / twipsPerDot(), y_ / twipsPerDot() + metrics.ascent()), line);
  if (endLine) {
    y_ += metrics.height() * twipsPerDot();
    x_ = 0;
  } else {
    x_ += metrics.horizontalAdvance(line) * twipsPerDot();
  }
}

void QtPrinter::newPage() {
  if (!begin()) return;
  if (!printer_.newPage() && error_.empty()) error_ = u"The printer can not start a new page.";
  x_ = 0;
  y_ = 0;
}

// Does nothing without an open painter, so the destructor may call it again after an explicit end.
void QtPrinter::endDoc() {
  if (!painter_) return;
  if (!painter_->end() && error_.empty()) error_ = u"The printer can not end the document.";
  delete painter_;
  painter_ = nullptr;
}

// ---- wrappers for Qt's strings

namespace VEKlibDLL {

// The inner call takes a std::u16string and so picks the overload of wrappers.h; these Qt forms
// convert and do not call themselves.
QString GetDirPart(const QString& path) { return qtText(GetDirPart(toolText(path))); }
QString GetFilePart(const QString& path) { return qtText(GetFilePart(toolText(path))); }
bool GetExtension(const QString& path, QString& extension) {
  std::u16string found;
  const bool has = GetExtension(toolText(path), found);
  // Assigned on a miss too, so the caller's old text does not survive a False.
  extension = qtText(found);
  return has;
}
QString RemoveExtension(const QString& path) { return qtText(RemoveExtension(toolText(path))); }
QString AttachDefaultDir(const QString& file, const QString& folder) {
  return qtText(AttachDefaultDir(toolText(file), toolText(folder)));
}
QString TransVirtDrive(const QString& path, uint32_t flags) { return qtText(TransVirtDrive(toolText(path), flags)); }
QString ExpandTabs(const QString& text) { return qtText(ExpandTabs(toolText(text))); }

FormRect formRect(const QWidget* form) {
  // The frame is counted in, and move() in setFormRect places the frame's corner too, so both
  // speak of the same point. A frame at 100, 80 pixels reads as 1500, 1200 twips.
  const QRect frame = form->frameGeometry();
  return FormRect{frame.x() * kTwipsPerPixel, frame.y() * kTwipsPerPixel, frame.width() * kTwipsPerPixel,
                  frame.height() * kTwipsPerPixel};
}

void setFormRect(QWidget* form, const FormRect& rect) {
  // Only the place is applied, not the size. The division drops part pixels: 1700 twips become
  // pixel 113.
  form->move(rect.left / kTwipsPerPixel, rect.top / kTwipsPerPixel);
}

void AdjustPositionRect(QWidget* form) {
  FormRect rect = formRect(form);
  const FormRect before = rect;
  AdjustPositionRect(rect);
  // The form is moved only when the correction changed its place, so one that already lies well
  // gets no needless move.
  if (rect.left != before.left || rect.top != before.top) setFormRect(form, rect);
}

}  // namespace VEKlibDLL

// ---- forms, dialogs and controls

namespace GenSub1 {

namespace {

/// The screen of a widget in twips.
QSize screenTwips(const QWidget* widget) {
  // Falls back to the primary screen, and without any screen to 1024 x 768 pixels, which is 15360
  // x 11520 twips.
  const QScreen* screen = widget ? widget->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QSize pixels = screen ? screen->geometry().size() : QSize(1024, 768);
  return QSize(pixels.width() * kTwipsPerPixel, pixels.height() * kTwipsPerPixel);
}

bool fillsTheScreen(const QWidget* form) {
  return (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

void ownedBy(QWidget* owner, QWidget* form) {
  if (!owner || form->parentWidget() == owner) return;
  const Qt::WindowFlags flags = form->windowFlags();
  // Qt::Window keeps the form a window of its own; with a parent alone it would be embedded in the
  // owner. Changing the parent hides a shown form, so the caller has to show it afterwards.
  form->setParent(owner, flags | Qt::Window);
}

}  // namespace

std::u16string BrowseForFolder(QWidget* form, const std::function<int(QFileDialog&)>& run) {
  QFileDialog dialog(form, QString());
  dialog.setFileMode(QFileDialog::Directory);
  // Folders only, in the dialog of this program, which makes no new folders.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
  QList<QUrl> places;
  for (const files::MappedShare& share : files::mappedShares())
    places.push_back(QUrl::fromLocalFile(QString::fromStdString(share.folder)));
  // Without a mapped share the dialog keeps its own side list and starting folder.
  if (!places.isEmpty()) {
    dialog.setSidebarUrls(places);
    dialog.setDirectoryUrl(places.front());
  }
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>(QStringLiteral("newFolderButton")))
    button->hide();
  const int result = run ? run(dialog) : dialog.exec();
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return toolText(dialog.selectedFiles().front());
}

void ShowFormBelow(QWidget* owner, QWidget* form, bool owned) {
  // Ownership comes before the visibility test: a shown form that changes its owner is hidden by
  // that, and so is placed like a new one.
  if (owned) ownedBy(owner, form);
  if (!fillsTheScreen(form)) {
    if (!form->isVisible() && owner) {
      const QSize screen = screenTwips(owner);
      VEKlibDLL::setFormRect(
          form, PlaceBelow(VEKlibDLL::formRect(owner), VEKlibDLL::formRect(form), screen.width(), screen.height()));
    }
    VEKlibDLL::AdjustPositionRect(form);
  }
  form->show();
  // Shown, the form has its frame: kept on the screen with it.
  if (!fillsTheScreen(form)) VEKlibDLL::AdjustPositionRect(form);
}

void PlaceForm(QWidget* owner, QWidget* form, bool owned) {
  if (owned) ownedBy(owner, form);
  if (owner) {
    const QSize screen = screenTwips(owner);
    // Visibility is passed on to the placing rule instead of being tested here, and a maximised
    // form is not exempt as it is in ShowFormBelow.
    VEKlibDLL::setFormRect(form, GenSub1::PlaceForm(VEKlibDLL::formRect(owner), VEKlibDLL::formRect(form),
                                                    form->isVisible(), screen.width(), screen.height()));
  } else {
    VEKlibDLL::AdjustPositionRect(form);
  }
  form->show();
  // Once shown, the form's geometry includes its window frame, which can push it over the edge, so
  // it is corrected again.
  VEKlibDLL::AdjustPositionRect(form);
}

int ShowModalNear(QWidget* owner, QDialog* dialog) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (owner) {
    const QSize screen = screenTwips(owner);
    VEKlibDLL::setFormRect(
        dialog, PlaceNear(VEKlibDLL::formRect(owner), VEKlibDLL::formRect(dialog), screen.width(), screen.height()));
  }
  // Override cursors stack, so the hourglass is taken off before exec; otherwise it would stay
  // over the dialog while the user works in it.
  QGuiApplication::restoreOverrideCursor();
  VEKlibDLL::AdjustPositionRect(dialog);
  if (owner && dialog->parentWidget() != owner) dialog->setParent(owner, dialog->windowFlags() | Qt::Dialog);
  dialog->setWindowModality(Qt::WindowModal);
  return dialog->exec();
}

bool ShowAboutBox(QWidget* form, const std::u16string& title, const std::u16string& text, uint32_t flags) {
  // The program's own icon stands for the first icon of its program file.
  QIcon icon = QApplication::windowIcon();
  int32_t out = 0;
  // Only the library's nonzero return decides the answer; the value it puts in out is dropped.
  return qt::aboutBox(qtText(title), qtText(text), &icon, form, flags + 5, &out) != 0;
}

bool ShowAboutBoxNoIcon(QWidget* form, const std::u16string& title, uint32_t flags, const std::u16string& text) {
  int32_t out = 0;
  return qt::aboutBox(qtText(title), qtText(text), nullptr, form, flags, &out) != 0;
}

void SelectAllText(QWidget* control) {
  // qobject_cast gives null for another kind of control and for a null pointer, so both fall
  // through untouched.
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setFocus();
    line->setSelection(0, int(line->text().size()));
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    text->setFocus();
    text->selectAll();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setFocus();
    plain->selectAll();
  }
}

bool HasSelText(QWidget* control) {
  // Answers by the kind of control, not by its state: a QLineEdit with nothing selected gives true
  // as well.
  return qobject_cast<QLineEdit*>(control) || qobject_cast<QTextEdit*>(control) ||
         qobject_cast<QPlainTextEdit*>(control);
}

void installWaitPointer() {
  // Each busy call pushes a cursor and each other call pops one, so the calls have to come in
  // pairs.
  setWaitPointer([](bool busy) {
    if (busy) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QGuiApplication::restoreOverrideCursor();
    }
  });
}

std::vector<std::pair<QString, QString>> DriveEntries() {
  std::vector<std::pair<QString, QString>> drives;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    if (volume.isValid() && volume.isReady()) drives.emplace_back(volume.rootPath(), volume.rootPath());
  // The drive map's letters ("X=/folder;Y=/other").
  const QStringList map = qEnvironmentVariable("VEK_DRIVE_MAP").split(u';', Qt::SkipEmptyParts);
  for (const QString& entry : map) {
    // Takes only entries with a single character before the "=": "x=/plant" is used, "xy=/plant"
    // is skipped. The folder is what toHostPath gives for "x:", not the text after the sign, and
    // the letter is shown in upper case.
    if (entry.indexOf(u'=') != 1) continue;
    const QString folder = QString::fromStdString(files::toHostPath((entry.left(1) + u':').toStdString()));
    drives.emplace_back(entry.left(1).toUpper() + QStringLiteral(": (") + folder + u')', folder);
  }
  return drives;
}

}  // namespace GenSub1

}  // namespace vek::toolcommon

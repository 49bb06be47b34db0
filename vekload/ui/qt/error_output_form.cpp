// The output window: menu, toolbar, busy animation and the rich-text area in four styles, its
// rectangle and fonts in the user's settings, printing and the font commands.
#include "error_output_form.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/system_info.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/sysinfo.h"

namespace vek::load {
namespace {

// Shows the handler's output in a Qt window and carries the user's commands back to it. Text
// arrives through replaceFrom, which cuts the document at a position and appends in one of four
// prepared formats; those are derived from the stored styles, so a style must change before its
// format does. Cancel from the menu, the toolbar or Escape ends in the owner's cancelCommand.
// Closing stores the rectangle, tells the owner last and leaves the deletion to the event loop.
// The exported maker at the end creates the window only on the GUI thread of a QApplication.
QString qtText(const std::string& ansi) {
  const std::u16string wide = cp::ansiToWide(ansi);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// The way back from qtText. The length is passed along, so the conversion does not depend on a
// terminating zero.
std::string ansiText(const QString& text) {
  return cp::wideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

void reportError(const std::string& text) { showMessageBox(text, "VEKload", kMbOk | kMbIconHand); }

bool hasFamily(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace

CErrOutputCtrl::CErrOutputCtrl(QWidget* parent) : QTextEdit(parent) {
  setObjectName("202");
  setReadOnly(true);
  setAcceptRichText(true);
  setLineWrapMode(QTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Must follow setReadOnly, which sets the interaction flags itself and would drop selection by
  // keyboard.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
}

void CErrOutputCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape here is the Cancel command, never the window's close.
    event->accept();
    emit cancelPressed();
    return;
  }
  // The other keys keep their usual work, such as scrolling, selecting and copying.
  QTextEdit::keyPressEvent(event);
}

// Builds the widgets first, then the styles, then the place and the busy state, as each later step
// uses what the earlier ones made. `count_` is initialised before this body runs, so place() can
// already ask whether the window is the first.
CErrorOutputForm::CErrorOutputForm(IOutputWindowOwner& owner) : QDialog(nullptr), owner_(owner) {
  setObjectName("CErrorOutputForm");
  setWindowTitle("VEKload output");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

  auto* print = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "&Print ...", this);
  print->setObjectName("57607");
  print->setToolTip("Prints the content of the window below");
  // One action serves both menu and toolbar, so a single setEnabled in setBusy switches both.
  cancel_ = new QAction(style()->standardIcon(QStyle::SP_BrowserStop), "&Cancel", this);
  cancel_->setObjectName("32769");
  cancel_->setToolTip("Cancels build");
  connect(print, &QAction::triggered, this, [this] { printCommand(); });
  connect(cancel_, &QAction::triggered, this, [this] { owner_.cancelCommand(); });

  auto* menu = new QMenuBar(this);
  menu->setObjectName("205");
  menu->addMenu("&File")->addAction(print);
  menu->addMenu("&Load")->addAction(cancel_);
  QMenu* view = menu->addMenu("&View");
  const struct {
    const char* id;
    const char* text;
    OutputStyle style;
  } fonts[] = {{"32771", "File&name font...", OutputStyle::FileName},
               {"32772", "E&rror Line font...", OutputStyle::ErrLine},
               {"32774", "&Error Message font...", OutputStyle::ErrMsg},
               {"32773", "&Info Message font...", OutputStyle::InfoMsg}};
  for (const auto& f : fonts) {
    QAction* action = view->addAction(f.text);
    action->setObjectName(f.id);
    // Copied for the lambda, which outlives the local table.
    const OutputStyle s = f.style;
    connect(action, &QAction::triggered, this, [this, s] { fontCommand(s); });
  }

  // The toolbar strip: the toolbar at the left, the busy animation at the right end.
  auto* strip = new QWidget(this);
  strip->setMinimumHeight(24);
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  toolbar_ = new QToolBar(strip);
  toolbar_->setObjectName("206");
  toolbar_->setIconSize(QSize(16, 15));
  toolbar_->addAction(print);
  toolbar_->addAction(cancel_);
  animation_ = new QProgressBar(strip);
  animation_->setObjectName("203");
  // An empty range makes the progress bar run as a busy indicator without a value.
  animation_->setRange(0, 0);
  animation_->setTextVisible(false);
  animation_->setFixedWidth(48);
  animation_->hide();
  stripLayout->addWidget(toolbar_, 1);
  stripLayout->addWidget(animation_, 0, Qt::AlignRight);

  text_ = new CErrOutputCtrl(this);
  connect(text_, &CErrOutputCtrl::cancelPressed, this, [this] { owner_.cancelCommand(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menu);
  layout->addWidget(strip);
  layout->addWidget(text_, 1);

  // The base font of the text area; "Lucida Console" counts as there when the font made has
  // that face.
  QFont base("Lucida Console", 9);
  text_->setFont(base);
  // QFontInfo tells which font was really matched, which may be another than the one asked for.
  const bool lucida = QFontInfo(base).family().compare("Lucida Console", Qt::CaseInsensitive) == 0;
  // Used only as the default face of the ErrLine style; a face stored in the settings takes its
  // place.
  const QString fixed = lucida                     ? QString("Lucida Console")
                        : hasFamily("Courier New") ? QString("Courier New")
                                                   : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  for (int i = 0; i < 4; ++i) {
    const auto s = OutputStyle(i);
    // The style is filled before its format, because charFormat reads `styles_`. The loop runs
    // over the enum's values 0 to 3, which are also the array indexes.
    styles_[size_t(i)] = ReadCharFormat(s, DefaultCharFormat(s, ansiText(fixed)));
    formats_[size_t(i)] = charFormat(s);
  }

  // The size that stays when place() finds no stored one.
  resize(330, 470);           // 219 x 290 dialog units
  vek::qt::installDesktop();  // the library's screens are Qt's
  place();
  // Needs the animation, the text area, the toolbar and the Cancel action to exist. The owner may
  // already be at work when its window is made.
  setBusy(owner_.isBusy());
  VEKintpFlushProfile(kOutputSettingsFile);
}

CErrorOutputForm::~CErrorOutputForm() {
  // Destroyed with the handler: the rectangle is kept all the same.
  if (!stored_) storeRect();
}

// Gives the first window its stored rectangle and a later one only the stored size, at a random
// position, so that windows do not cover each other exactly. Sizes are kept in twips, 1440 to the
// inch: 4950 twips are 330 pixels at 96 dpi.
void CErrorOutputForm::place() {
  const TwipsRect stored = ReadWindowRect();
  if (!stored.sized) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  const int dpiX = screen ? int(screen->logicalDotsPerInchX()) : 96;
  const int dpiY = screen ? int(screen->logicalDotsPerInchY()) : 96;
  const int width = TwipsToPixels(stored.width, dpiX), height = TwipsToPixels(stored.height, dpiY);
  if (count_.first()) {
    // The library may move or shrink the rectangle, so the geometry is taken from `rect` after the
    // call and not from `width` and `height`.
    VEKRECT rect{TwipsToPixels(stored.left, dpiX), TwipsToPixels(stored.top, dpiY), 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    int32_t out = 0;
    VEKlibAdjustPositionRect(&rect, 0, &out);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return;
  }
  // The centre of the stored rectangle chooses the screen whose work area is used. If it lies on
  // no screen, the primary one serves, and without any screen a fixed area does.
  const QPoint centre(TwipsToPixels(stored.left, dpiX) + width / 2, TwipsToPixels(stored.top, dpiY) + height / 2);
  QScreen* nearest = QGuiApplication::screenAt(centre);
  if (!nearest) nearest = screen;
  const QRect work = nearest ? nearest->availableGeometry() : QRect(0, 0, 1024, 768);
  PlacementRandom random(platform::tickCountMs());
  const PixelRect r = RandomPlacement(width, height, {work.left(), work.top(), work.width(), work.height()}, random);
  setGeometry(r.left, r.top, r.width, r.height);
}

void CErrorOutputForm::storeRect() {
  // Set before the write, so a write that fails is not tried again by the destructor.
  stored_ = true;
  QScreen* screen = this->screen();
  const int dpiX = screen ? int(screen->logicalDotsPerInchX()) : 96;
  const int dpiY = screen ? int(screen->logicalDotsPerInchY()) : 96;
  // The geometry without the window frame, which is also what setGeometry takes in place(); with
  // the frame included the window would grow at each run.
  const QRect r = geometry();
  TwipsRect rect{PixelsToTwips(r.left(), dpiX), PixelsToTwips(r.top(), dpiY), PixelsToTwips(r.width(), dpiX),
                 PixelsToTwips(r.height(), dpiY), true};
  std::string error;
  if (WriteWindowRect(rect, error)) VEKintpFlushProfile(kOutputSettingsFile);
}

// Qt counts the closing paragraph separator too, so an empty document has a count of 1 and a
// length of 0.
size_t CErrorOutputForm::textLength() const { return size_t(text_->document()->characterCount() - 1); }

QTextCharFormat CErrorOutputForm::charFormat(OutputStyle s) const {
  const CharFormat& f = styles_[size_t(s)];
  QTextCharFormat format;
  format.setFontFamilies({qtText(f.faceName)});
  // Heights are twentieths of a point: 180 gives 9 points. Zero or a negative height falls back to
  // 9.
  format.setFontPointSize(f.height > 0 ? f.height / 20.0 : 9.0);
  format.setFontWeight(f.effects & kEffectBold ? QFont::Bold : QFont::Normal);
  format.setFontItalic((f.effects & kEffectItalic) != 0);
  format.setFontUnderline((f.effects & kEffectUnderline) != 0);
  format.setFontStrikeOut((f.effects & kEffectStrikeOut) != 0);
  // Red is the lowest byte, then green, then blue: the default 128 of the ErrMsg style is a dark
  // red.
  format.setForeground(
      QColor(int(f.textColor & 0xFF), int((f.textColor >> 8) & 0xFF), int((f.textColor >> 16) & 0xFF)));
  return format;
}

void CErrorOutputForm::replaceFrom(size_t position, const std::string& text, OutputStyle s) {
  // One edit block: the area lays out and paints the change once, in the next paint.
  QTextCursor cursor(text_->document());
  cursor.beginEditBlock();
  const size_t length = textLength();
  // A position at or past the end removes nothing and the text is appended. Otherwise all from
  // `position` on is selected and removed; an empty `text` then only shortens the document.
  if (position < length) {
    cursor.setPosition(int(position));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  } else {
    cursor.movePosition(QTextCursor::End);
  }
  // The format goes with the inserted text only, so text already shown keeps the font it was
  // written in.
  if (!text.empty()) cursor.insertText(qtText(text), formats_[size_t(s)]);
  cursor.endEditBlock();
  // Puts the view's own cursor at the end, which drops a selection of the user, so that the newest
  // line scrolls into view.
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
}

void CErrorOutputForm::setTitle(const std::string& title) { setWindowTitle(qtText(title)); }

void CErrorOutputForm::setBusy(bool busy) {
  busy_ = busy;
  animation_->setVisible(busy);
  // A width of 0 hides the caret while work goes on.
  text_->setCursorWidth(busy ? 0 : 1);
  cancel_->setEnabled(busy);
  toolbar_->update();
}

void CErrorOutputForm::showWindow() {
  show();
  raise();
}

void CErrorOutputForm::hideWindow() { hide(); }

// QDialog's own reject would only hide the dialog. Going through close() makes closeEvent run, so
// the owner learns that its window goes.
void CErrorOutputForm::reject() { close(); }

// The order matters: the session is cancelled while the owner surely exists, and the rectangle is
// taken before the window is hidden. `owner_` is not touched after windowDestroyed, and
// deleteLater waits until Qt has left this event.
void CErrorOutputForm::closeEvent(QCloseEvent* event) {
  if (owner_.isBusy()) owner_.cancelCommand();
  event->accept();
  storeRect();
  hide();
  owner_.windowDestroyed();  // the handler forgets this window; it may be gone afterwards
  deleteLater();
}

bool CErrorOutputForm::Print(QPrinter& printer, std::string& error) {
  printer.setDocName("VEKload Output");
  QPainter painter;
  if (!painter.begin(&printer)) {
    error = "Could not open printer device";
    return false;
  }
  const int dpi = printer.resolution();
  // Half an inch: 300 device pixels at 600 dpi. The page width is reduced by the same amount, so
  // lines still fit.
  const qreal margin = TwipsToPixels(720, dpi);
  const QRectF page = printer.pageRect(QPrinter::DevicePixel);
  // A copy takes the printer's metrics and page size, so the document on screen keeps its layout.
  std::unique_ptr<QTextDocument> document(text_->document()->clone());
  document->documentLayout()->setPaintDevice(&printer);
  document->setDocumentMargin(0);
  document->setPageSize(QSizeF(page.width() - margin, page.height()));
  const int pages = document->pageCount();
  for (int i = 0; i < pages; ++i) {
    // The first page is opened by painter.begin, so only later ones are asked for.
    if (i > 0 && !printer.newPage()) {
      error = "Could not start page";
      printer.abort();
      return false;
    }
    painter.save();
    // The layout stacks the pages in one tall column. With a page height of 1000, page index 2
    // occupies 2000 to 3000 and is moved up by 2000 onto the sheet.
    painter.translate(margin, -i * page.height());
    document->drawContents(&painter, QRectF(0, i * page.height(), page.width() - margin, page.height()));
    painter.restore();
  }
  painter.end();
  return true;
}

void CErrorOutputForm::printCommand() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  // No options are offered for a selection or a page range, in line with Print, which puts out the
  // whole document.
  dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  if (dialog.exec() != QDialog::Accepted) return;
  std::string error;
  if (!Print(printer, error)) reportError(error);
}

// Works on a copy of the style, so fields the font dialog does not give, such as the character
// set, carry over. The members change only after the settings took the copy.
bool CErrorOutputForm::ApplyFont(OutputStyle s, const QFont& font, const QColor& color) {
  CharFormat format = styles_[size_t(s)];
  format.faceName = ansiText(font.family());
  format.effects = (font.bold() ? kEffectBold : 0) | (font.italic() ? kEffectItalic : 0) |
                   (font.underline() ? kEffectUnderline : 0) | (font.strikeOut() ? kEffectStrikeOut : 0);
  // A font sized in pixels reports -1 points and keeps the old height. Otherwise points become
  // twentieths, rounded: 8.25 gives 165.
  if (font.pointSizeF() > 0) format.height = int32_t(font.pointSizeF() * 20 + 0.5);
  // The reverse of the split in charFormat: red 255 with green 128 and no blue gives 33023.
  format.textColor = uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
  std::string error;
  if (!WriteCharFormat(s, format, error)) {
    reportError(error);
    return false;
  }
  VEKintpFlushProfile(kOutputSettingsFile);
  styles_[size_t(s)] = format;
  formats_[size_t(s)] = charFormat(s);
  return true;
}

void CErrorOutputForm::fontCommand(OutputStyle s) {
  const CharFormat& f = styles_[size_t(s)];
  QFont current(qtText(f.faceName));
  current.setPointSizeF(f.height > 0 ? f.height / 20.0 : 9.0);
  current.setBold(f.effects & kEffectBold);
  current.setItalic(f.effects & kEffectItalic);
  current.setUnderline(f.effects & kEffectUnderline);
  current.setStrikeOut(f.effects & kEffectStrikeOut);
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, current, this, QString(), QFontDialog::FontDialogOptions());
  // Leaving either dialog by its Cancel changes nothing; the colour dialog tells it by an invalid
  // colour.
  if (!ok) return;
  const QColor color = QColorDialog::getColor(charFormat(s).foreground().color(), this);
  if (!color.isValid()) return;
  ApplyFont(s, font, color);
}

}  // namespace vek::load

// The maker the component looks up when its host runs a Qt application: a window only in a
// process with a QApplication, on its GUI thread.
extern "C" __attribute__((visibility("default"))) vek::load::IOutputWindow* VEKloadCreateOutputWindow(
    vek::load::IOutputWindowOwner& owner) {
  // The cast also gives null for no application at all and for one without widgets.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  // The window has no parent. It deletes itself after a close by the user; until then the caller
  // holds the pointer.
  return new vek::load::CErrorOutputForm(owner);
}

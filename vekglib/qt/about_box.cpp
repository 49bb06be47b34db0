// The about box: the classic window (icon, title lines, system figures on tab stops, separator,
// logo, small print, OK and System Info buttons; one per process), or the start-up screen in
// its about mode showing a product picture.
#include "vekglib/qt/about_box.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

#include "qt/text_lines.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/messages.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/qt/startup_screen.h"
#include "vekglib/registry.h"
#include "vekglib/sysinfo.h"
#include "vekglib/system.h"

namespace vek::qt {
namespace {

// Shows one of two kinds of about window. aboutBox() looks at bits 0xF0 of the flags: when one is
// set, pictureAbout() loads or takes a picture and puts it on a start-up screen; otherwise the
// classic window is made, or brought forward if g_box still points to one. The classic window
// gathers its lines in the constructor, layOut() turns them into sizes and buttons, and
// paintEvent() draws from the same lists and sizes, so these two must add up heights in the same
// way. Both routes return -1 for a new window and 0 otherwise.
constexpr const char* kSystemInfoKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shared Tools\\MSInfo\\Path";
// In pixels. The figure lines are measured and drawn with this one distance; if the two differed,
// the column behind a tab could run past the width layOut() reserved.
constexpr int kTabStop = 28;

// A null message becomes an empty string, so callers can join the results without checking.
QString clientText(uint32_t code, bool verified) {
  const char16_t* text = VEKmsgGetClientMsgW(u"Prod:\\system\\standard", code, verified ? 1 : 0, nullptr);
  return text ? QString::fromStdU16String(text) : QString();
}

// The rectangle is far wider than a line of text, so it does not limit the result.
int tabbedWidth(const QFontMetrics& m, const QString& text) {
  return m.boundingRect(QRect(0, 0, 100000, 1000), Qt::TextExpandTabs | Qt::TextSingleLine, text, kTabStop).width();
}

// Empty when the key is not found. The constructor takes that as the sign to offer no System Info
// button.
QString systemInfoProgram() {
  int32_t found = 0;
  const char* path = VEKlibGetRegistryStringA(kSystemInfoKey, &found);
  return found && path ? QString::fromStdU16String(cp::ansiToWide(path)) : QString();
}

// Becomes null by itself when the window deletes itself on closing, so the next aboutBox() call
// makes a new one.
QPointer<AboutBoxWindow> g_box;

// The right and bottom edges are computed as left + width and top + height because QRect::right()
// and bottom() lie one pixel short of that. Only the corner is taken back; the size stays.
void keepOnDesktop(QWidget* w) {
  const QRect g = w->frameGeometry();
  VEKRECT r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  VEKlibAdjustPositionRect(&r, 0, nullptr);
  w->move(r.left, r.top);
}

}  // namespace

// A parent that is not visible is dropped, and the box is then placed relative to the first
// monitor instead. The lines, fonts and systemInfo_ must all be set before layOut() runs, and the
// position is worked out last because it needs the final size.
AboutBoxWindow::AboutBoxWindow(const QString& caption, const QString& text, const QIcon* icon, QWidget* parent,
                               uint32_t flags)
    : QWidget(parent && parent->isVisible() ? parent : nullptr, Qt::Dialog), flags_(flags) {
  setObjectName("_C_AboutBox_Help");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(caption);
  if (icon) icon_ = *icon;
  titleFont_ = QFont("MS Sans Serif", 9, 700);
  bodyFont_ = QFont("MS Sans Serif", 9, 400);
  smallFont_ = QFont("Arial", 7, 400);
  titleLines_ = splitLines(text);
  if (flags_ & kAboutSystemFigures) {
    QStorageInfo storage(QDir::currentPath());
    // In units of 1024 bytes, so 10485760 free bytes show as 10240; -1 stands for a volume that
    // could not be queried.
    const qint64 free = storage.isValid() ? storage.bytesAvailable() / 1024 : -1;
    // The leading newlines give blank lines, which count at half height; paintEvent() draws the
    // separator into that gap.
    QString figures = "\n\n\n" + clientText(36, false);
    figures.replace("@Drv", storage.isValid() ? storage.rootPath() : QDir::currentPath());
    figures.replace("@tsz", "\t" + QString::number(free));
    const bool fpu = (DetectSystemCapabilities()->flags & kSysHardwareFloat) != 0;
    figures += "\n" + clientText(37, false) + "\t" + clientText(fpu ? 38 : 39, false);
    figureLines_ = splitLines(figures);
  }
  systemInfo_ = systemInfoProgram();
  // The button and the figures exclude each other: once a program is registered, the figures go.
  // This has to happen before layOut(), which would otherwise reserve room for them.
  if (!systemInfo_.isEmpty()) {
    figureLines_.clear();
    flags_ &= ~kAboutSystemFigures;
  }
  layOut();
  const QRect parentRect = parentWidget() ? parentWidget()->frameGeometry() : QRect();
  const VEKRECT whole = desktop().monitors().empty() ? VEKRECT{0, 0, 1024, 768} : desktop().monitors().front().bounds;
  QPoint at = parentWidget() ? parentRect.topLeft() + QPoint(20, 10) : QPoint(whole.left + 20, whole.top + 10);
  // The first monitor less 20 pixels on each side; for 1024 x 768 that is 984 x 728 from (20, 20).
  // A parent at (3000, 0) would put the box at (3020, 10), which misses this area, so the box goes
  // to (20, 20).
  const QRect shrunk(whole.left + 20, whole.top + 20, whole.right - whole.left - 40, whole.bottom - whole.top - 40);
  if (!QRect(at, size()).intersects(shrunk)) at = shrunk.topLeft();
  move(at);
}

// Call it once only: it creates the buttons, and a second call would add another set. The height
// grows from top to bottom: text lines, room for the buttons, then the strip with logo and small
// print.
void AboutBoxWindow::layOut() {
  const QFontMetrics title(titleFont_), body(bodyFont_), small(smallFont_);
  int width = 0;
  for (const QString& l : titleLines_) width = std::max(width, tabbedWidth(title, l));
  for (const QString& l : figureLines_) width = std::max(width, tabbedWidth(body, l));
  // 60 pixels left of the text for the icon and 134 on the right for the buttons. Text 200 wide
  // gives w = 394, with the text from 60 to 260 and the buttons from 274.
  const int w = width + 194;
  int h = 0, previous = title.height();
  // An empty line takes half the height of the last line that had text. With a height of 16, the
  // lines "A", "" and "B" add up to 16 + 8 + 16 = 40.
  for (const QString& l : titleLines_) h += l.isEmpty() ? previous / 2 : (previous = title.height());
  previous = body.height();
  for (const QString& l : figureLines_) h += l.isEmpty() ? previous / 2 : (previous = body.height());
  // 74 is the lower edge of the System Info button (49 + 25), so few lines of text still leave
  // room for it; with OK alone 49 is enough.
  h = std::max(h, systemInfo_.isEmpty() ? 49 : 74) + 22;
  logoSize_ = QSize();
  if (!(flags_ & kAboutNoLogo) && __1VEKlibMorvaneLogo) {
    pictures::Rect r{0, 0, pictures::kFreeSide, 30};
    // First the height is fixed at 30 and the width left free. If that comes out wider than the
    // window, the width is fixed instead and the height follows.
    if (measure(*__1VEKlibMorvaneLogo, r) && r.right > w - 2) {
      r = {0, 0, w - 2, pictures::kFreeSide};
      measure(*__1VEKlibMorvaneLogo, r);
    }
    logoSize_ = QSize(r.right, r.bottom);
  }
  h += logoSize_.height();
  smallLines_.clear();
  if (!(flags_ & kAboutNoSmallPrint)) {
    QString all;
    for (uint32_t code : {40u, 42u, 44u, 46u, 48u}) all += clientText(code, true);
    const int lineHeightSmall = small.boundingRect("TestString").height();
    // The 50 matches the margins paintEvent() takes off around the text, with a little to spare.
    smallLines_ = breakWords(small, all, w - logoSize_.width() - 50);
    int needed = int(smallLines_.size()) * lineHeightSmall + 16;
    // A narrow logo lower than the text is enlarged to the text's height, but to no more than a
    // quarter of the window's width. The wider logo leaves less room beside it, so the text is
    // broken again and may need more lines.
    if (logoSize_.isValid() && logoSize_.width() < w / 4 && logoSize_.height() < needed) {
      pictures::Rect r{0, 0, pictures::kFreeSide, needed};
      if (measure(*__1VEKlibMorvaneLogo, r) && r.right > w / 4) {
        r = {0, 0, w / 4, pictures::kFreeSide};
        measure(*__1VEKlibMorvaneLogo, r);
      }
      h += r.bottom - logoSize_.height();
      logoSize_ = QSize(r.right, r.bottom);
      smallLines_ = breakWords(small, all, w - logoSize_.width() - 50);
      needed = int(smallLines_.size()) * lineHeightSmall + 16;
    }
    smallBoxHeight_ = needed;
    // h already holds the logo's height, so only the excess is added: a logo of 50 and text
    // needing 82 add 32. The strip is then as high as the taller of the two.
    if (needed > logoSize_.height()) h += needed - std::max(0, logoSize_.height());
  }
  ok_ = new QPushButton(clientText(30, false), this);
  ok_->setObjectName("OK");
  ok_->setDefault(true);
  ok_->setFont(bodyFont_);
  ok_->setGeometry(w - 120, 12, 100, 25);
  connect(ok_, &QPushButton::clicked, this, &QWidget::close);
  if (!systemInfo_.isEmpty()) {
    info_ = new QPushButton(clientText(31, false), this);
    info_->setObjectName("SystemInfo");
    info_->setFont(bodyFont_);
    info_->setGeometry(w - 120, 49, 100, 25);
    connect(info_, &QPushButton::clicked, this, &AboutBoxWindow::startSystemInfo);
  }
  setFixedSize(w, h);
}

// Started detached, so the program goes on running when the box is closed.
void AboutBoxWindow::startSystemInfo() {
  if (!systemInfo_.isEmpty()) QProcess::startDetached(systemInfo_, {});
}

void AboutBoxWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: close(); return;
    // S does the same as the System Info button; without a program the key is still consumed.
    case Qt::Key_S:
      if (!systemInfo_.isEmpty()) startSystemInfo();
      return;
    default: QWidget::keyPressEvent(event);
  }
}

// Repeats the height sums of layOut(), half-height blank lines included. A change to one must be
// made in the other, or text runs into the strip at the bottom.
void AboutBoxWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.setBackgroundMode(Qt::TransparentMode);
  if (!icon_.isNull()) icon_.paint(&p, QRect(14, 9, 32, 32));
  const QFontMetrics title(titleFont_), body(bodyFont_), small(smallFont_);
  int y = 9, previous = title.height();
  p.setPen(Qt::black);
  p.setFont(titleFont_);
  for (const QString& l : titleLines_) {
    const int h = l.isEmpty() ? previous / 2 : (previous = title.height());
    p.drawText(QRect(60, y, width() - 60, h), Qt::TextExpandTabs | Qt::TextSingleLine, l, nullptr);
    y += h;
  }
  if (!figureLines_.isEmpty()) {
    // y is not moved on for the separator; it lies within the blank lines that open the figures.
    const int line = y + previous * 2 / 3;
    p.setPen(Qt::white);
    p.drawLine(60, line, width() - 134, line);
    p.setPen(QColor(192, 192, 192));
    p.drawLine(60, line + 1, width() - 134, line + 1);
    p.setPen(Qt::black);
    p.setFont(bodyFont_);
    previous = body.height();
    for (const QString& l : figureLines_) {
      const int h = l.isEmpty() ? previous / 2 : (previous = body.height());
      // The text option carries the tab distance that tabbedWidth() measured with.
      QTextOption option;
      option.setTabStopDistance(kTabStop);
      p.drawText(QRectF(60, y, width() - 60, h), l, option);
      y += h;
    }
  }
  const int slot = std::max(logoSize_.height(), smallBoxHeight_);
  if (logoSize_.isValid() && !logoSize_.isEmpty()) {
    // Centres a logo lower than the strip, less 5 pixels: in a strip of 82 a logo of 50 moves down
    // by (82 - 50 - 5) / 2 = 13. A logo that fills the strip gives a negative value, which becomes
    // 0.
    const int offset = std::max(0, (slot - logoSize_.height() - 5) / 2);
    pictures::Rect r{width() - 12 - logoSize_.width(), height() - 2 - slot + offset, width() - 12,
                     height() - 2 - slot + offset + logoSize_.height()};
    drawPicture(p, *__1VEKlibMorvaneLogo, r);
  }
  if (!smallLines_.isEmpty()) {
    const int bottom = height() - (logoSize_.isValid() ? 4 : 0);
    QRect box(0, bottom - smallBoxHeight_, width() - logoSize_.width() - 4, smallBoxHeight_);
    box.adjust(20, 5, -20, -5);
    p.fillRect(box, Qt::white);
    // Grey at the top and left, white at the bottom and right, gives the box a sunken edge.
    p.setPen(QColor(128, 128, 128));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    p.setPen(Qt::black);
    p.setFont(smallFont_);
    // Must be measured as in layOut(), since smallBoxHeight_ was computed from this line height.
    const int h = small.boundingRect("TestString").height();
    for (int i = 0; i < smallLines_.size(); ++i)
      p.drawText(QRect(box.left() + 2, box.top() + 2 + i * h, box.width() - 4, h), Qt::TextSingleLine, smallLines_[i]);
  }
}

// Null when no classic box is open; picture screens are not tracked here.
AboutBoxWindow* openAboutBox() { return g_box; }

// The selection is compared as a whole. The one combination with a picture of its own is
// kAboutVek4 with kAboutVekapt; others give an empty path, which pictureAbout() reports as an
// error.
QString aboutPicturePath(uint32_t selection, const QString& fileName) {
  switch (selection) {
    case kAboutVek4: return "Prod:\\VEKop4\\VEK4.bmp";
    case kAboutVekapt:
      return VEKfileFileExists("Prod:\\VEKapt\\VEKdesigner.bmp") ? "Prod:\\VEKapt\\VEKdesigner.bmp"
                                                                 : "Prod:\\VEKapt\\VEKapt.bmp";
    case kAboutVek4 | kAboutVekapt: return "Prod:\\VEKop4\\VEKrep.bmp";
    case kAboutFileName: return fileName;
    default: return {};
  }
}

namespace {

// Sets `out` to 1 when an embedded picture was asked for but none given, to 2 when the picture is
// empty, for instance after a failed load, and otherwise to the error from screenFromPicture().
int32_t pictureAbout(const QString& caption, const QString& text, CEmbeddedPicture* given, QWidget* parent,
                     uint32_t flags, int32_t* out) {
  const uint32_t selection = flags & 0xF0;
  CEmbeddedPicture* picture = given;
  // The low byte holds choices meant for this function and is not passed on; the higher bits go to
  // the screen.
  uint32_t screenFlags = (flags & ~0xFFu & ~uint32_t(kAboutAnsi)) | kScreenAboutMode;
  if (flags & kAboutNoSmallPrint) screenFlags |= kScreenNoBodyText;
  if (selection == kAboutEmbeddedPict) {
    if (!given) {
      if (out) *out = 1;
      return 0;
    }
  } else {
    // With kAboutFileName the caption is the path of the picture.
    const QString path = aboutPicturePath(selection, caption);
    if (path.isEmpty()) {
      VEKmsgPut("Internal error: Combining two or more of AB_VEK4, AB_VEKapt, AB_FileName, AB_EmbeddedPict", 0);
      return 0;
    }
    picture = new CEmbeddedPicture();
    pictures::loadPicture(path.toStdU16String(), *picture);
    // A picture loaded here is handed over to the screen, while one given by the caller stays the
    // caller's. Hence only a picture made here is deleted below when it is empty.
    screenFlags |= kScreenOwnsPicture;
  }
  if (picture->empty()) {
    if (picture != given) delete picture;
    if (out) *out = 2;
    return 0;
  }
  int32_t error = 0;
  CStartupScreen* screen = screenFromPicture(picture, parent, screenFlags, &error, "AboutBox");
  if (out) *out = error;
  if (!screen) return 0;
  if (!text.isNull()) screen->setMessage(text.toStdU16String());
  StartupScreenWindow* w = screen->window();
  w->activateWindow();
  w->setFocus();
  keepOnDesktop(w);
  // The screen goes with its window.
  QObject::connect(w, &QObject::destroyed, [screen] { QTimer::singleShot(0, [screen] { delete screen; }); });
  return -1;
}

}  // namespace

// The flags decide what `pictureOrIcon` is cast to: a CEmbeddedPicture when a bit of 0xF0 is set,
// otherwise a QIcon. The caller must pass the matching type.
int32_t aboutBox(const QString& caption, const QString& text, void* pictureOrIcon, QWidget* parent, uint32_t flags,
                 int32_t* out) {
  if (out) *out = 0;
  installDesktop();
  if (flags & 0xF0)
    return pictureAbout(caption, text, static_cast<CEmbeddedPicture*>(pictureOrIcon), parent, flags, out);
  // The open box keeps its caption, text and icon; those of this call are ignored.
  if (g_box) {
    g_box->show();
    g_box->raise();
    g_box->activateWindow();
    return 0;
  }
  g_box = new AboutBoxWindow(caption, text, static_cast<const QIcon*>(pictureOrIcon), parent, flags & ~0x80000000u);
  g_box->show();
  g_box->raise();
  // Done after show(), as the frame may not be counted in frameGeometry() before.
  keepOnDesktop(g_box);
  enterInWindowDirectory(g_box, "_C_AboutBox_Help");
  return -1;
}

}  // namespace vek::qt

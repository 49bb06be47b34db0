// The start-up screen window: placement on the desktop, body text broken into lines, message
// lines drawn from the bottom up, the about mode's owner-drawn OK button, keys and dragging.
#include "vekglib/qt/startup_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <atomic>

#include "qt/text_lines.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/qt/qt_windows.h"
#include "vekglib/sysinfo.h"

namespace vek::qt {
namespace {

constexpr const char* kTextFile = "Prod:\\system\\standard";
constexpr uint32_t kVerified = 1;
// Counts the close events posted by requestClose for all screens of the process. It is atomic
// because the screens share it, and nothing here lowers it.
std::atomic<int> g_closeRequests{0};

QString fromAnsi(const std::string& text) { return QString::fromStdU16String(cp::ansiToWide(text)); }

// A text that is not found comes back as null and becomes an empty string, since a std::string
// must not be built from null.
std::string clientText(uint32_t code) {
  const char* text = VEKmsgGetClientMsg(kTextFile, code, kVerified, nullptr);
  return text ? text : "";
}

QFont bodyFont() { return QFont("MS Sans Serif", 9, QFont::Normal); }

// Halves the application font's weight but stops at 100, Qt's thinnest named weight: a normal 400
// becomes 200.
QFont messageFont() {
  QFont f = QApplication::font();
  f.setWeight(QFont::Weight(std::max(100, f.weight() / 2)));
  return f;
}

// Measures a fixed sample, not the text to be drawn, so lines of one font share one height and can
// be placed by index.
int lineHeight(const QFont& font) { return QFontMetrics(font).boundingRect("TestString").height(); }

// Both far edges count as inside. place() passes the corner at left + width, top + height, so a
// window that fills an area exactly still fits.
bool inside(const VEKRECT& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Treats right and bottom as exclusive edges. A 502 x 332 window in 0,0,1024,768 lands at 261,218;
// one larger than the area gets a negative offset and hangs over both sides.
QRect centred(QSize size, const VEKRECT& in) {
  return {in.left + (in.right - in.left - size.width()) / 2, in.top + (in.bottom - in.top - size.height()) / 2,
          size.width(), size.height()};
}

// The about mode's OK button, drawn by itself in its normal, pressed and disabled looks.
class BitmapButton : public QAbstractButton {
 public:
  // createOkButton() reads this size to work out the position, so it has to be set here and not
  // later.
  explicit BitmapButton(QWidget* parent) : QAbstractButton(parent) {
    setText("OK");
    setObjectName("OK");
    setFocusPolicy(Qt::StrongFocus);
    resize(64, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const QColor face = !isEnabled() ? QColor(212, 208, 200) : isDown() ? QColor(170, 190, 220) : QColor(230, 236, 245);
    p.fillRect(r, face);
    // Light falls on the top and left edges and shadow on the other two; swapping the pens while
    // the button is down makes it look sunk.
    p.setPen(isDown() ? QColor(64, 64, 64) : Qt::white);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(isDown() ? Qt::white : QColor(64, 64, 64));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(isEnabled() ? Qt::black : QColor(128, 128, 128));
    p.drawText(r.translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter, text());
  }
};

}  // namespace

// The window keeps a reference to its screen and reads text and layout from it, so the screen must
// outlive it. Closing the window also deletes it, which reaches the screen through the destroyed
// signal.
StartupScreenWindow::StartupScreenWindow(CStartupScreen& screen, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), screen_(screen) {
  setObjectName("CStartupScreen");
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
}

// Takes the left four fifths of the area inside the frame, less margins, and indents it further
// when more than 200 pixels remain. For a 502 x 332 window without frame in the variant layout:
// 502 - 100 - 30 = 372 wide, then left moves from 15 to 35, leaving 352.
QRect StartupScreenWindow::textArea(bool afterBody) const {
  const int f = screen_.frame_;
  QRect client = rect().adjusted(f, f, -f, -f);
  QRect a(client.left(), client.top(), client.width() - client.width() / 5, client.height());
  a.adjust(15, 10, -15, -10);
  if (a.width() > 200) {
    if (screen_.layoutVariant_) {
      a.setLeft(a.left() + 20);
      a.setBottom(a.bottom() - 26);
    } else {
      a.setLeft(a.left() + 65);
    }
  }
  // Gives up the height of the body lines plus one more as a gap, so that messages stacked upwards
  // from the new bottom stay clear of the body text.
  if (afterBody && screen_.bodyShown_) {
    const int n = int(screen_.bodyLines_.size());
    a.setBottom(a.bottom() - (n + 1) * lineHeight(bodyFont()));
  }
  return a;
}

// The body block stands on the bottom of the text area and reads downwards: with three lines of
// height 12 the tops lie 36, 24 and 12 above a.bottom().
QRect StartupScreenWindow::bodyLineRect(int i) const {
  const QRect a = textArea(false);
  const int h = lineHeight(bodyFont()), n = int(screen_.bodyLines_.size());
  return {a.left(), a.bottom() - (n - i) * h, a.width(), h};
}

QRect StartupScreenWindow::messageLineRect(int i) const {
  const QRect a = textArea(true);
  const int h = lineHeight(messageFont());
  return {a.left(), a.bottom() - h - i * (h + h / 2), a.width(), h};
}

void StartupScreenWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const int f = screen_.frame_;
  pictures::Rect target{f, f, width() - f, height() - f};
  drawPicture(p, *screen_.picture_, target);
  if (f) {
    p.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // without the adjustment they would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  p.setBackgroundMode(Qt::TransparentMode);
  if (screen_.bodyShown_) {
    p.setFont(bodyFont());
    p.setPen(Qt::black);
    for (int i = 0; i < screen_.bodyLines_.size(); ++i)
      p.drawText(bodyLineRect(i), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, screen_.bodyLines_[i]);
  }
  p.setFont(messageFont());
  for (int i = 0; i < screen_.messageLines_.size(); ++i) {
    const QRect r = messageLineRect(i);
    // The white copy, one pixel down and right, must come first so that the black text covers it
    // and keeps a light edge on dark parts of the picture.
    p.setPen(Qt::white);
    p.drawText(r.translated(1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, screen_.messageLines_[i]);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, screen_.messageLines_[i]);
  }
}

void StartupScreenWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: screen_.closeByUser(); break;
    default: QWidget::keyPressEvent(event);
  }
}

void StartupScreenWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  screen_.dragging_ = true;
  screen_.grab_ = event->position().toPoint();
  // Grabbing the mouse keeps move and release events coming here when the pointer leaves the
  // window during a fast drag.
  grabMouse();
}

void StartupScreenWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!screen_.dragging_ || windowState() != Qt::WindowNoState) return;
  // The position is relative to the window, so its distance from grab_ is the step still to make:
  // grabbed at 10,10 and now at 13,14 moves the window by 3,4. The window then catches up with the
  // pointer, so grab_ stays as it was.
  move(pos() + (event->position().toPoint() - screen_.grab_));
}

void StartupScreenWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !screen_.dragging_) return;
  screen_.dragging_ = false;
  releaseMouse();
}

// Settles the options and the body text first, then builds the window. A picture that is null,
// empty or without area leaves failed_ set and no window, which the creating functions check
// through made().
CStartupScreen::CStartupScreen(CEmbeddedPicture* picture, QWidget* parent, uint32_t flags, const std::string& title)
    : title_(title.empty() ? "Dummy VEKlib Window Name" : title), picture_(picture) {
  installDesktop();
  // A picture of exactly this size overrides the caller's choice: no body text, no border and the
  // variant layout.
  if (picture_ && naturalSize(*picture_) == QSize(502, 332))
    flags |= kScreenNoBodyText | kScreenNoBorder | kScreenLayoutVariant;
  flags_ = flags;
  topMost_ = flags & kScreenTopMost;
  bodyShown_ = !(flags & kScreenNoBodyText);
  // Used directly as the border width in pixels throughout the geometry, so 0 removes the border
  // from the calculations too.
  frame_ = flags & kScreenNoBorder ? 0 : 1;
  layoutVariant_ = flags & kScreenLayoutVariant;
  // Set before the failure return below, so the destructor also frees an owned picture that turned
  // out to be unusable.
  ownsPicture_ = flags & kScreenOwnsPicture;
  aboutMode_ = flags & kScreenAboutMode;
  if (aboutMode_) {
    // The five texts are joined with nothing between them, so spaces or line breaks must come from
    // the texts themselves.
    for (uint32_t code : {40u, 42u, 44u, 46u, 48u}) bodyText_ += clientText(code);
  } else {
    bodyText_ = clientText(20);
  }
  if (!picture_ || picture_->empty() || naturalSize(*picture_).isEmpty()) {
    failed_ = true;
    return;
  }
  window_ = new StartupScreenWindow(*this, parent);
  window_->setWindowTitle(fromAnsi(title_));
  // Changing a window flag hides a widget that is already visible, so this has to come before
  // show().
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, topMost_);
  QObject::connect(window_, &QObject::destroyed, [this] { windowGone(); });
  // place() must come first, because breakBody() and createOkButton() both work from the window's
  // final width.
  place();
  breakBody();
  if (aboutMode_) createOkButton();
  window_->show();
  enterInWindowDirectory(window_, "CStartupScreen");
}

CStartupScreen::~CStartupScreen() {
  if (window_) {
    // Without this, deleting the window would call windowGone() on an object that is itself being
    // destroyed. The picture goes after the window, which paints from it.
    QObject::disconnect(window_, &QObject::destroyed, nullptr, nullptr);
    delete window_;
  }
  if (ownsPicture_) delete picture_;
}

QAbstractButton* CStartupScreen::okButton() const { return window_ ? ok_ : nullptr; }

// The button is a child of the window and dies with it, so both pointers are cleared together.
// From then on messages, repaints and close requests do nothing.
void CStartupScreen::windowGone() {
  window_ = nullptr;
  ok_ = nullptr;
}

// Tries three places in turn: centred in the work area nearest to the middle of the first monitor,
// centred on the first monitor whose full bounds hold the window, and finally shrunk to the work
// area.
void CStartupScreen::place() {
  const QSize natural = naturalSize(*picture_);
  QSize size(natural.width() + 2 * frame_, natural.height() + 2 * frame_);
  const std::vector<DesktopProvider::Monitor> monitors = desktop().monitors();
  const VEKRECT whole = monitors.empty() ? VEKRECT{0, 0, 1024, 768} : monitors.front().bounds;
  const QRect first = centred(size, whole);
  // QRect::right() and bottom() name the last pixel inside, so one is added to get the exclusive
  // edges of a VEKRECT.
  const VEKRECT area = nearestWorkArea({first.left(), first.top(), first.right() + 1, first.bottom() + 1});
  QRect placed;
  if (inside(area, area.left + size.width(), area.top + size.height())) {
    placed = centred(size, area);
  } else {
    for (const auto& m : monitors) {
      if (inside(m.bounds, m.bounds.left + size.width(), m.bounds.top + size.height())) {
        placed = centred(size, m.bounds);
        break;
      }
    }
  }
  // Still null means that neither the work area nor a monitor could hold the window.
  if (placed.isNull()) {
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    if (size.width() > areaWidth) {
      // The picture gets the width inside the border and measure() supplies the height: in an area
      // 1024 wide with a border of 1 it is measured at 1022. If measuring fails the size stays as
      // it was.
      pictures::Rect r{0, 0, areaWidth - 2 * frame_, pictures::kFreeSide};
      if (measure(*picture_, r)) size = QSize(areaWidth, r.bottom + 2 * frame_);
    }
    // Tests the size left by the width step, so a picture can be shrunk twice.
    if (size.height() > areaHeight) {
      pictures::Rect r{0, 0, pictures::kFreeSide, areaHeight - 2 * frame_};
      if (measure(*picture_, r)) size = QSize(r.right + 2 * frame_, areaHeight);
    }
    placed = centred(size, area);
  }
  window_->setGeometry(placed);
}

// Wraps to a width worked out apart from textArea(): a client 600 wide gives 600 - 150 - 30 = 420,
// then 355 after the indent, against 385 there in the normal layout.
void CStartupScreen::breakBody() {
  bodyLines_.clear();
  if (!bodyShown_ || bodyText_.empty()) return;
  const int clientWidth = window_->width() - 2 * frame_;
  int available = clientWidth - clientWidth / 4 - 2 * 15;
  if (available > 200) available -= 65;
  bodyLines_ = breakWords(QFontMetrics(bodyFont()), fromAnsi(bodyText_), available);
}

// Puts the button three fifths down near the right edge. In a 502 x 332 client of the variant
// layout without border, top is 199 and the right edge 457, so the button starts at 393. Otherwise
// its own height serves as extra offset and right margin.
void CStartupScreen::createOkButton() {
  ok_ = new BitmapButton(window_);
  const int f = frame_, clientWidth = window_->width() - 2 * f, clientHeight = window_->height() - 2 * f;
  const QSize b = ok_->size();
  int top = f + clientHeight * 3 / 5;
  int right;
  if (layoutVariant_) {
    right = f + clientWidth - 45;
  } else {
    top += b.height();
    right = f + clientWidth - b.height();
  }
  ok_->move(right - b.width(), top);
  QObject::connect(ok_, &QAbstractButton::clicked, [this] { closeByUser(); });
}

// Replaces all earlier message lines. update() merely schedules the painting, so the text appears
// once events are handled or forceUpdate() is called.
void CStartupScreen::setMessage(const std::u16string& text) {
  if (!window_) return;
  messageLines_ = splitLines(QString::fromStdU16String(text));
  window_->update();
}

void CStartupScreen::forceUpdate() {
  // repaint() paints before it returns, so a caller busy loading without an event loop can still
  // show its message.
  if (window_) window_->repaint();
}

void CStartupScreen::closeByUser() {
  // Set even if the window is already gone; closed() reports it to a program that polls for the
  // user's decision.
  closed_ = true;
  if (window_) window_->close();
}

// Unlike closeByUser() this leaves closed_ alone. The event is queued, not handled here, and Qt
// owns it once posted.
void CStartupScreen::requestClose() {
  if (!window_) return;
  ++g_closeRequests;
  QCoreApplication::postEvent(window_, new QCloseEvent());
}

int CStartupScreen::closeRequestsPosted() { return g_closeRequests.load(); }

namespace {

// Takes over a failed screen and deletes it, which frees the picture as well if the screen owns
// it. The error pointer may be null; 2 stands for a failed screen and 0 for success.
CStartupScreen* made(CStartupScreen* screen, int32_t* error) {
  if (screen->failed()) {
    delete screen;
    if (error) *error = 2;
    return nullptr;
  }
  if (error) *error = 0;
  return screen;
}

}  // namespace

CStartupScreen* screenFromFile(const std::string& path, QWidget* parent, uint32_t flags, int32_t* error,
                               const char* title) {
  auto picture = std::make_unique<CEmbeddedPicture>();
  if (!pictures::loadPicture(cp::ansiToWide(path), *picture)) {
    if (!(flags & kScreenNoMessage)) VEKmsgPut(("Screen picture file not found: " + path).c_str(), 0);
    if (error) *error = 2;
    return nullptr;
  }
  // The screen takes over the released picture, and the added ownership flag makes its destructor
  // delete it. A null title falls back to the path, while an empty one gets the constructor's
  // default.
  return made(new CStartupScreen(picture.release(), parent, (flags & ~kScreenNoMessage) | kScreenOwnsPicture,
                                 title ? title : path),
              error);
}

// The picture stays the caller's unless flags holds kScreenOwnsPicture, and must then outlive the
// screen, which paints from it. Error 1 means a null picture, 2 one that cannot be shown.
CStartupScreen* screenFromPicture(CEmbeddedPicture* picture, QWidget* parent, uint32_t flags, int32_t* error,
                                  const char* title) {
  if (!picture) {
    VEKmsgAssert("VEKlibScreenFromEmbeddedPict: pPict is NULL!", 0);
    if (error) *error = 1;
    return nullptr;
  }
  return made(new CStartupScreen(picture, parent, flags, title ? title : ""), error);
}

}  // namespace vek::qt

// The desktop from Qt's offscreen screen, the start-up screen (layout variant, scaling to the
// work area, message lines, keys, dragging, removal, null handles, compressed picture files) and
// the about box (combination flags, one box per process, the system-information program, the
// picture chosen for AB_VEKapt). Rendered screens are saved under the build folder for review.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include "pictures/tests/picture_fixtures.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "qt/tests/qt_test_app.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/qt/about_box.h"
#include "vekglib/qt/qt_pictures.h"
#include "vekglib/qt/startup_screen.h"
#include "vekglib/registry.h"
#include "vekglib/sysinfo.h"

using namespace vek;
using namespace vek::qt;
using namespace vek::pictures::testing;
using vek::qt::testing::app;

namespace {

// VEK_TEST_ROOT must be set before a test calls this: getenv gives null for a missing variable,
// and a std::string cannot be built from null.
std::string testRoot() { return std::getenv("VEK_TEST_ROOT"); }

// The ASSERT here leaves only this helper, not the test that called it; the failure is still
// recorded, and the caller goes on to its own clean-up.
void save(QWidget* w, const char* name) {
  const std::string folder = VEK_SCREENSHOT_DIR;
  // makeDirectories gives a value that is false on success, which is why success is asserted with
  // ASSERT_FALSE here and below.
  ASSERT_FALSE(platform::makeDirectories(folder, 0755));
  EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + name + ".png")));
}

// The caller owns the picture. The tests here keep it alive until the screen made from it has been
// removed.
std::unique_ptr<CEmbeddedPicture> picture(const std::string& bytes) {
  auto p = std::make_unique<CEmbeddedPicture>();
  p->Assign({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return p;
}

// A picture that is white all over, so that only text is dark on it.
std::string whiteBitmap8(int width, int height) {
  // Each row is padded to a multiple of four bytes, so a width of 401 takes 404 bytes. Every pixel
  // byte is 0, the index of the only palette entry, which is white.
  return bitmap(width, height, 8, 0, {0xFFFFFF}, std::string(size_t((width + 3) / 4 * 4) * size_t(height), '\0'));
}

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

void press(QWidget* w, int key) {
  // sendEvent delivers straight to the widget before it returns, so a test can check the effect of
  // the key at once without running an event loop.
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
}

class QtScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before any widget or screen is used, and so before the desktop
    // is installed from it.
    app();
    installDesktop();
  }
  // No event loop runs between tests, so windows waiting for their deferred deletion would stay
  // alive. Delivering those events for all receivers destroys them here; the about box tests rely
  // on this, since an old box would block the next one.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

}  // namespace

TEST_F(QtScreens, AdjustPositionRectUsesTheOffscreenWorkArea) {
  const QRect area = workArea();
  // This rectangle sticks out of the work area on all four sides, so it has to be cut down to the
  // area and not just moved.
  VEKRECT big{area.left() - 10, area.top() - 10, area.right() + 100, area.bottom() + 100};
  VEKlibAdjustPositionRect(&big, 0, nullptr);
  EXPECT_EQ(big.left, area.left());
  EXPECT_EQ(big.top, area.top());
  // The right and bottom of a VEKRECT lie one past the last pixel, while QRect::right() is the
  // last pixel itself; hence left plus width here instead of area.right().
  EXPECT_EQ(big.right, area.left() + area.width());
  EXPECT_EQ(big.bottom, area.top() + area.height());
  const int right = area.left() + area.width();
  // The rectangle is 97 wide and reaches 37 past the right edge, so it is moved left by 37 with
  // its width kept. With a right edge at 800, 740 to 837 becomes 703 to 800.
  VEKRECT off{right - 60, 10, right + 37, 110};
  VEKlibAdjustPositionRect(&off, 0, nullptr);
  EXPECT_EQ(off.left, right - 60 - 37);
  EXPECT_EQ(off.right, right);
  EXPECT_EQ(off.top, 10);
  // Twips that are whole pixels at the screen's pixels per inch come back as they were.
  const int perX = 1440 / desktop().dpiX(), perY = 1440 / desktop().dpiY();
  VEKRECT twips{20 * perX, 30 * perY, 220 * perX, 130 * perY};
  const VEKRECT before = twips;
  VEKlibAdjustPositionRect(&twips, 1, nullptr);
  EXPECT_EQ(twips.left, before.left);
  EXPECT_EQ(twips.top, before.top);
  EXPECT_EQ(twips.right, before.right);
  EXPECT_EQ(twips.bottom, before.bottom);
}

TEST_F(QtScreens, PictureOf502By332GetsTheLayoutVariant) {
  // The first row passes no flags and still expects a window without border and body text, because
  // the size alone picks that layout. A border adds one pixel on each side, so 400x300 becomes
  // 402x302 and the text starts at 1 + 15 + 65 = 81 instead of 80.
  struct Case {
    const char* name;
    int width, height;
    uint32_t flags;
    QSize window;
    bool body;
    int textLeft;
  } cases[] = {
      {"startup-502x332", 502, 332, 0, {502, 332}, false, 15 + 20},
      {"startup-400x300", 400, 300, 0, {402, 302}, true, 1 + 15 + 65},
      {"startup-400x300-no-border", 400, 300, kScreenNoBorder | kScreenNoBodyText, {400, 300}, false, 15 + 65},
  };
  for (const Case& c : cases) {
    auto p = picture(plainBitmap8(c.width, c.height));
    // Starting at -1 makes the later check for 0 prove that the call stored a result.
    int32_t error = -1;
    auto* screen =
        static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, c.flags, &error, "Tool"));
    ASSERT_NE(screen, nullptr) << c.name;
    EXPECT_EQ(error, 0);
    StartupScreenWindow* w = screen->window();
    EXPECT_EQ(w->size(), c.window) << c.name;
    EXPECT_EQ(screen->bodyLines().isEmpty(), !c.body) << c.name;
    EXPECT_EQ(w->textArea(false).left(), c.textLeft) << c.name;
    EXPECT_EQ(w->windowTitle(), "Tool");
    if (c.width == 502) {
      // The case passed flags 0, so bits 1 to 3 can only have been set by the screen itself when
      // it saw the picture's size.
      EXPECT_EQ(screen->flags() & 0xE, 0xEu);
      // 331 is the last pixel row of a window 332 high, as QRect::bottom() counts it; the text
      // area ends at 331 - 10 - 26 = 295.
      EXPECT_EQ(w->textArea(false).bottom(), 331 - 10 - 26);
    }
    // The screen sits centred in the work area.
    EXPECT_EQ(w->geometry().center().x() / 2, workArea().center().x() / 2) << c.name;
    VEKlibSetScreenMsgW(screen, u"Reading the project...");
    VEKlibForceScreenUpdate(screen);
    save(w, c.name);
    VEKlibRemoveScreen(screen);
  }
}

TEST_F(QtScreens, PictureLargerThanEveryWorkAreaIsScaledKeepingItsAspect) {
  const QRect area = workArea();
  // Both pictures shrink by one half, the first because of its width and the second because of its
  // height. In a work area of 800x800, 1600x800 becomes 800x400 and 1000x1600 becomes 500x800. The
  // screens have no border, so the window size is the picture size.
  struct Case {
    const char* name;
    int width, height;
    QSize expected;
  } cases[] = {
      {"wide", area.width() * 2, area.height(), {area.width(), area.height() / 2}},
      {"tall", area.width() + 200, area.height() * 2, {(area.width() + 200) / 2, area.height()}},
  };
  for (const Case& c : cases) {
    auto p = picture(plainBitmap8(c.width, c.height));
    auto* screen =
        static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, kScreenNoBorder, nullptr, nullptr));
    ASSERT_NE(screen, nullptr) << c.name;
    const QRect g = screen->window()->geometry();
    // The sizing divides in double precision and truncates: a pixel less is the rule's own.
    EXPECT_LE(std::abs(g.width() - c.expected.width()), 1) << c.name;
    EXPECT_LE(std::abs(g.height() - c.expected.height()), 1) << c.name;
    // The tolerance above would also accept a window short on both sides; at least one side has to
    // fill the work area exactly.
    EXPECT_TRUE(g.width() == area.width() || g.height() == area.height()) << c.name;
    EXPECT_TRUE(area.contains(g)) << c.name;
    // No title was passed, and a screen made from an embedded picture then takes this fixed one.
    EXPECT_EQ(screen->window()->windowTitle(), "Dummy VEKlib Window Name");
    VEKlibRemoveScreen(screen);
  }
}

TEST_F(QtScreens, MessageLinesStackUpwardsFromTheFirst) {
  auto p = picture(whiteBitmap8(400, 300));
  auto* screen = static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, 0, nullptr, nullptr));
  ASSERT_NE(screen, nullptr);
  // A line feed ends a line and does not start another, so "b\n" adds no empty line after b, "\n"
  // alone is one empty line, and an empty text has none.
  struct Case {
    const char16_t* text;
    QStringList lines;
  } cases[] = {
      {u"a\r\nb\n", {"a", "b"}},
      {u"one\ntwo", {"one", "two"}},
      {u"\n", {""}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    VEKlibSetScreenMsgW(screen, c.text);
    // Each call replaces the lines of the call before, so the list holds only those of the current
    // case.
    EXPECT_EQ(screen->messageLines(), c.lines);
  }
  VEKlibSetScreenMsgA(screen, "a\r\nb\n");
  ASSERT_EQ(screen->messageLines(), QStringList({"a", "b"}));
  StartupScreenWindow* w = screen->window();
  const QRect a = w->messageLineRect(0), b = w->messageLineRect(1);
  EXPECT_GT(a.top(), b.bottom());  // a is drawn below b
  // Neighbouring lines are one and a half line heights apart, with the half rounded down: at a
  // height of 15 the tops are 15 + 7 = 22 pixels apart.
  EXPECT_EQ(a.top() - b.top(), a.height() + a.height() / 2);
  EXPECT_LT(a.bottom(), w->bodyLineRect(0).top());  // above the body text
  // Both lines are on the rendered image: black text over the white picture.
  const QImage image = w->grab().toImage();
  // Only the first 20 columns are searched, where the text begins. The limit of 160 lets the grey
  // edges of smoothed letters count as dark, while the white picture at 255 does not. Widget
  // coordinates serve as image coordinates, which holds at a device pixel ratio of 1.
  auto darkIn = [&](const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x < r.left() + 20; ++x)
        if (qGray(image.pixel(x, y)) < 160) return true;
    return false;
  };
  EXPECT_TRUE(darkIn(a));
  EXPECT_TRUE(darkIn(b));
  save(w, "startup-message-lines");
  VEKlibRemoveScreen(screen);
}

TEST_F(QtScreens, KeysAndOkCloseAndRemovalThenPostsNothing) {
  // Key 0 stands for the button, and that case opens the screen in about mode to have one.
  struct Case {
    const char* name;
    int key;  // 0: the OK button
  } cases[] = {{"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"OK", 0}};
  for (const Case& c : cases) {
    auto p = picture(plainBitmap8(400, 300));
    auto* screen = static_cast<CStartupScreen*>(
        VEKlibScreenFromEmbeddedPict(p.get(), nullptr, c.key ? 0u : uint32_t(kScreenAboutMode), nullptr, nullptr));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(VEKlibIsScreenClosed(screen), 0);
    if (c.key) {
      press(screen->window(), c.key);
    } else {
      ASSERT_NE(screen->okButton(), nullptr);
      screen->okButton()->click();
    }
    // The closed state is -1 for closed and 0 for open; it is set as soon as the key or click has
    // been handled, before the window is destroyed.
    EXPECT_EQ(VEKlibIsScreenClosed(screen), -1) << c.name;
    // Closing only schedules the deletion of the window, so the event has to be delivered before
    // window() can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->window(), nullptr) << c.name;
    // The handle outlives its window: until VEKlibRemoveScreen it can still be passed to the
    // functions, and a message for it is dropped.
    VEKlibSetScreenMsgW(screen, u"ignored once closed");
    EXPECT_TRUE(screen->messageLines().isEmpty());
    // The counter is shared by all screens of the process, so only the difference across the
    // removal means anything.
    const int posted = CStartupScreen::closeRequestsPosted();
    VEKlibRemoveScreen(screen);
    EXPECT_EQ(CStartupScreen::closeRequestsPosted(), posted) << c.name;
  }
  // A screen still open is asked to close when it is removed.
  auto p = picture(plainBitmap8(40, 30));
  void* open = VEKlibScreenFromEmbeddedPict(p.get(), nullptr, 0, nullptr, nullptr);
  const int posted = CStartupScreen::closeRequestsPosted();
  VEKlibRemoveScreen(open);
  EXPECT_EQ(CStartupScreen::closeRequestsPosted(), posted + 1);
  // Closing by the window system destroys the window without marking the screen closed.
  auto* screen = static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, 0, nullptr, nullptr));
  // This path differs from the keys and the button: the window goes away, yet the screen still
  // reports itself as open.
  screen->window()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(screen->window(), nullptr);
  EXPECT_EQ(VEKlibIsScreenClosed(screen), 0);
  VEKlibRemoveScreen(screen);
}

TEST_F(QtScreens, AboutModeShowsTheSmallPrintAndItsOkButton) {
  auto p = picture(plainBitmap8(400, 300));
  auto* screen =
      static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, kScreenAboutMode, nullptr, nullptr));
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->bodyLines().join(' ').startsWith("This program is part of"));
  QAbstractButton* ok = screen->okButton();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  // The button's top is the border, three fifths of the picture height and one button height: with
  // a button 24 high, 1 + 180 + 24 = 205.
  EXPECT_EQ(ok->geometry().top(), 1 + 300 * 3 / 5 + ok->height());
  // QRect::right() is the last pixel inside, so 1 is added to get the edge. That edge lies one
  // button height from the right side of the picture.
  EXPECT_EQ(ok->geometry().right() + 1, 1 + 400 - ok->height());
  save(screen->window(), "startup-about-mode");
  VEKlibRemoveScreen(screen);
}

TEST_F(QtScreens, DraggingMovesTheWindow) {
  auto p = picture(plainBitmap8(200, 100));
  auto* screen = static_cast<CStartupScreen*>(VEKlibScreenFromEmbeddedPict(p.get(), nullptr, 0, nullptr, nullptr));
  ASSERT_NE(screen, nullptr);
  QWidget* w = screen->window();
  const QPoint start = w->pos();
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  // For a move event Qt passes no button as the cause and the held ones separately; the held left
  // button is what makes this a drag. From (10, 10) to (30, 25) the window has to follow by (20,
  // 15).
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), w->mapToGlobal(QPointF(30, 25)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(w, &move);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(30, 25), w->mapToGlobal(QPointF(30, 25)), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &up);
  EXPECT_EQ(w->pos(), start + QPoint(20, 15));
  // After the release a move without a held button must leave the window where the drag put it.
  QMouseEvent after(QEvent::MouseMove, QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(w, &after);
  EXPECT_EQ(w->pos(), start + QPoint(20, 15));
  VEKlibRemoveScreen(screen);
}

TEST_F(QtScreens, NullArgumentsAreReported) {
  // The scripted box must exist before the calls, since it records the messages they show.
  testkit::ScriptedMessageBox boxes;
  // A null handle gives 1, which differs from both the 0 of an open screen and the -1 of a closed
  // one.
  EXPECT_EQ(VEKlibIsScreenClosed(nullptr), 1);
  EXPECT_TRUE(boxes.sawText("VEKlibIsScreenClosed: cookie is NULL"));
  VEKlibSetScreenMsgW(nullptr, u"x");
  EXPECT_TRUE(boxes.sawText("VEKlibSetScreenMsg: cookie is NULL"));
  auto p = picture(plainBitmap8(40, 30));
  void* screen = VEKlibScreenFromEmbeddedPict(p.get(), nullptr, 0, nullptr, nullptr);
  VEKlibSetScreenMsgW(screen, nullptr);
  EXPECT_TRUE(boxes.sawText("VEKlibSetScreenMsg: msg is NULL"));
  VEKlibRemoveScreen(screen);
  VEKlibRemoveScreen(nullptr);
  int32_t error = -1;
  EXPECT_EQ(VEKlibScreenFromFile(nullptr, nullptr, 0, &error, nullptr), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(boxes.sawText("VEKlibScreenFromFile: sFile is NULL!"));
  EXPECT_EQ(VEKlibScreenFromEmbeddedPict(nullptr, nullptr, 0, &error, nullptr), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(boxes.sawText("VEKlibScreenFromEmbeddedPict: pPict is NULL!"));
  // A picture that was never assigned any bytes is a different failure from a null pointer: error
  // 2 instead of 1.
  CEmbeddedPicture empty;
  EXPECT_EQ(VEKlibScreenFromEmbeddedPict(&empty, nullptr, 0, &error, nullptr), nullptr);
  EXPECT_EQ(error, 2);
}

TEST_F(QtScreens, CompressedPictureFiles) {
  const std::string bitmap = plainBitmap8(120, 80);
  // An empty file string means that none is written. All cases share one path, so the file of the
  // case before has to be removed first, or the missing file would be found.
  struct Case {
    const char* name;
    std::string file;
    uint32_t flags;
    int32_t error;
    bool message;
  } cases[] = {
      {"compressed bitmap", szLiterals(bitmap, uint32_t(bitmap.size())), 0, 0, false},
      {"expansion above 65 500 bytes", szLiterals(std::string(70000, 'x'), 70000), 0, 2, true},
      {"above 65 500 bytes, quiet", szLiterals(std::string(70000, 'x'), 70000), 0x80000000u, 2, false},
      {"missing file", "", 0, 2, true},
  };
  for (const Case& c : cases) {
    testkit::ScriptedMessageBox boxes;
    const std::string path = testRoot() + "/picture.bmp";
    (void)platform::removeFile(path);
    if (!c.file.empty()) {
      ASSERT_FALSE(platform::writeWholeFile(path, c.file, 0600));
    }
    int32_t error = -1;
    void* screen =
        VEKlibScreenFromFileW(QString::fromStdString(path).toStdU16String().c_str(), nullptr, c.flags, &error, nullptr);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(screen != nullptr, c.error == 0) << c.name;
    // The same text is expected for a file that expands to 70000 bytes as for one that is missing.
    // The top flag bit suppresses the message but leaves error 2 in place.
    EXPECT_EQ(boxes.sawText("Screen picture file not found: " + path), c.message) << c.name;
    if (screen) {
      auto* s = static_cast<CStartupScreen*>(screen);
      // The 120x80 picture gets a border of one pixel on each side.
      EXPECT_EQ(s->window()->size(), QSize(122, 82)) << c.name;
      // Without a title, a screen made from a file is named after its path, unlike one made from
      // an embedded picture.
      EXPECT_EQ(s->window()->windowTitle().toStdString(), path);
      VEKlibRemoveScreen(screen);
    }
  }
}

TEST_F(QtScreens, AboutBoxRefusesCombinedPictureFlags) {
  // The picture flags take bits 4 to 7, and each value here sets at least two of them: 0x50 is
  // 0x40 and 0x10, 0xF0 is all four.
  for (uint32_t flags : {0x50u, 0x90u, 0x60u, 0xC0u, 0xA0u, 0xF0u}) {
    testkit::ScriptedMessageBox boxes;
    int32_t out = -1;
    EXPECT_EQ(VEKlibAboutBoxW(u"x.bmp", u"text", nullptr, nullptr, flags, &out), 0) << flags;
    // The out value is 0 here and also after a box has opened, so only the return value tells the
    // two apart.
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(
        boxes.sawText("Internal error: Combining two or more of AB_VEK4, AB_VEKapt, AB_FileName, AB_EmbeddedPict"))
        << flags;
  }
}

TEST_F(QtScreens, OneClassicAboutBoxPerProcess) {
  int32_t out = -1;
  ASSERT_EQ(VEKlibAboutBox("About VEKtest", "VEKtest\r\nVersion 3.2-1-07\n", nullptr, nullptr, 0, &out), -1);
  EXPECT_EQ(out, 0);
  AboutBoxWindow* first = openAboutBox();
  ASSERT_NE(first, nullptr);
  // The carriage return is dropped with its line feed, and the line feed at the end adds no third
  // line.
  EXPECT_EQ(first->titleLines(), QStringList({"VEKtest", "Version 3.2-1-07"}));
  EXPECT_FALSE(first->smallLines().isEmpty());
  EXPECT_TRUE(first->figureLines().isEmpty());
  EXPECT_EQ(first->systemInfoButton(), nullptr);
  save(first, "about-classic");
  first->lower();
  // While a box is open, a second request returns 0 and leaves the first box, its caption
  // included, as it was.
  EXPECT_EQ(VEKlibAboutBoxW(u"About again", u"Other", nullptr, nullptr, 0, &out), 0);
  EXPECT_EQ(openAboutBox(), first);
  EXPECT_EQ(first->windowTitle(), "About VEKtest");
  int boxes = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "_C_AboutBox_Help") ++boxes;
  EXPECT_EQ(boxes, 1);
  // The box is in the window directory under its caption: activating it by title finds it.
  int32_t bits = -1;
  EXPECT_EQ(VEKlibAppActivate("About VEKtest", 0, &bits), -1);
  EXPECT_EQ(bits, 0);
  first->close();
  // The box counts as open until its deferred deletion has run; without this line the next request
  // would meet the old one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(openAboutBox(), nullptr);
  // Flag 0x8 leaves out the small print that the box with flags 0 showed.
  EXPECT_EQ(VEKlibAboutBoxW(u"About once more", u"VEKtest", nullptr, nullptr, 0x8, &out), -1);
  ASSERT_NE(openAboutBox(), nullptr);
  EXPECT_TRUE(openAboutBox()->smallLines().isEmpty());
  openAboutBox()->close();
}

TEST_F(QtScreens, SystemFiguresGiveWayToTheSystemInformationProgram) {
  int32_t out = -1;
  // Flag 4 asks for system information. This first half needs the registry path to be absent, so
  // it has to run before the value is written below.
  ASSERT_EQ(VEKlibAboutBoxW(u"About", u"VEKtest", nullptr, nullptr, 4, &out), -1);
  AboutBoxWindow* box = openAboutBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->systemInfoButton(), nullptr);
  EXPECT_TRUE(box->figureLines().join('|').contains("Floating-point unit:\tpresent"));
  EXPECT_TRUE(box->figureLines().join('|').contains("Free space on drive"));
  save(box, "about-system-figures");
  box->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(
      VEKlibSetRegistryStringA("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Shared Tools\\MSInfo\\Path", "/usr/bin/true"),
      -1);
  ASSERT_EQ(VEKlibAboutBoxW(u"About", u"VEKtest", nullptr, nullptr, 4, &out), -1);
  box = openAboutBox();
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->systemInfoButton(), nullptr);
  EXPECT_TRUE(box->systemInfoButton()->isVisibleTo(box));
  EXPECT_TRUE(box->figureLines().isEmpty());
  // Once a program is registered, the box shows the button instead of the figures and clears bit 4
  // in its own flags.
  EXPECT_EQ(box->flags() & 4, 0u);
  save(box, "about-system-info-button");
  box->close();
}

// Run as a child with its own product folder: the about box's AB_VEKapt picture has the size
// VEK_EXPECT_SIZE gives.
TEST_F(QtScreens, DISABLED_AboutPictureChild) {
  int32_t out = -1;
  ASSERT_EQ(VEKlibAboutBoxW(nullptr, u"VEKapt 2.1", nullptr, nullptr, kAboutVekapt, &out), -1);
  EXPECT_EQ(out, 0);
  // With this flag the box is a start-up screen window and not an AboutBoxWindow, so it is looked
  // up by object name among the top-level widgets; that name is what justifies the cast.
  StartupScreenWindow* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "CStartupScreen") shown = static_cast<StartupScreenWindow*>(w);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "AboutBox");
  const std::string size = std::to_string(shown->width()) + "x" + std::to_string(shown->height());
  EXPECT_EQ(size, std::getenv("VEK_EXPECT_SIZE"));
}

TEST_F(QtScreens, AboutVekaptFallsBackWithoutTheDesignerPicture) {
  const std::string product = testRoot() + "/product";
  ASSERT_FALSE(platform::makeDirectories(product + "/VEKapt", 0700));
  ASSERT_FALSE(platform::writeWholeFile(product + "/VEKapt/VEKapt.bmp", plainBitmap8(120, 80), 0600));
  // Each call runs this same test program again with its own environment and only the disabled
  // test selected. The result is the exit code, which is 0 when the child's test passed.
  auto child = [&](const char* expected) {
    platform::ChildProcess process;
    platform::ChildProcess::Options options;
    options.setEnvironment = {{"VEK_PRODUCT_DIR", product}, {"VEK_EXPECT_SIZE", expected}};
    // ASSERT macros return without a value and so cannot be used in a lambda that returns int.
    EXPECT_FALSE(platform::ChildProcess::start(
        {"/proc/self/exe", "--gtest_filter=QtScreens.DISABLED_AboutPictureChild", "--gtest_also_run_disabled_tests"},
        options, process));
    int code = -1;
    // A child that hangs for a minute is killed, then waited for again so that it is collected and
    // its exit code is known.
    if (!process.wait(60000, code)) {
      process.kill(9);
      process.wait(-1, code);
    }
    return code;
  };
  EXPECT_EQ(child("122x82"), 0);  // VEKapt.bmp with the screen's border
  // VEKapt.bmp is still there, so the new size shows that the designer picture takes precedence.
  // The first child has to run before this file exists.
  ASSERT_FALSE(platform::writeWholeFile(product + "/VEKapt/VEKdesigner.bmp", plainBitmap8(200, 100), 0600));
  EXPECT_EQ(child("202x102"), 0);
}

// The progress dialog in a host that runs a QApplication, under the offscreen platform: the
// component's Qt part loaded only then, the dialog's texts, bar and frame in both modes (saved
// as screenshots), its close after the last step, and the dialog shown while an upgrade's or a
// site load's large message travels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/wait_set.h"
#include "port/firmware_progress.h"
#include "port/tests/transfer_support.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "tn471xnet_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* made = new QApplication(argc, argv);
  return *made;
}

QDialog* progressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "CFirmwareProgress") return qobject_cast<QDialog*>(w);
  return nullptr;
}

/// What the dialog showed at one pump of the thread's messages.
struct Seen {
  std::string caption;
  int value;
};

/// The thread's message pumps handle Qt's events, as in a window program, and note the dialog
/// each time.
struct QtPump : vek::platform::WaitBackend {
  vek::platform::WaitBackend* previous;
  std::vector<Seen> seen;
  QtPump() { previous = vek::platform::setThreadWaitBackend(this); }
  ~QtPump() override { vek::platform::setThreadWaitBackend(previous); }
  void waitAny(std::span<const vek::platform::WaitItem> items, int timeoutMs) override {
    vek::platform::nativeWaitBackend().waitAny(items, timeoutMs);
  }
  void processPending() override {
    QCoreApplication::processEvents();
    if (QDialog* d = progressDialog(); d && d->isVisible())
      seen.push_back({d->windowTitle().toStdString(), d->findChild<QProgressBar*>("201")->value()});
  }
};

}  // namespace

TEST(FirmwareProgressWindow, OnlyAHostThatRunsAQApplicationLoadsTheQtPartAndShowsTheDialog) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "a Qt application runs already";
  {
    CFirmwareProgress before(TransferMode::OperatingSystem);
    before.Begin(20001);
    before.Step();
    before.End();
    EXPECT_EQ(before.shown(), 0);
    EXPECT_EQ(QtProgressWindowMaker(), nullptr);
    EXPECT_FALSE(vek::platform::libraryLoaded("libTN471xNetQt.so"));
  }
  app();
  CFirmwareProgress after(TransferMode::OperatingSystem);
  after.Begin(20001);
  EXPECT_EQ(after.shown(), 1);
  EXPECT_TRUE(vek::platform::libraryLoaded("libTN471xNetQt.so"));
  ASSERT_NE(progressDialog(), nullptr);
  EXPECT_TRUE(progressDialog()->isVisible());
  after.End();
  EXPECT_EQ(progressDialog(), nullptr);
}

TEST(FirmwareProgressWindow, TheDialogShowsItsModesTextsAndBarWithoutButtonsOrSystemMenu) {
  app();
  struct Case {
    TransferMode mode;
    const char* caption;
    const char* mainText;
    const char* screenshot;
  } cases[] = {
      {TransferMode::OperatingSystem, "Upgrade TCP/IP Port OS",
       "Sending the new operating system to the TCP/IP port.\n\nThis operation should not be canceled. \nDO NOT TURN "
       "THE UNIT OFF. \nPlease wait.\n\n",
       "tn471xnet_progress_os.png"},
      {TransferMode::Site, "Loading site",
       "The website and associated files are uploaded.\n\nDo not cancel this operation", "tn471xnet_progress_site.png"},
  };
  QDir().mkpath(VEK_SCREENSHOT_DIR);
  TestClock clock(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    clock.set(1000);
    QtPump pump;
    CFirmwareProgress progress(c.mode);
    progress.Begin(30000);  // an estimate of 3000 ms
    QDialog* d = progressDialog();
    ASSERT_NE(d, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_EQ(d->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(d->findChild<QLabel*>("204")->text().toStdString(), c.mainText);
    EXPECT_EQ(d->findChild<QLabel*>("203")->text().toStdString(), "");
    QProgressBar* bar = d->findChild<QProgressBar*>("201");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), kProgressRange);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(d->findChildren<QAbstractButton*>().isEmpty());
    EXPECT_FALSE(d->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    // 216 x 130 dialog units, more only where the host's face needs it for the whole text.
    EXPECT_GE(d->width(), 216 * 3 / 2);
    EXPECT_GE(d->height(), 130 * 13 / 8);
    const QLabel* main = d->findChild<QLabel*>("204");
    EXPECT_GE(main->height(), main->heightForWidth(main->width()));
    // Nothing the user does closes it.
    d->close();
    d->reject();
    QApplication::processEvents();
    EXPECT_TRUE(d->isVisible());
    clock.advance(3000);
    progress.Step();
    EXPECT_EQ(bar->value(), 1000000);
    EXPECT_TRUE(d->grab().save(QString(VEK_SCREENSHOT_DIR) + "/" + c.screenshot, "PNG"));
    clock.advance(3000);
    progress.Step();
    EXPECT_EQ(bar->value(), 1500000);
    // The end: the bar full while the messages are handled, then the dialog is gone.
    pump.seen.clear();
    progress.End();
    ASSERT_FALSE(pump.seen.empty());
    EXPECT_EQ(pump.seen.back().value, kProgressRange);
    EXPECT_EQ(progressDialog(), nullptr);
  }
}

TEST(FirmwareProgressWindow, AnUpgradeAndASiteLoadShowTheDialogWhileTheirLargeMessageTravels) {
  NEED_SIMULATOR();
  app();
  QtPump pump;
  Port p;
  ASSERT_NE(p.port, nullptr);
  struct Case {
    const char* caption;
    std::string bytes;
    bool site;
  } cases[] = {
      {"Upgrade TCP/IP Port OS", WriteFirmwareImage([] {
         FirmwareImage f;
         f.imageLength = 20001;
         return f;
       }()),
       false},
      {"Loading site", WriteSiteArchive(std::string(70000, 's')), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    pump.seen.clear();
    Loaded image(c.bytes);
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(c.site ? p.port->LoadFiles(image.file, &ok) : p.port->Upgrade(image.file, &ok), VEK_S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(p.port->lastProgress()->shown(), 1);
    ASSERT_FALSE(pump.seen.empty());
    for (const Seen& s : pump.seen) EXPECT_EQ(s.caption, c.caption);
    EXPECT_EQ(pump.seen.back().value, kProgressRange);
    EXPECT_EQ(progressDialog(), nullptr);
  }
}

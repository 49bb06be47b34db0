// The progress window during an upgrade under the offscreen platform: its controls, a click on
// the button while blocks go out (the cancel), and a click after success (the window closes).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "progress_form.h"
#include "upgrade_fakes.h"

namespace {

using namespace vek::vekrealupgrade;
using namespace vek::vekrealupgrade::testing;
namespace fs = std::filesystem;

// Runs whole upgrades with a real Qt window while a fake controller answers in the same thread.
// SetUp writes a module folder, a definition file and an image, then calls GetInfo, so that a test
// can go straight to UpgradeNow. Tests act in the middle of a transfer through controller.onBlock,
// which runs inside the request for a block. The site's form maker records the window and its
// destruction in window and gone; the test of the host's window goes through QtTestSite instead
// and has to search for its window.
class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "progress_window_test";
    static char* argv[] = {name, nullptr};
    // QApplication keeps referring to argc and argv, hence the statics above, and a process can
    // have just one, so the tests share it and it is not deleted.
    if (!QApplication::instance()) new QApplication(argc, argv);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(VEKREALUPGRADE_PRODUCT) / "work" / (std::string("window.") + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "Module");
    std::ofstream(dir / "Module" / "Exists.Mod") << "[Module]\r\n1              2\r\n";
    model = 9100 + int(std::hash<std::string>{}(info->name()) % 200);  // each test its own definition file
    controller.cells[36] = model;
    mdd = fs::path(VEKREALUPGRADE_PRODUCT) / "SLib" / (std::to_string(model) + ".Mdd");
    const std::string image = (dir / "image.vri").string();
    std::ofstream(mdd) << "[VEKreal]\r\nUpgradeFile2=" << image << "\r\n";
    // A header of 64 bytes and 20 blocks of 64 make 1344 bytes. The long transfer leaves blocks
    // unsent when a test cancels early.
    std::vector<char> file(64 + 64 * 20, 0);
    const char head[] = {'V', 'R', 'U', 'I', 1, 0, 0, 0, 3, 2, 1, 9};
    std::copy(std::begin(head), std::end(head), file.begin());
    // The length 1280 is 0x0500, stored low byte first: 0x00 here and 0x05 in the next byte. The
    // two bytes above them stay zero.
    file[16] = char(64 * 20 & 0xFF);
    file[17] = char((64 * 20) >> 8);
    std::ofstream(image, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    site.formMaker = [this] {
      // The raw pointer is taken before the form is handed over, since the command owns the form
      // from then on.
      auto made = std::make_unique<QtProgressForm>();
      window = made->window();
      gone = false;
      QObject::connect(window, &QObject::destroyed, [this] { gone = true; });
      return made;
    };
    // Without this the test site would merely advance its clock, and a window event posted during
    // the upgrade would wait.
    site.onPump = [] { QCoreApplication::processEvents(); };
    const std::string module = (dir / "Module").string();
    command.Module = std::u16string(module.begin(), module.end());
    bool visible = false;
    int32_t flags = 0;
    // A fatal failure in SetUp keeps the test body from running, so UpgradeNow is not tried
    // without the results of GetInfo. With visible false no question is put to the user.
    ASSERT_TRUE(command.GetInfo(visible, flags));
  }
  void TearDown() override { fs::remove(mdd); }
  bool upgradeNow() {
    bool visible = true;
    int32_t flags = 0;
    return command.UpgradeNow(visible, flags);
  }

  fs::path dir, mdd;
  int model = 0;
  FakeController controller;
  TestSite site;
  UpgradeCommand command{site};
  FormProgressInfo* window = nullptr;
  // Starts true, so a test that finds it false knows that a window was made and still exists.
  bool gone = true;
};

TEST_F(ProgressWindow, AClickDuringTheTransferCancelsIt) {
  controller.onBlock = [this] {
    // The header goes out first, so the fourth request carries image block 2, and 17 of the 20
    // image blocks are still to come.
    if (controller.blocks.size() != 4) return;
    ASSERT_FALSE(gone);
    EXPECT_EQ(window->ButtonClose->text(), "Cancel");
    EXPECT_TRUE(window->ButtonClose->isEnabled());
    QTest::mouseClick(window->ButtonClose, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());  // the click only asks; the window stays until the end
  };
  EXPECT_FALSE(upgradeNow());
  EXPECT_EQ(controller.blocks.size(), 4u);  // no block after the click
  ASSERT_EQ(site.information.size(), 1u);
  EXPECT_EQ(site.information[0], u"Transfer of VEKreal image cancelled.");
  // One cool start opens the upgrade and a second follows the cancel.
  EXPECT_EQ(controller.coolStarts, 2);
  QCoreApplication::processEvents();
  // Outside a running event loop processEvents can leave deferred deletions queued, so they are
  // sent by type before gone is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone);  // unloaded after the failure
}

TEST_F(ProgressWindow, AfterSuccessTheWindowShowsCloseAndAClickClosesIt) {
  EXPECT_TRUE(upgradeNow());
  ASSERT_FALSE(gone);
  EXPECT_EQ(window->objectName(), "FormProgressInfo");
  EXPECT_EQ(window->windowTitle(), "VEKreal Upgrade");
  // The frame has no close box, so the button is the way to close the window with the mouse.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->CtrlProgressBar->value(), 100);
  EXPECT_EQ(window->CtrlProgessText->text(), "VEKreal has been upgraded successfully!");
  EXPECT_EQ(window->ButtonClose->text(), "Close");
  EXPECT_TRUE(window->ButtonClose->isEnabled());
  QTest::mouseClick(window->ButtonClose, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone);
  EXPECT_EQ(controller.coolStarts, 1);
}

/// The component's site over the Qt part's window parts, on the test clock.
class QtTestSite : public WindowedSite {
 public:
  QtTestSite() : WindowedSite(std::make_unique<QtWindowParts>()) {}
  void pump() override {
    // Time comes from this counter, so waits in the upgrade cost no real time, while the base
    // class still turns the real event queue.
    clock += 50;
    WindowedSite::pump();
  }
  int64_t nowMs() override { return clock; }
  void sleepMs(int32_t ms) override { clock += ms; }
  void showMessage(const std::u16string& text) override { messages.push_back(text); }
  void showInformation(const std::u16string& text) override { messages.push_back(text); }
  int64_t clock = 1000;
  std::vector<std::u16string> messages;
};

TEST_F(ProgressWindow, TheHostsWindowIsDisabledAndThePointerBusyWhileBlocksGoOut) {
  QWidget parent;
  parent.setGeometry(100, 100, 400, 300);
  parent.show();
  QtTestSite qtSite;
  UpgradeCommand upgrade{qtSite};
  upgrade.Module = command.Module;
  upgrade.ParentWindow = &parent;
  bool visible = false;
  int32_t flags = 0;
  // This command is separate from the fixture's, so the GetInfo done in SetUp doesn't count for
  // it.
  ASSERT_TRUE(upgrade.GetInfo(visible, flags));
  bool sawBlock = false;
  controller.onBlock = [&] {
    // The checks run once, at the header block; sawBlock later proves that they ran at all.
    if (sawBlock) return;
    sawBlock = true;
    EXPECT_FALSE(parent.isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);  // arrow and hourglass
  };
  visible = true;
  EXPECT_TRUE(upgrade.UpgradeNow(visible, flags));
  EXPECT_TRUE(sawBlock);
  EXPECT_TRUE(parent.isEnabled());
  // Null means that the pushes and restores balanced and no override cursor is left on the
  // application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  FormProgressInfo* shown = nullptr;
  // The fixture's form maker isn't used here, so window stays null and the form is found among the
  // top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<FormProgressInfo*>(w)) shown = f;
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  // ParentWindow serves for disabling and placing, not as the Qt parent.
  EXPECT_EQ(shown->parentWidget(), nullptr);  // modeless, without an owner window
  EXPECT_TRUE(qtSite.messages.empty());
  shown->close();
}

TEST_F(ProgressWindow, WithVisibleFalseTheWindowIsMadeButStaysHidden) {
  bool visible = false;
  int32_t flags = 0;
  EXPECT_TRUE(command.UpgradeNow(visible, flags));
  ASSERT_FALSE(gone);
  EXPECT_FALSE(window->isVisible());
  // The hidden window's bar is still driven, and the site gets the same final 100.
  EXPECT_EQ(window->CtrlProgressBar->value(), 100);
  EXPECT_EQ(site.progress.back(), 100);
}

}  // namespace

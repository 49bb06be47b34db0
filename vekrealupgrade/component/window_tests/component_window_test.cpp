// libVEKrealUpgrade.so in a host with a QApplication, under the offscreen platform: the component
// loads its Qt part and ShowMyForm shows FormProgressInfo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/process.h"
#include "vekrealupgrade/vekrealupgrade.h"

using namespace vek;
using namespace vek::component;
using namespace vek::vekrealupgrade;

namespace {

// Gives the exit code, or -1 if the program could not be run to its end.
int runRegister(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VEK_REGISTER_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess child;
  if (platform::ChildProcess::start(argv, {}, child)) return -1;
  int code = -1;
  return child.wait(-1, code) ? code : -1;
}

// The component hands out no pointer to its window, so it is looked up by object name among the
// application's top-level windows; null when there is none.
QWidget* progressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "FormProgressInfo") return w;
  return nullptr;
}

TEST(UpgradeWindowHost, ShowMyFormShowsTheProgressWindow) {
  int argc = 1;
  char name[] = "component_window_test";
  char* argv[] = {name, nullptr};
  // Must exist before the object is created, because the component makes its window parts while
  // the object is constructed. QApplication keeps references to argc and argv, so they are
  // declared before it and outlive it.
  QApplication app(argc, argv);
  ASSERT_EQ(runRegister({VEKREALUPGRADE_LIBRARY}), 0);
  _CVEKrealUpgrade* object = nullptr;
  ASSERT_EQ(CreateInstance("VEKrealUpgradeCommand.CVEKrealUpgrade", nullptr, IID__CVEKrealUpgrade,
                           reinterpret_cast<void**>(&object)),
            VEK_S_OK);
  // Creating the object alone must not bring up the window.
  EXPECT_EQ(progressWindow(), nullptr);
  EXPECT_EQ(object->ShowMyForm(), VEK_S_OK);
  QWidget* window = progressWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "VEKreal Upgrade");
  auto* text = window->findChild<QLabel*>("CtrlProgessText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Progress Text");
  auto* button = window->findChild<QPushButton*>("ButtonClose");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "&Close");
  object->Release();
  // No event loop runs here, so a window handed to deleteLater would stay; this carries out the
  // pending deletions. The pointers into the window are dead afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(progressWindow(), nullptr);  // the window goes with its object
  runRegister({"-u", VEKREALUPGRADE_LIBRARY});
}

}  // namespace

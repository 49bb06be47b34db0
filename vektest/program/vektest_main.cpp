// VEKtest: the command test console, documents of command lines run against controllers.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/codepages.h"
#include "vekglib/qt/qt_companion.h"
#include "vektest/ui/windows.h"

namespace {

const char kHelp[] =
    "VEKtest: documents of command lines (.Vte) run line by line against controllers through\n"
    "VEKcom32; the answers stand decoded in the document's grid.\n"
    "Usage: VEKtest [M=<controller folder>] [FILE...]\n"
    "  M=<folder>   the current controller: a folder holding Exists.Mod inside a project folder\n"
    "               (Modules.Dir); the \"*\" controller of the lines is its address\n"
    "  FILE         documents (.Vte) to open, or controller-language files (.Dpe, .Tse, .Txe)\n"
    "               to import into new documents\n"
    "Run > Start (F5) runs the active document, Escape stops it. Settings: CurrentUser:\\VEKtest.ini.\n"
    "Example: VEKtest M=/home/me/Plant/AHU1 /home/me/Plant/AHU1/Check.Vte\n";

}  // namespace

int main(int argc, char** argv) {
  // Looked for in all arguments before Qt is touched, so the help also works without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  // QApplication ends the process itself when it finds no display, so this is asked first to give
  // a plain message and exit code 2.
  if (!vek::platform::windowsCanBeShown()) {
    std::fputs("VEKtest: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  // The wait backend and the message box provider are in place before the start, which may need
  // them, and are removed in reverse order after EndVEKtest.
  vek::qt::installWaitBackend();
  vek::qt::installMessageBoxProvider();
  vek::toolcommon::GenSub1::installWaitPointer();
  vek::toolcommon::GenSub1::InitConstants();
  vek::toolcommon::GenSub1::InitProductDirs();
  std::vector<std::u16string> arguments;
  // Starts at 1: the program's own name is not among the arguments handed on.
  for (int i = 1; i < argc; ++i) arguments.push_back(vek::cp::ansiToWide(argv[i]));
  int result = 0;
  {
    // The window belongs to this function: it is deleted after the event loop ends, while the
    // QApplication still exists, and before EndVEKtest.
    vek::vektest::ui::frmMain* main = vek::vektest::ui::StartVEKtest(arguments);
    result = application.exec();
    delete main;
  }
  vek::vektest::ui::EndVEKtest();
  vek::qt::removeMessageBoxProvider();
  vek::qt::removeWaitBackend();
  return result;
}

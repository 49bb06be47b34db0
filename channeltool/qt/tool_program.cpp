// The start of the communication tool programs.
#include "channeltool/tool_program.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

#include "channeltool/channel_window.h"
#include "platform/system_info.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/codepages.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"

namespace vek::channeltool {

// Turns the program's arguments into one command line, checks that a window can be shown, installs
// the library's services and runs the window until it closes. RunToolProgram drives the rest in a
// fixed order: the check comes before QApplication is made, the services after it, then the window
// is made and started. A start that asks to end sets a flag, and then the window is not shown and
// no event loop runs.
std::u16string ToolCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!line.empty()) line += ' ';
    // The cut is at the first '=': `F=a b` becomes `F="a b"`, while `a b` is quoted whole. An
    // argument that already holds a quote goes in unchanged.
    const size_t eq = arg.find('=');
    // A value with a blank is quoted after its '=', as the command-line reader wants it.
    if (arg.find(' ') != std::string::npos && arg.find('"') == std::string::npos)
      line += eq == std::string::npos ? "\"" + arg + "\"" : arg.substr(0, eq + 1) + "\"" + arg.substr(eq + 1) + "\"";
    else
      line += arg;
  }
  return cp::ansiToWide(line);
}

int CheckToolStart(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(help, stdout);
      return 0;
    }
  }
  if (!platform::windowsCanBeShown()) {
    std::fprintf(stderr, "%s: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n", program);
    return 2;
  }
  return -1;
}

void StartToolServices(int argc, char** argv) {
  qt::installWaitBackend();
  qt::installMessageBoxProvider();
  toolcommon::GenSub1::installWaitPointer();
  toolcommon::GenSub1::InitConstants();
  toolcommon::GenSub1::InitProductDirs();
  toolcommon::GenSub1::ReadCommandLine(ToolCommandLine(argc, argv));
}

int RunToolProgram(int argc, char** argv, const char* program, const char* help,
                   const std::function<ToolWindow(const std::function<void()>& exit)>& make) {
  if (const int code = CheckToolStart(argc, argv, program, help); code >= 0) return code;
  QApplication app(argc, argv);
  StartToolServices(argc, argv);
  bool exitNow = false;
  int result = 0;
  {
    // The inner block destroys the window before the message boxes and waits are removed, and
    // before the application object goes.
    ToolWindow w = make([&exitNow] { exitNow = true; });
    w.start();
    if (!exitNow) {
      w.window->show();
      w.view->handle = qt::enterInWindowDirectory(w.window.get(), "VEKtoolMainWindow");
      result = app.exec();
    }
  }
  qt::removeMessageBoxProvider();
  qt::removeWaitBackend();
  return result;
}

}  // namespace vek::channeltool

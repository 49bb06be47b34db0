// The program HaldaTool.
#include "haldaprogram/halda_main.h"

#include <QApplication>
#include <QSocketNotifier>

#include "channeltool/channel_window.h"
#include "channeltool/tool_program.h"
#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "platform/stop_signals.h"
#include "toolcommon/editor.h"
#include "toolcommon/qt_general.h"
#include "toolcommon/wrappers.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"

namespace vek::halda {

const char kHaldaToolHelp[] =
    "HaldaTool: the configuration tool of the Halda room controllers. It opens a configuration\n"
    "document (\"*.rtc\"), talks to the controller through the communication server VEKcom32,\n"
    "loads, synchronises and resets its parameters and charts its values.\n"
    "Usage: HaldaTool [<document> | \"<document>\"] [/Path=<document>] [/Model=<code>]\n"
    "                 [/VEKMode=Yes] [/D[=<document>|OPEN]] [/ReadOnly=Yes] [/SwitchToApp=No]\n"
    "                 [/W=<window>] [/RO=<text>]\n"
    "  <document>       the configuration document to open\n"
    "  /Path=<document> the same, as a key\n"
    "  /Model=<code>    the controller model of a new document: 6801 to 6804, 6811 to 6814,\n"
    "                   6821 to 6824 (other values are ignored); without a document the tool\n"
    "                   starts a new one\n"
    "  /VEKMode=Yes     the document belongs to a module folder of a project: address and model\n"
    "                   come from the folder's \"ControllerProperties.Vek\"\n"
    "  /D=<document>    the document to open, before the other forms; /D alone starts a new\n"
    "                   document, /D=OPEN shows the window and then the Open dialog\n"
    "  /ReadOnly=Yes    open the document read-only\n"
    "  /SwitchToApp=No  start even when another HaldaTool of this user shows the document (else\n"
    "                   that one comes forward and this one ends with 0)\n"
    "  /W=<window>      the window of the calling tool, which takes the value of /RO at the end\n"
    "Without a document the window opens and asks for the model of a new configuration.\n"
    "Signals: SIGTERM and SIGINT ask the window to close (a modified document asks first).\n"
    "Example: HaldaTool \"/home/me/Office.rtc\"\n";

int RunHaldaTool(int argc, char** argv) {
  if (const int code = channeltool::CheckToolStart(argc, argv, "HaldaTool", kHaldaToolHelp); code >= 0) return code;
  platform::StopSignals stop;
  platform::StopSignals::open(stop);
  QApplication app(argc, argv);
  channeltool::StartToolServices(argc, argv);
  const std::u16string commandLine = channeltool::ToolCommandLine(argc, argv);
  int result = 0;
  {
    HaldaProgram program(toolcommon::toAnsi(commandLine));
    bool exitNow = false;
    program.ExitRequest = [&exitNow] {
      exitNow = true;
      QApplication::exit(0);
    };
    FormMain& window = program.Window();
    QSocketNotifier stopper(static_cast<qintptr>(stop.handle()), QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &window, [&stop, &window] {
      if (stop.take()) window.close();
    });
    if (window.Load() && !exitNow) {
      window.ShowLoaded();
      program.EditorView().handle = qt::enterInWindowDirectory(&window, "VEKtoolMainWindow");
      QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
      if (!exitNow && window.isVisible()) result = app.exec();
    }
  }
  qt::removeMessageBoxProvider();
  qt::removeWaitBackend();
  return result;
}

}  // namespace vek::halda

// VEKVMsg: the viewer of one message buffer, started by the message system or by a user.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/stop_signals.h"
#include "platform/system_info.h"
#include "qt/form_main.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/loops.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"

namespace {

const char kHelp[] =
    "Usage: VEKVMsg [/B=<buffer>] [/Info=All|None|<client>]\n"
    "Shows one of the message buffers 1-15 live: new messages arrive as rows of the list.\n"
    "  /B     a buffer number, or RunTime (VEK4, buffer 1), Debug (buffer 2); default 3\n"
    "  /Info  which information messages are shown: All, None (default) or one client's\n"
    "Settings: the buffer's section of VEKVMsg.Ini. \"&File / &Save\" (and a message \"Print to file\n"
    "now!\" put into the buffer) writes c:\\MsgNNNN.Txt: the drive map's C: when it has one, else the\n"
    "user data folder (CurrentUser:).\n"
    "VEK_VIEWER_LIFETIME=<seconds> closes the viewer after that time (unattended runs); SIGTERM\n"
    "closes it in order.\n"
    "Example: VEKVMsg /B=1 /Info=All   shows the run-time messages with every information.\n";

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    line += std::string(" ") + argv[i];
  }
  // Started by the message system on a machine without a display, the viewer has nothing to
  // show: it says so and ends instead of letting Qt abort.
  if (!vek::platform::windowsCanBeShown()) {
    std::fputs("VEKVMsg: no display to show the messages on (DISPLAY or WAYLAND_DISPLAY is not set)\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  vek::qt::installWaitBackend();
  vek::qt::installMessageBoxProvider();
  vek::platform::StopSignals stop;
  vek::platform::StopSignals::open(stop);

  using namespace vek::vekvmsg;
  auto* form = new FormMain(systemSounds());
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->aboutBox = [](QWidget* owner) {
    namespace GenSub1 = vek::toolcommon::GenSub1;
    vek::toolcommon::GenSub1::ShowAboutBox(owner, u"VEKviewMessage",
                                           u"VEKviewMessage, " + GenSub1::ProgramRevisionText(), 0);
  };
  if (form->sub().ViewerStartUp(vek::toolcommon::fromAnsi(line)) != VEKviewMessageSub::StartResult::Running) {
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    delete form;
    return 0;
  }
  QSocketNotifier stopper(static_cast<qintptr>(stop.handle()), QSocketNotifier::Read);
  QObject::connect(&stopper, &QSocketNotifier::activated, form, [&stop, form] {
    stop.take();
    form->close();
  });
  // Unattended runs (tests) may give the viewer a lifetime after which it closes in order.
  // Closing can open a box (settings it cannot write when the machine's folder has gone), which
  // nobody answers there: five seconds later the program ends all the same.
  if (const char* lifetime = std::getenv("VEK_VIEWER_LIFETIME"); lifetime && std::atoi(lifetime) > 0) {
    const int seconds = std::atoi(lifetime);
    QTimer::singleShot(seconds * 1000, form, [form] { form->close(); });
    std::thread([seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds + 5));
      std::_Exit(0);
    }).detach();
  }
  form->show();
  form->sub().ArrangeList();
  vek::qt::enterInWindowDirectory(form, "FormMain");
  // The view's notifications reach the thread's help window: its queue is handed out from Qt's
  // loop.
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, [] { VEKlibDoMsgQueue(); });
  pump.start(50);
  QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
  app.exec();
  vek::qt::removeMessageBoxProvider();
  vek::qt::removeWaitBackend();
  return 0;
}

// VEKcom32: the communication server. The client library starts it when a tool submits a
// request and none runs; it serves every tool of the machine session until it is stopped.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qt/qt_companion.h"
#include "server_app.h"
#include "server_window.h"
#include "vekglib/loops.h"
#include "vekglib/version.h"

VEK_FILE_VERSION(5, 1, 0, 105);

namespace {

void usage() {
  std::printf(
      "usage: VEKcom32 [--verbose] [--window]\n"
      "  The communication server: takes the requests of every tool of this machine session from\n"
      "  the shared request queue, routes each by its controller address to a line (serial ports)\n"
      "  and completes it with the controller's answer. Tools start it by themselves.\n"
      "  Settings: \"VEKcom.ini\" (channels, section [VEKcom]) and \"VEKcomRouting.ini\" (routing\n"
      "  entries) in the all-local-users folder, read again whenever either changes.\n"
      "  Runs until SIGTERM or Ctrl-C: queued requests then end with communication error 2.\n"
      "  --verbose  print what the server does (settings, lines opened, requests served)\n"
      "  --window   show the server's window (needs a display); its Exit button stops the server\n"
      "  Example: VEKcom32 --verbose\n");
}

}  // namespace

int main(int argc, char** argv) {
  vek::server::ServerApp::Options options;
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--window") {
      window = true;
    } else {
      std::fprintf(stderr, "VEKcom32: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  // The window is a debug aid: without --window the server needs no display.
  std::unique_ptr<QApplication> gui;
  std::unique_ptr<vek::server::ServerWindow> frame;
  std::unique_ptr<vek::server::ModemButtons> buttons;
  vek::server::ServerApp* running = nullptr;
  if (window) {
    int guiArgc = 1;
    gui = std::make_unique<QApplication>(guiArgc, argv);
    options.started = [&] {
      vek::qt::installWaitBackend();
      vek::qt::installMessageBoxProvider();
      vek::server::ServerWindow::Actions actions;
      buttons = std::make_unique<vek::server::ModemButtons>(*running->router());
      actions.dial = [&] { return buttons->dial(); };
      actions.hangUp = [&] { return buttons->hangUp(); };
      actions.modemState = [&] { return buttons->state(); };
      actions.modemStatistics = [&] { return buttons->statistics(); };
      actions.modemList = [&] { return buttons->list(); };
      actions.closed = [] { VEKlibQuitMainLoop(); };
      frame = std::make_unique<vek::server::ServerWindow>(std::move(actions));
      frame->show();
    };
    options.ending = [&] {
      frame.reset();
      buttons.reset();
      vek::qt::removeMessageBoxProvider();
      vek::qt::removeWaitBackend();
    };
  }
  vek::server::ServerApp app(options);
  running = &app;
  return app.run();
}

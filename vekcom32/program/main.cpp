// VEKcom32: the communication server. The client library starts it when a tool submits a
// request and none runs; it serves every tool of the machine session until it is stopped.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "lines/modem_buttons.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "server_app.h"
#include "vekglib/loops.h"
#include "vekglib/version.h"
#include "window_module.h"

// Turns the command line into server options, runs the server and returns its exit code. With
// --window it first loads and prepares the window module, then gives the server two callbacks: one
// shows the window once the router exists, the other ends it while the router still lives. These
// callbacks capture locals of main by reference, so the locals are declared before the server
// object and outlive it.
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

/// The window module's entry points; null where it could not be loaded.
struct WindowModule {
  vek::server::WindowPrepare prepare = nullptr;
  vek::server::WindowShow show = nullptr;
  vek::server::WindowEnd end = nullptr;
  vek::server::WindowFinish finish = nullptr;

  // Succeeds only with all four entry points found. After a failure some pointers may already be
  // set, so the result, not a single pointer, tells whether the module can be used.
  bool load(std::string& error) {
    vek::platform::LibraryError why = vek::platform::LibraryError::None;
    std::string detail;
    // Beside the program, in the build's programs folder as in an installed System folder.
    std::string path = vek::platform::currentProgramPath();
    // Keeps the folder with its slash: in /opt/vek/VEKcom32 the last slash is at index 8, so the
    // first nine characters remain. Without a slash, npos + 1 wraps to 0 and only the file name is
    // left.
    path = path.substr(0, path.rfind('/') + 1) + "libVEKcom32Window.so";
    void* library = vek::platform::loadLibrary(path, why, detail);
    if (!library) {
      error = "the window module libVEKcom32Window.so could not be loaded: " + detail;
      return false;
    }
    prepare =
        reinterpret_cast<vek::server::WindowPrepare>(vek::platform::librarySymbol(library, "VEKcom32WindowPrepare"));
    show = reinterpret_cast<vek::server::WindowShow>(vek::platform::librarySymbol(library, "VEKcom32WindowShow"));
    end = reinterpret_cast<vek::server::WindowEnd>(vek::platform::librarySymbol(library, "VEKcom32WindowEnd"));
    finish = reinterpret_cast<vek::server::WindowFinish>(vek::platform::librarySymbol(library, "VEKcom32WindowFinish"));
    if (!prepare || !show || !end || !finish) {
      error = "the window module libVEKcom32Window.so lacks its entry points";
      return false;
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  vek::server::ServerApp::Options options;
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments take effect in order: --verbose --help prints the usage and returns 0, but an
    // unknown argument ahead of --help returns 2.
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
  // The window is a debug aid: without --window the server loads no Qt and needs no display.
  WindowModule module;
  std::unique_ptr<vek::server::ModemButtons> buttons;
  // Still null when the callbacks are made; started captures the variable by reference and reads
  // it during run(), after it has been set.
  vek::server::ServerApp* running = nullptr;
  if (window) {
    std::string error;
    if (!module.load(error) || !module.prepare(error)) {
      std::fprintf(stderr, "VEKcom32: %s\n", error.c_str());
      return 2;
    }
    options.started = [&] {
      vek::server::WindowActions actions;
      buttons = std::make_unique<vek::server::ModemButtons>(*running->router());
      actions.dial = [&] { return buttons->dial(); };
      actions.hangUp = [&] { return buttons->hangUp(); };
      actions.modemState = [&] { return buttons->state(); };
      actions.modemStatistics = [&] { return buttons->statistics(); };
      actions.modemList = [&] { return buttons->list(); };
      actions.closed = [] { VEKlibQuitMainLoop(); };
      module.show(actions);
    };
    // The window ends before the buttons its actions call are destroyed, and both steps come
    // before run() destroys the router the buttons refer to.
    options.ending = [&] {
      module.end();
      buttons.reset();
    };
  }
  vek::server::ServerApp app(options);
  running = &app;
  const int code = app.run();
  // Also reached when run() returns 1 early, so finish can follow prepare with neither show nor
  // end called between them.
  if (window) module.finish();
  return code;
}

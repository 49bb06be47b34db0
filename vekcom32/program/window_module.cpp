// The server's window module: the application object, the window and Qt's waits and message
// boxes for the library, made and ended as VEKcom32 asks (see window_module.h).
#include "window_module.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/system_info.h"
#include "server_window.h"
#include "vekglib/export.h"
#include "vekglib/qt/qt_companion.h"

namespace {

std::unique_ptr<QApplication> gui;
std::unique_ptr<vek::server::ServerWindow> frame;

}  // namespace

VEK_API bool VEKcom32WindowPrepare(std::string& error) {
  if (!vek::platform::windowsCanBeShown()) {
    error =
        "--window needs a display: DISPLAY or WAYLAND_DISPLAY is not set (QT_QPA_PLATFORM=offscreen shows it "
        "without one)";
    return false;
  }
  static int argc = 1;
  static char name[] = "VEKcom32";
  static char* argv[] = {name, nullptr};
  gui = std::make_unique<QApplication>(argc, argv);
  return true;
}

VEK_API void VEKcom32WindowShow(const vek::server::WindowActions& actions) {
  vek::qt::installWaitBackend();
  vek::qt::installMessageBoxProvider();
  frame = std::make_unique<vek::server::ServerWindow>(actions);
  frame->show();
}

VEK_API void VEKcom32WindowEnd() {
  frame.reset();
  vek::qt::removeMessageBoxProvider();
  vek::qt::removeWaitBackend();
}

VEK_API void VEKcom32WindowFinish() { gui.reset(); }

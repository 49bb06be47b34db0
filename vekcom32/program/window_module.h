// The server's window as a module of its own (libVEKcom32Window.so), which VEKcom32 loads only
// when it is started with --window, so that the headless server loads no Qt. The program finds
// these entry points by name; the module and the program are built together.
#pragma once

#include <functional>
#include <string>

namespace vek::server {

/// What the window's buttons do: the server's routines, handed to the window.
struct WindowActions {
  /// Dial and Hang Up of the modem group "mGroup1"; they answer the modem state text (empty:
  /// the text stays as it is).
  std::function<std::string()> dial;
  std::function<std::string()> hangUp;
  /// The modem state, the statistics text and the modem list, for Refresh Modems (an empty
  /// state or statistics text leaves the shown one).
  std::function<std::string()> modemState;
  std::function<std::string()> modemStatistics;
  std::function<std::string()> modemList;
  /// The window closes (Exit or the close box): the server ends.
  std::function<void()> closed;
};

/// Makes the module's application object for a display. False, with `error` saying why, when
/// there is none (no DISPLAY or WAYLAND_DISPLAY and no QT_QPA_PLATFORM).
using WindowPrepare = bool (*)(std::string& error);
/// Shows the window (once the server runs): Qt's waits and message boxes serve the library.
using WindowShow = void (*)(const WindowActions& actions);
/// Closes the window and takes Qt's waits and boxes back (as the server ends).
using WindowEnd = void (*)();
/// Ends the application object (after the server has ended).
using WindowFinish = void (*)();

}  // namespace vek::server

// The VEKcom32 program: single instance, sign-on as the running server, the router with the
// settings of "VEKcom.ini" and "VEKcomRouting.ini" (read again when either changes), and the
// orderly end on a stop request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "debugpage/debug_page.h"
#include "routing/router.h"
#include "sessions/session_service.h"

namespace vek::server {

/// The settings files, as virtual paths.
inline constexpr char kChannelFile[] = "AllLocalUsers:\\VEKcom.ini";
inline constexpr char kRoutingFile[] = "AllLocalUsers:\\VEKcomRouting.ini";
inline constexpr char kProductSettingsFile[] = "AllLocalUsers:\\Morvane.ini";
/// The window title, which is also the key of the single-instance rule.
inline constexpr char kServerTitle[] = "VEKcom 32-bit deamon";
inline constexpr char kAnotherInstanceText[] = "Another instance of the program is already running.";

class ServerApp {
 public:
  struct Options {
    /// Print what the server does on standard output.
    bool verbose = false;
    /// Called on the main thread once the server runs, and when it is about to end (the
    /// window of --window comes and goes there).
    std::function<void()> started;
    std::function<void()> ending;
  };
  explicit ServerApp(Options options);
  ~ServerApp();
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  /// Runs the server until a stop request: 0 after an orderly end, 1 when another instance runs
  /// or the server cannot start.
  int run();

  /// Reads the settings files and hands them to the router (the main thread's file-change
  /// handling calls it); the channel file is made readable by its owner only first.
  void readSettings();
  /// Reads `Trace` of the product settings file and switches request tracing.
  void readTrace();
  /// A watched file changed.
  void fileChanged(uint32_t watch);
  void say(const std::string& text);
  /// The router while the server runs (between `started` and `ending`), else null.
  CRouter* router() const { return router_.get(); }

 private:
  /// Makes the channel file readable by its owner only and says so when its mode changed.
  void protectSettings();
  Options options_;
  std::mutex sayMutex_;
  std::unique_ptr<CRouter> router_;
  std::unique_ptr<SessionService> sessions_;
  std::unique_ptr<DebugPageServer> debugPage_;
  uint32_t watchClient_ = 0;
  uint32_t channelWatch_ = 0;
  uint32_t routingWatch_ = 0;
  uint32_t productWatch_ = 0;
};

}  // namespace vek::server

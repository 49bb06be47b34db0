// What the server window's modem buttons do: Dial and Hang Up of the modem group "mGroup1" for
// the address 3:1, and Refresh Modems with the first modem's state and statistics.
#pragma once

#include <string>

namespace vek::server {

class CRouter;

/// The group the buttons work on.
inline constexpr char kWindowModemGroup[] = "mGroup1";
/// The texts the window shows while the server has no modem group "mGroup1".
inline constexpr char kNoModemToDial[] = "No modem found to dial...";
inline constexpr char kNoModemToHangUp[] = "No modem found to hang up...";

/// The buttons over a router; any thread. An empty answer leaves the window's text as it is.
class ModemButtons {
 public:
  explicit ModemButtons(CRouter& router) : router_(router) {}

  /// Asks the group for a connection to 3:1 with an empty number and password: empty, or
  /// "No modem found to dial..." without the group.
  std::string dial();
  /// Releases the group's connection to 3:1: the first modem's state name, or "No modem found
  /// to hang up..." without the group.
  std::string hangUp();
  /// The first modem's state name; empty without the group.
  std::string state();
  /// The first modem's counters, "Tries: %i\n Success: %i\n Errors: %i\nCallCount: %i"; empty
  /// without the group.
  std::string statistics();
  /// The modem list of the settings.
  std::string list();

 private:
  CRouter& router_;
};

}  // namespace vek::server

// The logic of the dial-up connection dialog without a window: what the user typed, its
// checks, the idle, calling and connected states, and what the session link's callbacks do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vekglib/export.h"

namespace vek::com {

/// The dialog's caption, and the first line of its refusal.
inline constexpr char kDialUpCaption[] = "Dial-Up Service Connection";
inline constexpr char kCannotConnectText[] = "Can not connect!";

/// The password the form starts with when the command line gives none: the setting
/// VEK_DIALUP_PASSWORD, else "qzw". It is never logged or shown.
VEK_CXX_API std::string defaultDialUpPassword();

/// What the form sends over the session link.
struct DialUpLink {
  std::function<void(uint32_t channel, uint8_t pla, uint8_t ela, const std::string& telNo, const std::string& password,
                     const std::string& station)>
      call;
  std::function<void(uint32_t port, const std::vector<uint16_t>& addresses)> addDynamicRoute;
  std::function<void(uint32_t port, const std::vector<uint16_t>& addresses)> removeDynamicRoute;
  std::function<void(uint8_t pla, uint8_t ela, uint32_t port)> breakCall;
};

class VEK_CXX_API DialUpForm {
 public:
  enum class State { Idle, Calling, Connected };

  explicit DialUpForm(DialUpLink link, std::string station = "Station");

  /// A `Channel` callback: modem groups (public type 2) join the group list, others are ignored.
  void addChannel(uint32_t tag, int32_t publicType, const std::string& name);
  const std::vector<std::string>& groups() const { return groups_; }

  /// The controls (the view copies them in before Connect).
  std::string group, phoneNo, password, pla, firstEla, noOfCtrl;

  /// The command line's keys; answers whether the form is shown full size (ShowAll true or
  /// no phone number).
  bool applyCommandLine(const std::map<std::string, std::string>& keys);

  /// The messages of the checks, each after a line feed and two spaces; empty when all pass.
  std::string validate() const;
  /// Connect: false with `refusal` ("Can not connect!" and the messages) when a check fails;
  /// else the call goes out and the form is calling.
  bool connect(std::string& refusal);
  /// Disconnect: routes removed and the call broken when a port is stored; the form is idle.
  void disconnect();

  void onCreatePortAck(uint32_t port, int32_t success, const std::string& text);
  void onCallStatusChange(uint32_t modem, uint8_t detail, const std::string& text);
  /// The dialog takes no incoming calls: breaks them at once.
  void onNewConnection(uint32_t modem, uint8_t callerPla, uint8_t callerEla);

  State state() const { return state_; }
  /// Whether the inputs and Connect are enabled (Disconnect is the opposite).
  bool inputsEnabled() const { return state_ == State::Idle; }
  const std::string& log() const { return log_; }
  /// The Disconnect button empties the log; a failed call keeps it.
  void clearLog() { log_.clear(); }
  const std::vector<uint16_t>& addresses() const { return addresses_; }
  uint32_t port() const { return port_; }

 private:
  void appendLog(const std::string& text);
  DialUpLink link_;
  std::string station_;
  std::vector<std::string> groups_;
  std::map<std::string, uint32_t> tags_;
  State state_ = State::Idle;
  uint32_t port_ = 0;
  std::string log_;
  std::vector<uint16_t> addresses_;
};

}  // namespace vek::com

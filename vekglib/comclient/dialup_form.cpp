// The dial-up connection dialog's logic: checks, states and the link's callbacks.
#include "comclient/dialup_form.h"

#include <cstdlib>

namespace vek::com {

namespace {

/// A number of the text, or -1 when it is not all decimal digits.
long numberOf(const std::string& text) {
  // At most six digits, so the value always fits a long. Signs and blanks are refused too, which
  // makes -1 unambiguous as the failure value.
  if (text.empty() || text.size() > 6) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  return std::strtol(text.c_str(), nullptr, 10);
}

bool trueWord(std::string text) {
  // Raises ASCII letters only, so the result does not depend on the locale.
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  return text == "1" || text == "TRUE" || text == "YES" || text == "ON" || text == "-1";
}

}  // namespace

std::string defaultDialUpPassword() {
  const char* value = std::getenv("VEK_DIALUP_PASSWORD");
  return value && *value ? std::string(value) : std::string("qzw");
}

DialUpForm::DialUpForm(DialUpLink link, std::string station)
    : link_(std::move(link)), station_(station.empty() ? "Station" : std::move(station)) {
  password = defaultDialUpPassword();
  firstEla = "1";
  noOfCtrl = "1";
}

void DialUpForm::addChannel(uint32_t tag, int32_t publicType, const std::string& name) {
  if (publicType != 2) return;
  // A repeated name keeps its first tag and is not listed twice.
  if (tags_.emplace(name, tag).second) groups_.push_back(name);
  if (group.empty()) group = name;
}

bool DialUpForm::applyCommandLine(const std::map<std::string, std::string>& keys) {
  auto value = [&](const char* key, const std::string& def) {
    auto it = keys.find(key);
    return it == keys.end() ? def : it->second;
  };
  const std::string wanted = value("ModemGroup", "");
  // An unknown or absent group keeps the current choice, so the channels must be added before this
  // call. The other fields fall back to their defaults instead.
  if (tags_.count(wanted)) group = wanted;
  phoneNo = value("PhoneNo", "");
  password = value("Password", defaultDialUpPassword());
  pla = value("PLA", "");
  firstEla = value("ELA", "1");
  noOfCtrl = value("NoOfCtrl", "1");
  return trueWord(value("ShowAll", "")) || phoneNo.empty();
}

std::string DialUpForm::validate() const {
  std::string m;
  if (group.empty() || !tags_.count(group)) m += "\n  Modem Group is required";
  if (phoneNo.empty() || phoneNo == " ") m += "\n  Telephone number is required";
  const long p = numberOf(pla), e = numberOf(firstEla), n = numberOf(noOfCtrl);
  if (pla.empty()) {
    m += "\n  Station Master PLA is required";
  } else if (p < 1 || p > 255) {
    m += "\n  Station Master PLA must be a numeric value between 1 and 255";
  }
  if (firstEla.empty()) {
    m += "\n  Station Master ELA is required";
  } else if (e < 1 || e > 255) {
    m += "\n  Station Master ELA must be a numeric value between 1 and 255";
  }
  if (noOfCtrl.empty()) {
    // With e = 250, n = 5 passes and n = 6 is refused. The sum is tested only when the ELA is a
    // number from 1 up, so a bad ELA does not bring a second message.
    m += "\n  Number of Controllers in Station is required";
  } else if (n < 1 || (e >= 1 && e + n > 255)) {
    m += "\n  Station Master ELA + Number of Controllers in Station can not be greater than 255";
  }
  return m;
}

bool DialUpForm::connect(std::string& refusal) {
  const std::string messages = validate();
  if (!messages.empty()) {
    refusal = std::string(kCannotConnectText) + messages;
    return false;
  }
  log_.clear();
  state_ = State::Calling;
  // validate() has limited both numbers to 1 to 255, so the casts lose nothing.
  const uint8_t p = uint8_t(numberOf(pla)), e = uint8_t(numberOf(firstEla));
  const long n = numberOf(noOfCtrl);
  addresses_.clear();
  // One word per controller, PLA in the low byte and ELA in the high byte: PLA 3, ELA 1 and two
  // controllers give 0x0103 and 0x0203. The list is kept because adding and removing the routes
  // both use it.
  for (long i = 0; i < n; ++i) addresses_.push_back(uint16_t(p | (uint16_t(e + i) << 8)));
  // Called last, so a callback that arrives during the call finds the state and addresses ready.
  if (link_.call) link_.call(tags_[group], p, e, phoneNo, password, station_);
  return true;
}

void DialUpForm::disconnect() {
  if (port_) {
    if (link_.removeDynamicRoute) link_.removeDynamicRoute(port_, addresses_);
    if (link_.breakCall) link_.breakCall(uint8_t(numberOf(pla)), uint8_t(numberOf(firstEla)), port_);
  }
  // Clearing the port makes a second disconnect send nothing and lets later status callbacks be
  // ignored.
  port_ = 0;
  state_ = State::Idle;
}

void DialUpForm::appendLog(const std::string& text) {
  if (!log_.empty()) log_ += "\r\n";
  log_ += text;
}

void DialUpForm::onCreatePortAck(uint32_t port, int32_t success, const std::string& text) {
  // Stored before the status call below, which ignores any port but the stored one. It is kept on
  // failure too, so that disconnect can break the call.
  port_ = port;
  appendLog(text);
  if (success == 1) onCallStatusChange(port, 1, text);
}

void DialUpForm::onCallStatusChange(uint32_t modem, uint8_t detail, const std::string& text) {
  // Drops reports for other modems and those that arrive after a disconnect.
  if (!port_ || modem != port_) return;
  if (detail == 1) {
    state_ = State::Connected;
    // Replaces the progress lines of the call, including the one onCreatePortAck has just added.
    log_ = text;
    if (link_.addDynamicRoute) link_.addDynamicRoute(port_, addresses_);
    return;
  }
  // Any detail other than 1 ends the call; the log keeps the reason because disconnect does not
  // touch it.
  appendLog(text);
  disconnect();
}

void DialUpForm::onNewConnection(uint32_t modem, uint8_t callerPla, uint8_t callerEla) {
  if (link_.breakCall) link_.breakCall(callerPla, callerEla, modem);
}

}  // namespace vek::com

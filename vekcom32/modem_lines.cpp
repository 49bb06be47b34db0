// Dial-up modems and modem groups: answers, properties, sections and the group's hand-out.
#include "modem_lines.h"

#include <cstdlib>
#include <memory>

namespace vek::server {

namespace {

// Turns the text settings of dial-up modems and modem groups into values with defaults, classifies
// what a modem answers, and shares the modems of a group out between station addresses. The group
// keeps a map from address to modem, a use count in each modem and totals of calls, all changed
// under one recursive mutex. Call() reuses or picks a modem and posts the dial, AddReference()
// adds a user, and Break() gives a modem back when its last user leaves. Modems are added before
// Complete(), which replaces limits of 0.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string uppered(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return uppered(a) == uppered(b); }

bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// Reads leading digits and ignores the rest: "45s" gives 45, text without a number gives 0.
long decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool textToBool(const std::string& text) {
  const std::string t = uppered(text);
  // Numbers count only when they begin with a digit, so "2" is true while "0" and "-1" are false.
  // Unknown words are false.
  return t == "YES" || t == "TRUE" || t == "ON" || t == "Y" || (startsWithDigit(t) && decimal(t) != 0);
}

/// A positive number, or `otherwise` with the report.
int32_t positive(const std::string& text, int32_t otherwise, const char* message, const ConfigReport& report) {
  const long n = decimal(text);
  // Zero, negative and non-numeric texts all take the fallback, so callers may divide by the
  // result.
  if (n > 0) return int32_t(n);
  if (report) report(message, 0);
  return otherwise;
}

// PLA is the low byte and ELA the high one: PLA 5, ELA 2 gives 0x0205. The value 0 stands for no
// target.
uint16_t addressWord(uint8_t pla, uint8_t ela) { return uint16_t(pla | (ela << 8)); }

}  // namespace

int32_t parseModemAnswer(std::string_view answer, int32_t& detail) {
  // Two characters or fewer are no answer, so a bare "OK" needs at least its line end to be
  // recognised.
  if (answer.size() <= 2) return 0;
  struct Keyword {
    const char* text;
    int32_t message;
    int32_t detail;  ///< -1: unchanged
  };
  // Table order decides when an answer holds several keywords: "RING" followed by "NO CARRIER"
  // gives kNoCarrier. The search is case-sensitive and finds a keyword anywhere, so an echo in
  // front does no harm.
  static const Keyword keywords[] = {
      {"NO DIALTONE", modem_msg::kNoDialTone, 0}, {"NO ANSWER", modem_msg::kNoAnswer, 5},
      {"NO CARRIER", modem_msg::kNoCarrier, 0},   {"BUSY", modem_msg::kBusy, 6},
      {"CONNECT", modem_msg::kConnect, -1},        {"OK", modem_msg::kOk, -1},
      {"RING", modem_msg::kRing, -1},              {"ERROR", modem_msg::kError, 0},
  };
  for (const Keyword& k : keywords) {
    if (answer.find(k.text) == std::string_view::npos) continue;
    if (k.detail >= 0) detail = k.detail;
    return k.message;
  }
  return 0;
}

// The results 0, 1 and 2 are the Windows stop bit codes for 1, 1.5 and 2 stop bits. The keyword
// may stand inside longer text.
uint8_t modemStopBits(const std::string& keyword, uint8_t portDefault) {
  const std::string k = uppered(keyword);
  if (k.find("ONESTOPBIT") != std::string::npos) return 0;
  if (k.find("ONE5STOPBITS") != std::string::npos) return 1;
  if (k.find("TWOSTOPBITS") != std::string::npos) return 2;
  return portDefault;
}

ModemProperties modemProperties(const SectionKeys* section) {
  ModemProperties p;
  // Without a section the defaults of the structure apply, not the fallback texts below.
  if (!section) return p;
  const SectionKeys& keys = *section;
  p.title = keys("Title", "PropFile Title");
  p.dialPrefix = keys("DialPrefixString", "ATDT");
  p.initString = keys("InitString", "ATE0");
  // Must follow the line above, whose value is the fallback here.
  p.firstInitString = keys("FirstInitString", p.initString.c_str());
  p.answerString = keys("AnswerString", "ATA");
  p.stopBits = keys("StopBits", "TWOSTOPBITS");
  p.useRISignal = textToBool(keys("UseRISignal", "Yes"));
  const std::string parity = uppered(keys("Parity", "ODD"));
  if (parity == "ODD") {
    p.parity = 1;
  } else if (parity == "EVEN") {
    p.parity = 2;
  } else if (parity == "NONE" || parity == "NO" || parity == "OFF") {
    // Any other parity text leaves the structure's default unchanged.
    p.parity = 0;
  }
  // The fallback text serves a missing key; a value without digits becomes 0 without a report.
  p.extraMessageTimeout = int32_t(decimal(keys("ExtraMessageTimeout", "100")));
  p.extraCharacterTimeout = int32_t(decimal(keys("ExtraCharacterTimeout", "10")));
  return p;
}

std::string modemPropertiesPath(const std::string& value) {
  if (value.empty() || sameText(value, "(empty)")) return {};
  std::string name = value;
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("\\/:");
  // Only a dot behind the last separator starts an extension: "fast.ini" becomes "fast", while
  // "v1.2\fast" is left whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return "SLib:\\modems\\" + name + ".VekModemProperties";
}

ModemProperties readModemProperties(const std::string& path) {
  if (path.empty()) return modemProperties(nullptr);
  std::vector<SettingsSection> sections;
  if (!readSettingsFile(path, sections)) return modemProperties(nullptr);
  for (const SettingsSection& s : sections) {
    // The first matching section wins. An empty path, an unreadable file or a missing section all
    // end in the defaults.
    if (sameText(s.name, "VEK Modem Properties")) return modemProperties(&s.keys);
  }
  return modemProperties(nullptr);
}

bool modemConfig(const SectionKeys& keys, const ConfigReport& report, ModemConfig& out) {
  ModemConfig m;
  m.name = keys("Name", "");
  m.portText = uppered(serialPortPath(keys("Port", "(None)")));
  m.bitRate = positive(keys("BitRate", "9600"), 9600, kIllegalBitRateText, report);
  const std::string message = keys("MessageTimeOut", "400");
  const std::string character = keys("CharTimeOut", "20");
  // Twelve bit times in milliseconds, plus one. At 9600 bit/s c is 2.25, so the default texts give
  // 2 * 2.25 + 400 + 5 = 409 for the message and 20 + 2.25 = 22 for the character, both cut to
  // whole numbers. Texts without a leading digit count as 100 and 0.
  const double c = 1000.0 / m.bitRate * 12.0 + 1.0;
  m.messageTimeout = int32_t(2 * c + (startsWithDigit(message) ? double(decimal(message)) : 100.0) + 5.0);
  m.characterTimeout = int32_t((startsWithDigit(character) ? double(decimal(character)) : 0.0) + c);
  m.dialUpTimeout = positive(keys("DialUpTimeout", "45"), 45, kIllegalDialUpTimeoutText, report);
  m.propertiesFile = modemPropertiesPath(keys("PropertiesFile", "(empty)"));
  m.group = keys("DialUpGroup", "");
  if (m.group.empty()) {
    if (report) report(kNoModemGroupText, 0);
    // `out` is written only on success, so a modem without a group leaves the caller's value as it
    // was.
    return false;
  }
  out = std::move(m);
  return true;
}

std::string defaultGroupPassword() {
  const char* value = std::getenv("VEK_DIALUP_PASSWORD");
  // A variable set to empty text counts as not set.
  return value && *value ? std::string(value) : std::string("qzw");
}

ModemGroupConfig modemGroupConfig(const SectionKeys& keys, const ConfigReport& report,
                                  const std::string& defaultPassword) {
  ModemGroupConfig g;
  g.name = keys("Name", "");
  g.password = keys("Password", defaultPassword.c_str());
  g.dialUpRetries = positive(keys("DialUpRetries", "3"), 3, kIllegalDialUpRetriesText, report);
  // A missing limit becomes 0, which Complete() later replaces.
  g.maxNoOfIn = int32_t(decimal(keys("MaxNoOfIn", "")));
  g.maxNoOfOut = int32_t(decimal(keys("MaxNoOfOut", "")));
  const std::string sync = keys("MaxNoOfSync", "");
  // A missing sync limit follows the outgoing one; if that is 0 too, Complete() settles both.
  g.maxNoOfSync = sync.empty() ? g.maxNoOfOut : int32_t(decimal(sync));
  g.breakDelay = positive(keys("BreakDelay", "6"), 6, kIllegalBreakDelayText, report);
  return g;
}

const char* modemStateName(ModemState state) {
  switch (state) {
    case ModemState::Pending: return "Pending";
    case ModemState::Incomming: return "Incomming";
    case ModemState::Established: return "Established";
    case ModemState::Waiting: return "Waiting";
    case ModemState::Error: return "Error";
    // Idle and values outside the enumeration share the return below.
    case ModemState::Idle: break;
  }
  return "Idle";
}

CModemGroupChannel::CModemGroupChannel(ModemGroupConfig config, RouteNumber routeNumber, Debug debug)
    : config_(std::move(config)), routeNumber_(std::move(routeNumber)), debug_(std::move(debug)) {}

void CModemGroupChannel::debug(const std::string& text) const {
  if (debug_) debug_(text);
}

void CModemGroupChannel::AddModem(GroupModem* modem) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // The bare pointer is kept, so the modem must stay alive as long as the group can hand it out.
  modems_.push_back(modem);
}

void CModemGroupChannel::Complete() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const int32_t n = int32_t(modems_.size());
  // Call this after the last AddModem(). With 4 modems, limits of 0 become 4; with none they stay
  // 0 and Call() refuses at the outgoing limit. The sync limit comes last because it takes over
  // the outgoing one.
  if (config_.maxNoOfIn == 0) config_.maxNoOfIn = n;
  if (config_.maxNoOfOut == 0) config_.maxNoOfOut = n;
  if (config_.maxNoOfSync == 0) config_.maxNoOfSync = config_.maxNoOfOut;
}

GroupModem* CModemGroupChannel::modemFor(uint16_t address) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = stn2mod_.find(address);
  return it == stn2mod_.end() ? nullptr : it->second;
}

void CModemGroupChannel::SetTarget(GroupModem& modem, uint8_t pla, uint8_t ela, const std::string& telNo,
                                   const std::string& password) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  setTargetLocked(modem, pla, ela, telNo, password);
}

// Callers hold mutex_. PLA 0 with ELA 0 clears the target only; number and password keep their old
// values until the next target is set.
void CModemGroupChannel::setTargetLocked(GroupModem& modem, uint8_t pla, uint8_t ela, const std::string& telNo,
                                         const std::string& password) {
  modem.pla = pla;
  modem.ela = ela;
  if (pla == 0 && ela == 0) {
    modem.target = 0;
    return;
  }
  modem.target = addressWord(pla, ela);
  // A number given by the caller wins over the one from the route.
  modem.telNo = telNo.empty() && routeNumber_ ? routeNumber_(pla, ela) : telNo;
  modem.password = password.empty() ? config_.password : password;
}

GroupModem* CModemGroupChannel::Call(uint8_t pla, uint8_t ela, const std::string& telNo,
                                     const std::string& password, int32_t& message, int32_t& result) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const uint16_t address = addressWord(pla, ela);
  // A mapped modem is shared only while its target still matches; otherwise the call goes on to
  // pick a modem. Sharing raises the use count, not the number of outgoing calls.
  if (auto it = stn2mod_.find(address); it != stn2mod_.end() && it->second->target == address) {
    it->second->count += 1;
    message = modem_msg::kConnected;
    result = kAlreadyConnected;
    return it->second;
  }
  if (noOfOut_ >= config_.maxNoOfOut) {
    message = modem_msg::kAllOutInUse;
    result = kFailed;
    return nullptr;
  }
  if (modems_.empty()) {
    message = modem_msg::kNoFreeModem;
    result = kFailed;
    return nullptr;
  }
  const size_t n = modems_.size();
  const size_t start = next_ % n;
  GroupModem* found = nullptr;
  // Round robin from next_: with 3 modems and next_ 2 the order is 2, 0, 1. next_ ends up behind
  // the last modem tried, which spreads calls over the group.
  for (size_t k = 0; k < n && !found; ++k) {
    GroupModem* m = modems_[(start + k) % n];
    next_ = (start + k + 1) % n;
    if (m->isFree()) found = m;
  }
  const char* how = "2";
  if (!found) {
    for (GroupModem* m : modems_) {
      // Second choice: a modem that isFree() turned down, provided it has no target and no call is
      // coming in.
      if (m->target == 0 && m->state != ModemState::Incomming) {
        found = m;
        how = "3";
        break;
      }
    }
  }
  if (!found) {
    message = modem_msg::kNoFreeModem;
    result = kFailed;
    return nullptr;
  }
  debug("\nCModemGroupChannel::Call>[" + found->name + "]" + how + " modem->Count was " +
        std::to_string(found->count) + ", should've been 0 set to 1");
  setTargetLocked(*found, pla, ela, telNo, password);
  found->incoming = false;
  // Mapped under the same lock that chose the modem, so a second Call() for this address shares it
  // and does not dial again.
  stn2mod_[address] = found;
  noOfOut_ += 1;
  found->queueCount.fetch_add(1);
  found->postDial();
  found->count = 1;
  message = modem_msg::kDialling;
  result = kDialling;
  return found;
}

void CModemGroupChannel::Break(uint8_t pla, uint8_t ela) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  breakLocked(addressWord(pla, ela));
}

void CModemGroupChannel::breakLocked(uint16_t address) {
  auto it = stn2mod_.find(address);
  if (it == stn2mod_.end()) {
    debug("\nCModemGroupChannel::Break>Not found in stn2mod");
    return;
  }
  GroupModem* m = it->second;
  debug("\nCModemGroupChannel::Break>[" + m->name + "]1 modem->Count= " + std::to_string(m->count));
  m->count -= 1;
  // Other users remain, so the connection and its mapping stay.
  if (m->count > 0) return;
  debug("\nCModemGroupChannel::Break>[" + m->name + "]2 modem->Count= " + std::to_string(m->count));
  // The direction stored in the modem selects which total is given back; the test below keeps that
  // total from going under 0.
  int32_t& counter = m->incoming ? noOfIncomming_ : noOfOut_;
  if (counter > 0) {
    counter -= 1;
  } else {
    debug("\nCModemGroupChannel::Break>[" + m->name + "] Were about to decrement " +
          (m->incoming ? "NoOfIncomming" : "NoOfOut") + " below 0!!!");
  }
  // The target is cleared before the break is posted, which is why postBreak() gets the address as
  // an argument.
  setTargetLocked(*m, 0, 0, {}, {});
  stn2mod_.erase(it);
  m->queueCount.fetch_add(1);
  m->postBreak(address);
}

bool CModemGroupChannel::AddReference(GroupModem* modem, uint16_t address) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // The modem must already have this address as its target; otherwise nothing changes.
  if (modem->target != address) return false;
  modem->count += 1;
  if (auto it = stn2mod_.find(address); it != stn2mod_.end() && it->second != modem) {
    GroupModem* other = it->second;
    // Two modems serve one address: the users of the mapped one move to this one. If it had 2
    // users and this one none, this one ends with 3. Setting the other to 1 makes the next line
    // release it completely.
    modem->count += other->count;
    other->count = 1;
    breakLocked(address);
  }
  // Must come after breakLocked(), which erases the entry for this address.
  stn2mod_[address] = modem;
  return true;
}

std::string CModemGroupChannel::descriptionText() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return " /DialUpRetries=" + std::to_string(config_.dialUpRetries) + " /MaxNoOfIn=" +
         std::to_string(config_.maxNoOfIn) + " /MaxNoOfOut=" + std::to_string(config_.maxNoOfOut) +
         " /MaxNoOfSync=" + std::to_string(config_.maxNoOfSync) + " /BreakDelay=" +
         std::to_string(config_.breakDelay);
}

}  // namespace vek::server

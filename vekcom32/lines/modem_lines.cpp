// Dial-up modems and modem groups: answers, properties, sections and the group's hand-out.
#include "lines/modem_lines.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "vekglib/value_messages.h"

namespace vek::server {

namespace {

// Runs dial-up modems as serial lines and shares them out in groups. A group maps station
// addresses to modems under its recursive lock and only queues dial and break items; the modem's
// line thread takes them and does the slow dialling, log-on and hang-up. A second thread per modem
// posts look and tick items, through which incoming calls, lost carriers and time-outs are
// noticed. State, target and use count of a modem are shared between these threads under the
// group's lock, which is let go before slow work on the port. The reading of settings and modem
// answers comes first.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string uppered(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return uppered(a) == uppered(b); }

bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

long decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Text that begins with a digit is true when its number is not 0: "1" and "2x" are true, "0" is
// false. A sign is no digit, so "-1" is false, as are empty and unknown words.
bool textToBool(const std::string& text) {
  const std::string t = uppered(text);
  return t == "YES" || t == "TRUE" || t == "ON" || t == "Y" || (startsWithDigit(t) && decimal(t) != 0);
}

/// A positive number up to `highest`, or `otherwise` with the report; beyond `highest` the
/// range is reported and `highest` taken.
int32_t positive(const std::string& text, int32_t otherwise, const char* message, const ConfigReport& report,
                 const std::string& file, const char* key, int32_t highest) {
  const long long n = settingsDecimal(text);
  if (n > 0) return settingsClamped(file, key, text, n, 1, highest, report);
  if (report) report(message, 0);
  return otherwise;
}

// The first part of the address sits in the low byte: 3:1 gives 3 | 256 = 259, and onBreak() takes
// the word apart in the same order. 0:0 gives 0, the value a modem's target has while it serves no
// station.
uint16_t addressWord(uint8_t pla, uint8_t ela) { return uint16_t(pla | (ela << 8)); }

}  // namespace

// Finds a keyword anywhere in the text, so an echoed command in front does not matter. The first
// match in table order wins, not the first in the text: "CONNECT" followed by "NO CARRIER" is
// reported as no carrier. Answers of up to two characters give 0, so a bare "OK" is not recognised
// but "OK\r\n" is. `detail` keeps its old value for CONNECT, OK, RING and no match, so the caller
// must set it beforehand.
int32_t parseModemAnswer(std::string_view answer, int32_t& detail) {
  if (answer.size() <= 2) return 0;
  struct Keyword {
    const char* text;
    int32_t message;
    int32_t detail;  ///< -1: unchanged
  };
  static const Keyword keywords[] = {
      {"NO DIALTONE", modem_msg::kNoDialTone, 0},
      {"NO ANSWER", modem_msg::kNoAnswer, 5},
      {"NO CARRIER", modem_msg::kNoCarrier, 0},
      {"BUSY", modem_msg::kBusy, 6},
      {"CONNECT", modem_msg::kConnect, -1},
      {"OK", modem_msg::kOk, -1},
      {"RING", modem_msg::kRing, -1},
      {"ERROR", modem_msg::kError, 0},
  };
  for (const Keyword& k : keywords) {
    if (answer.find(k.text) == std::string_view::npos) continue;
    if (k.detail >= 0) detail = k.detail;
    return k.message;
  }
  return 0;
}

// The closing line feed is required because a keyword can arrive before the rest of its line, such
// as the speed after CONNECT. An echoed command that ends in a line feed but holds no keyword is
// not complete either, so readAnswer() reads on.
bool modemAnswerComplete(std::string_view answer) {
  int32_t detail = 0;
  return answer.size() > 2 && answer.back() == '\n' && parseModemAnswer(answer, detail) != 0;
}

// Matches part of the text in any letter case and answers in the numbering of
// LineSettings::stopBits: "TWOSTOPBITS" gives 2. An unknown keyword gives `portDefault`.
uint8_t modemStopBits(const std::string& keyword, uint8_t portDefault) {
  const std::string k = uppered(keyword);
  if (k.find("ONESTOPBIT") != std::string::npos) return 0;
  if (k.find("ONE5STOPBITS") != std::string::npos) return 1;
  if (k.find("TWOSTOPBITS") != std::string::npos) return 2;
  return portDefault;
}

// There are two sets of defaults: a null section leaves the initial values of the structure, while
// a section that lacks a key takes the default written in that key's call.
ModemProperties modemProperties(const SectionKeys* section, const ConfigReport& report, const std::string& file) {
  ModemProperties p;
  if (!section) return p;
  const SectionKeys& keys = *section;
  p.title = keys("Title", "PropFile Title");
  p.dialPrefix = keys("DialPrefixString", "ATDT");
  p.initString = keys("InitString", "ATE0");
  // InitString must be read before this, since its value is the default here: with only InitString
  // in the file, the first initialisation sends the same command as later ones.
  p.firstInitString = keys("FirstInitString", p.initString.c_str());
  p.answerString = keys("AnswerString", "ATA");
  p.stopBits = keys("StopBits", "TWOSTOPBITS");
  p.useRISignal = textToBool(keys("UseRISignal", "Yes"));
  // Any other word leaves the parity at the structure's initial value, without a report.
  const std::string parity = uppered(keys("Parity", "ODD"));
  if (parity == "ODD") {
    p.parity = 1;
  } else if (parity == "EVEN") {
    p.parity = 2;
  } else if (parity == "NONE" || parity == "NO" || parity == "OFF") {
    p.parity = 0;
  }
  const std::string where = file.empty() ? std::string("the modem properties") : file;
  const auto extra = [&](const char* key, const char* def, int32_t highest) {
    const std::string text = keys(key, def);
    return settingsClamped(where, key, text, settingsDecimal(text), 0, highest, report);
  };
  p.extraMessageTimeout = extra("ExtraMessageTimeout", "100", kLongestLineWaitMs);
  p.extraCharacterTimeout = extra("ExtraCharacterTimeout", "10", kLongestCharacterTimeoutMs);
  return p;
}

// Cuts the last extension only if its dot comes after the last separator: "modem.ini" becomes
// "modem", while "a.b\modem" stays whole. An empty value or "(empty)" gives an empty path, which
// readModemProperties() takes to mean that there is no file.
std::string modemPropertiesPath(const std::string& value) {
  if (value.empty() || sameText(value, "(empty)")) return {};
  std::string name = value;
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("\\/:");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return "SLib:\\modems\\" + name + ".VekModemProperties";
}

// An empty path gives the default of each key. A file that cannot be read, or one without the
// wanted section, gives the structure's initial values instead. If the section occurs twice, the
// first one is used.
ModemProperties readModemProperties(const std::string& path, const ConfigReport& report) {
  if (path.empty()) {
    // A modem without a properties file speaks the common AT commands.
    const SectionKeys none = [](const char*, const char* def) { return std::string(def); };
    return modemProperties(&none);
  }
  std::vector<SettingsSection> sections;
  if (!readSettingsFile(path, sections)) return modemProperties(nullptr);
  for (const SettingsSection& s : sections) {
    if (sameText(s.name, "VEK Modem Properties")) return modemProperties(&s.keys, report, path);
  }
  return modemProperties(nullptr);
}

// Everything is gathered in a local structure and moved to `out` at the very end, so a modem
// without a group answers false and leaves `out` as it was.
bool modemConfig(const SectionKeys& keys, const ConfigReport& report, ModemConfig& out, const std::string& file) {
  ModemConfig m;
  m.name = keys("Name", "");
  m.portText = uppered(serialPortPath(keys("Port", "(None)")));
  m.bitRate = settingsBitRate(file, keys("BitRate", "9600"), report);
  // Text that does not begin with a digit, "-5" for instance, gives `otherwise` without a report;
  // other text goes through the range check. The result is a double so that the fractions of the
  // character time below are added before the cut to whole milliseconds.
  const auto time = [&](const char* key, const char* def, double otherwise, int32_t highest) {
    const std::string text = keys(key, def);
    if (!startsWithDigit(text)) return otherwise;
    return double(settingsClamped(file, key, text, settingsDecimal(text), 0, highest, report));
  };
  // Milliseconds for 12 bit times plus one: at 9600 bps, 1000 / 9600 * 12 + 1 = 2.25. The bit rate
  // is the divisor and must not be 0 here.
  const double c = 1000.0 / m.bitRate * 12.0 + 1.0;
  // With the default settings at 9600 bps this is 4.5 + 400 + 5 = 409.5, cut to 409 ms, and the
  // character time-out is 20 + 2.25, cut to 22 ms. The constructor of CModem adds the extra times
  // of the properties file to both.
  m.messageTimeout = int32_t(2 * c + time("MessageTimeOut", "400", 100.0, kLongestLineWaitMs) + 5.0);
  m.characterTimeout = int32_t(time("CharTimeOut", "20", 0.0, kLongestCharacterTimeoutMs) + c);
  m.dialUpTimeout = positive(keys("DialUpTimeout", "45"), 45, kIllegalDialUpTimeoutText, report, file, "DialUpTimeout",
                             kLongestDialUpSeconds);
  m.propertiesFile = modemPropertiesPath(keys("PropertiesFile", "(empty)"));
  m.group = keys("DialUpGroup", "");
  if (m.group.empty()) {
    if (report) report(kNoModemGroupText, 0);
    return false;
  }
  out = std::move(m);
  return true;
}

// A variable that is set but empty counts as not set. The value is copied into a string at once,
// because the environment's own text can change later.
std::string defaultGroupPassword() {
  const char* value = std::getenv("VEK_DIALUP_PASSWORD");
  return value && *value ? std::string(value) : std::string("qzw");
}

// A limit of 0 stands for "as many as the group has modems". That number is not known yet, so the
// zeros stay until Complete() replaces them.
ModemGroupConfig modemGroupConfig(const SectionKeys& keys, const ConfigReport& report,
                                  const std::string& defaultPassword, const std::string& file) {
  ModemGroupConfig g;
  g.name = keys("Name", "");
  g.password = keys("Password", defaultPassword.c_str());
  g.dialUpRetries = positive(keys("DialUpRetries", "3"), 3, kIllegalDialUpRetriesText, report, file, "DialUpRetries",
                             kMostDialUpRetries);
  const auto count = [&](const char* key, const std::string& text) {
    return settingsClamped(file, key, text, settingsDecimal(text), 0, kMostGroupModems, report);
  };
  g.maxNoOfIn = count("MaxNoOfIn", keys("MaxNoOfIn", ""));
  g.maxNoOfOut = count("MaxNoOfOut", keys("MaxNoOfOut", ""));
  const std::string sync = keys("MaxNoOfSync", "");
  // Without a value of its own this follows the outgoing limit as already brought into range, so
  // MaxNoOfOut has to be read first.
  g.maxNoOfSync = sync.empty() ? g.maxNoOfOut : count("MaxNoOfSync", sync);
  g.breakDelay =
      positive(keys("BreakDelay", "6"), 6, kIllegalBreakDelayText, report, file, "BreakDelay", kLongestDialUpSeconds);
  return g;
}

// Idle leaves the switch and shares the last return, so a value outside the enumeration also reads
// "Idle".
const char* modemStateName(ModemState state) {
  switch (state) {
    case ModemState::Pending: return "Pending";
    case ModemState::Incomming: return "Incomming";
    case ModemState::Established: return "Established";
    case ModemState::Waiting: return "Waiting";
    case ModemState::Error: return "Error";
    case ModemState::Idle: break;
  }
  return "Idle";
}

CModemGroupChannel::CModemGroupChannel(ModemGroupConfig config, RouteNumber routeNumber, Debug debug)
    : config_(std::move(config)), routeNumber_(std::move(routeNumber)), debug_(std::move(debug)) {}

// Call() and Break() write here while they hold the group's lock, so the receiver must not wait
// for another thread that needs the group.
void CModemGroupChannel::debug(const std::string& text) const {
  if (debug_) debug_(text);
}

// The group keeps a bare pointer and does not own the modem, which must live as long as the group
// can hand it out. The order of entry is the order in which Call() goes round.
void CModemGroupChannel::AddModem(GroupModem* modem) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  modems_.push_back(modem);
}

// To be called after the modems are entered: with three modems and no limits set, each limit
// becomes 3. Before that an unset outgoing limit is 0 and Call() refuses everything, since 0 >= 0.
// The synchronous limit comes last because it copies the settled outgoing one.
void CModemGroupChannel::Complete() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const int32_t n = int32_t(modems_.size());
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

// The caller holds the lock. 0:0 clears only the target word and the address, while number and
// password keep their old text. An empty number is looked up by the route and an empty password is
// taken from the group. The use count, the address map and the counters of calls are left to the
// caller.
void CModemGroupChannel::setTargetLocked(GroupModem& modem, uint8_t pla, uint8_t ela, const std::string& telNo,
                                         const std::string& password) {
  modem.pla = pla;
  modem.ela = ela;
  if (pla == 0 && ela == 0) {
    modem.target = 0;
    return;
  }
  modem.target = addressWord(pla, ela);
  modem.telNo = telNo.empty() && routeNumber_ ? routeNumber_(pla, ela) : telNo;
  modem.password = password.empty() ? config_.password : password;
}

// Joins the connection that the address already has, or claims a modem and queues a dial for it.
// It does not wait for the telephone: kDialling means that the outcome comes later as an event.
// Joining is tried before the limit is checked, because it takes no further modem.
GroupModem* CModemGroupChannel::Call(uint8_t pla, uint8_t ela, const std::string& telNo, const std::string& password,
                                     int32_t& message, int32_t& result) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const uint16_t address = addressWord(pla, ela);
  // cleanup() clears a modem's target but leaves the map alone, so an entry counts only while its
  // modem still has this very target. A stale entry is overwritten further down.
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
  // Goes round the modems so that the load is spread. With 3 modems and `next_` at 2 the order is
  // 2, 0, 1; if modem 0 is taken, `next_` becomes 1 and the next call starts there.
  const size_t start = next_ % n;
  GroupModem* found = nullptr;
  for (size_t k = 0; k < n && !found; ++k) {
    GroupModem* m = modems_[(start + k) % n];
    next_ = (start + k + 1) % n;
    if (m->isFree()) found = m;
  }
  const char* how = "2";
  // Second choice: a modem that isFree() turned down but that has no target and no incoming call,
  // such as one still hanging up. The dial item waits in its list until the work in hand is over.
  if (!found) {
    for (GroupModem* m : modems_) {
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
  debug("\nCModemGroupChannel::Call>[" + found->name + "]" + how + " modem->Count was " + std::to_string(found->count) +
        ", should've been 0 set to 1");
  setTargetLocked(*found, pla, ela, telNo, password);
  found->incoming = false;
  stn2mod_[address] = found;
  noOfOut_ += 1;
  // Raised before the item is posted, so that the line's thread cannot count it down first, and so
  // that heartBeat() gives way to the waiting dial.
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

// The caller holds the lock. Takes one user off the address: with a count of 3 it becomes 2 and
// nothing more happens. When no user is left, the modem's place in its direction is given back,
// target and map entry are cleared, and the hang-up is queued. An address without an entry is only
// noted in the debug text.
void CModemGroupChannel::breakLocked(uint16_t address) {
  auto it = stn2mod_.find(address);
  if (it == stn2mod_.end()) {
    debug("\nCModemGroupChannel::Break>Not found in stn2mod");
    return;
  }
  GroupModem* m = it->second;
  debug("\nCModemGroupChannel::Break>[" + m->name + "]1 modem->Count= " + std::to_string(m->count));
  m->count -= 1;
  if (m->count > 0) return;
  debug("\nCModemGroupChannel::Break>[" + m->name + "]2 modem->Count= " + std::to_string(m->count));
  int32_t& counter = m->incoming ? noOfIncomming_ : noOfOut_;
  if (counter > 0) {
    counter -= 1;
  } else {
    debug("\nCModemGroupChannel::Break>[" + m->name + "] Were about to decrement " +
          (m->incoming ? "NoOfIncomming" : "NoOfOut") + " below 0!!!");
  }
  setTargetLocked(*m, 0, 0, {}, {});
  stn2mod_.erase(it);
  m->queueCount.fetch_add(1);
  // The address travels with the item, because the target is already cleared when onBreak() runs.
  m->postBreak(address);
}

// Adds a user to a modem that is connected to the address, and makes it the modem the address maps
// to. Answers false when its target has changed in the meantime. Users of another modem under the
// same address move over: counts of 1 and 2 give 1 + 1 + 2 = 4.
bool CModemGroupChannel::AddReference(GroupModem* modem, uint16_t address) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (modem->target != address) return false;
  modem->count += 1;
  if (auto it = stn2mod_.find(address); it != stn2mod_.end() && it->second != modem) {
    GroupModem* other = it->second;
    modem->count += other->count;
    // Its users are counted on the new modem now. The one left is what breakLocked() takes away,
    // so that call hangs the other modem up. It also erases the map entry, so the new entry must
    // be set afterwards.
    other->count = 1;
    breakLocked(address);
  }
  stn2mod_[address] = modem;
  return true;
}

void CModemGroupChannel::setScanClientActive(ScanClientActive active) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  scanClientActive_ = std::move(active);
}

// The function is copied so that replacing it meanwhile does not disturb the call. heartBeat()
// comes here with the group's lock held, so the function must not wait for a thread that needs the
// group. Without a function the answer is false, and incoming calls are hung up.
bool CModemGroupChannel::scanClientActive() const {
  ScanClientActive active;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    active = scanClientActive_;
  }
  return active && active();
}

std::string CModemGroupChannel::descriptionText() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return " /DialUpRetries=" + std::to_string(config_.dialUpRetries) +
         " /MaxNoOfIn=" + std::to_string(config_.maxNoOfIn) + " /MaxNoOfOut=" + std::to_string(config_.maxNoOfOut) +
         " /MaxNoOfSync=" + std::to_string(config_.maxNoOfSync) + " /BreakDelay=" + std::to_string(config_.breakDelay);
}

}  // namespace vek::server

// ---- the modem line

namespace vek::server {

namespace {

// The steady clock is not moved by changes of the system time, so time-outs keep their length.
// Only differences between two values mean anything.
uint64_t steadyMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool isFailureAnswer(int32_t n) {
  return n == modem_msg::kNoDialTone || n == modem_msg::kBusy || n == modem_msg::kNoCarrier || n == modem_msg::kError ||
         n == modem_msg::kNoAnswer;
}

}  // namespace

// The factor for the modem's pauses: 0.01 turns a pause of 1100 ms into 11 ms. Text that is no
// number, and values up to 0 or above 1000, give 1.
double modemTimeScale() {
  const char* text = std::getenv("VEK_MODEM_TIME_SCALE");
  if (!text) return 1.0;
  const double v = std::strtod(text, nullptr);
  return v > 0 && v <= 1000 ? v : 1.0;
}

// A port that cannot be opened gives null and an error code, and the group never hears of the
// modem. The group must outlive the modem, which keeps a reference to it and uses its lock for its
// own state.
std::shared_ptr<CModem> CModem::open(const ModemConfig& config, const ModemProperties& properties,
                                     CModemGroupChannel& group, const std::string& devicePath,
                                     LineCompletion completion, ModemEvents events, uint16_t& error) {
  platform::SerialPort port;
  if (const std::error_code ec = platform::SerialPort::open(devicePath, port)) {
    error = platform::isMissingDevice(ec) ? kComErrMissingPort : kComErrOpenFailed;
    return nullptr;
  }
  error = 0;
  std::shared_ptr<CModem> modem(
      new CModem(std::move(port), config, properties, group, devicePath, std::move(completion), std::move(events)));
  group.AddModem(modem.get());
  return modem;
}

CModem::CModem(platform::SerialPort port, const ModemConfig& config, const ModemProperties& properties,
               CModemGroupChannel& group, const std::string& devicePath, LineCompletion completion, ModemEvents events)
    : CFixedLine(std::move(port), devicePath, config.portText, std::move(completion)),
      group_(group),
      events_(std::move(events)),
      config_(config),
      properties_(properties),
      scale_(modemTimeScale()) {
  name = config.name;
  LineSettings s;
  s.parity = 1;
  s.bitRate = config.bitRate;
  s.handshake = 6;
  s.frameMode = 1;
  s.stopBits = modemStopBits(properties.stopBits, 0);
  s.modemFlag = 1;
  // With the default settings at 9600 bps and the default extra times this gives 409 + 100 = 509
  // ms, and 22 + 10 = 32 ms between characters.
  s.messageTimeout = config.messageTimeout + properties.extraMessageTimeout;
  s.characterTimeout = config.characterTimeout + properties.extraCharacterTimeout;
  s.ctsTimeout = 0;
  applySettings(s);
  applyTimeouts();
  port_.setDtr(true);
  // The first item of the line initialises the modem.
  GLibComReq heartbeat{};
  heartbeat.code = kItemHeartBeat;
  // The item waits in the list until start() sets the line's thread going.
  post(heartbeat);
  // Started last, so that the clock's thread finds the members and port settings complete.
  clock_ = std::thread([this] { clockLoop(); });
}

// The clock's thread must end first, because it posts into the line's list. stop() is called here
// and not left to the base class, since the line's thread still calls handle() and uses members of
// this class until it is joined.
CModem::~CModem() {
  {
    std::lock_guard lock(clockMutex_);
    clockStop_ = true;
  }
  clockWake_.notify_all();
  clock_.join();
  stop();
}

void CModem::clockLoop() {
  // A look at the port every quarter second (at the modem's time scale, at least every 20 ms).
  const auto look = std::chrono::microseconds(std::max<int64_t>(20000, int64_t(250000 * scale_)));
  const uint64_t period = std::max<uint64_t>(1, uint64_t(10000 * scale_));
  std::unique_lock lock(clockMutex_);
  while (!clockWake_.wait_for(lock, look, [this] { return clockStop_; })) {
    // At most one look waits in the list. Otherwise a dial that holds the line's thread for 45
    // seconds would leave some 180 of them behind it; handle() clears the flag when it takes the
    // look.
    if (!lookPending_.exchange(true)) {
      GLibComReq item{};
      item.code = kItemHeartBeat;
      item.wParam = uint32_t(-1);
      post(item);
    }
    uint64_t due = timerDue_.load();
    // A due time of 0 means that the timer is off. The exchange succeeds only if the value is
    // unchanged, so a stopTimer() or startTimer() that comes in between wins and no tick is posted
    // for the old time.
    if (due != 0 && steadyMs() >= due && timerDue_.compare_exchange_strong(due, due + period)) {
      GLibComReq item{};
      item.code = kItemTick;
      post(item);
    }
  }
}

// At scale 1 the first tick comes about 2 seconds after the start and the next ones 10 seconds
// apart: started at 0, they are due at 2000, 12000 and 22000 ms. Starting again replaces the due
// time.
void CModem::startTimer() { timerDue_ = steadyMs() + std::max<uint64_t>(1, uint64_t(2000 * scale_)); }

void CModem::stopTimer() { timerDue_ = 0; }

// Counts in microseconds so that short pauses survive a small scale: 20 ms at 0.01 are 200
// microseconds, not 0.
void CModem::wait(int ms) const {
  std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms * 1000.0 * scale_)));
}

// Call() comes here with the group's lock held, so this may only queue. The item carries no
// number; dial() reads it from the modem when its turn comes.
void CModem::postDial() {
  GLibComReq item{};
  item.code = kItemDial;
  post(item);
}

void CModem::postBreak(uint16_t address) {
  GLibComReq item{};
  item.code = kItemBreak;
  item.wParam = address;
  post(item);
}

ModemState CModem::currentState() {
  std::lock_guard<std::recursive_mutex> hold(group_.lock());
  return state;
}

// The port is open between calls too, but it is shown only while a station is connected.
std::string CModem::portText() const {
  std::lock_guard<std::recursive_mutex> hold(group_.lock());
  return state == ModemState::Established ? CFixedLine::portText() : std::string();
}

void CModem::setState(ModemState next) {
  std::lock_guard<std::recursive_mutex> hold(group_.lock());
  previous_ = state;
  state = next;
}

// The address is copied under the lock and the receiver called after this method has let it go. It
// runs on the line's thread, so a slow receiver holds up the modem's other items.
void CModem::event(int32_t kind, int32_t detail, int32_t message) {
  if (!events_) return;
  ModemEvent e;
  e.kind = kind;
  e.modem = this;
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    e.pla = pla;
    e.ela = ela;
  }
  e.detail = detail;
  e.message = message;
  events_(e);
}

void CModem::sendCommand(const std::string& text) {
  // Drops what came in earlier, so that the text read next belongs to this command.
  port_.purge(platform::serial_purge::RxClear);
  size_t written = 0;
  port_.write(text.data(), text.size(), written);
}

// Collects bytes until a full answer is there, a read fails or the time is over, and returns what
// has come so far, which may be empty or cut short. It reads at least once, however short the
// time.
std::string CModem::readAnswer(int ms) {
  std::string answer;
  const uint64_t end = steadyMs() + uint64_t(ms * scale_) + 1;
  do {
    char buffer[80];
    size_t got = 0;
    if (port_.read(buffer, sizeof buffer, got)) break;
    answer.append(buffer, got);
    // A read without data may return at once; the pause keeps the loop from taking a whole
    // processor.
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (modemAnswerComplete(answer)) break;
  } while (steadyMs() < end);
  return answer;
}

bool CModem::carrier() {
  uint32_t status = 0;
  port_.modemStatus(status);
  return (status & platform::modem_status::Rlsd) != 0;
}

// The first time, DTR is dropped for 2 seconds and FirstInitString is sent, about 6.5 seconds of
// pauses in all at scale 1; later runs send InitString and take about 1.6. The plain AT in front
// lets the modem settle on the port's speed. The answers are not examined but cleared at the end,
// so that heartBeat() does not find them.
void CModem::initModem() {
  uint32_t errors = 0;
  port_.clearErrors(errors);
  std::string command;
  int pause = 300;
  if (firstInit_) {
    firstInit_ = false;
    command = properties_.firstInitString + "\r";
    wait(600);
    port_.setDtr(false);
    wait(2000);
    port_.setDtr(true);
    pause = 2000;
  } else {
    command = properties_.initString + "\r";
  }
  wait(pause);
  sendCommand("AT\r");
  wait(350);
  sendCommand(command);
  wait(pause == 2000 ? 1200 : 600);
  sendCommand("AT\r");
  wait(300);
  port_.purge(platform::serial_purge::RxClear);
}

// The modem's own items are finished here and answer true; a request can go back to the tail only
// through CFixedLine::handle(). Since one thread takes the items in turn, dialling, hanging up and
// requests never overlap on the port.
bool CModem::handle(GLibComReq& item) {
  switch (item.code) {
    case kItemRequest: {
      VEKcrtb block = loadBlock(item);
      const uint8_t toPla = block.Data[0], toEla = block.Data[1];
      const bool master = toPla == kStationMasterPla && toEla == kStationMasterEla;
      const uint32_t tag = block.Flags & 0xFFFFu;
      // Requests to a station need an established connection. Those to the station master, and
      // those tagged as polls or closing writes, pass without one because they belong to setting
      // up and ending a connection.
      if (!master && currentState() != ModemState::Established && tag != kModemPollTag && tag != kModemClosingTag) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        failItem(item, kComErrNoConnection);
        complete(item);
        return true;
      }
      const bool done = CFixedLine::handle(item);
      // Only a good answer from the connected station counts as activity, which puts off the
      // keep-alive poll in tick().
      if (done && loadBlock(item).ComErr == 0) {
        std::lock_guard<std::recursive_mutex> hold(group_.lock());
        if (target != 0 && toPla == pla && toEla == ela) lastActivity_ = steadyMs();
      }
      return done;
    }
    case kItemDial:
      queueCount.fetch_sub(1);
      dial();
      complete(item);
      return true;
    case kItemBreak:
      queueCount.fetch_sub(1);
      onBreak(uint16_t(item.wParam));
      complete(item);
      return true;
    case kItemHeartBeat:
      // Looks of the clock carry -1, while the constructor's first heartbeat carries 0. The flag
      // is cleared before the work, so the clock can queue the next look meanwhile.
      if (int32_t(item.wParam) == -1) lookPending_ = false;
      if (firstInit_) initModem();
      heartBeat(int32_t(item.wParam));
      complete(item);
      return true;
    case kItemTick:
      tick();
      complete(item);
      return true;
    default: return CFixedLine::handle(item);
  }
}

// Takes a modem from Idle through dialling and log-on to Established. If it is not Idle when the
// item comes up, for instance because a call came in first, the dial is dropped. Number and
// password are copied under the lock, since other threads can change the target while this one
// waits for answers.
void CModem::dial() {
  std::string number, secret;
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    if (state != ModemState::Idle) return;
    previous_ = ModemState::Idle;
    state = ModemState::Pending;
    number = telNo;
    secret = password;
  }
  if (firstInit_) initModem();
  group_.debugText("CModem::Dial()>[" + name + "] Telenr: " + number +
                   ", Password: " + std::string(secret.size(), '*'));
  tries_ += 1;
  sendCommand(properties_.dialPrefix + number + "\r");
  startTimer();
  lastActivity_ = steadyMs();
  // The answers of the modem until it connects, fails or the dial-up time-out runs out.
  const uint64_t end = steadyMs() + uint64_t(config_.dialUpTimeout * 1000.0 * scale_);
  int32_t detail = 0;
  for (;;) {
    const std::string answer = readAnswer(500);
    const int32_t n = parseModemAnswer(answer, detail);
    if (isFailureAnswer(n)) {
      fail(detail, n);
      return;
    }
    // The carrier signal is enough by itself, so a connection is noticed even when the CONNECT
    // text is missing or damaged. Failure texts are checked first and win over it.
    if (n == modem_msg::kConnect || carrier()) break;
    if (steadyMs() >= end) {
      fail(0, modem_msg::kError);
      return;
    }
  }
  // After a CONNECT text the carrier signal may lag behind, so it is given up to 100 * 20 ms = 2
  // seconds. The log-on is tried in either case.
  for (int i = 0; i < 100 && !carrier(); ++i) wait(20);
  int32_t message = 0;
  if (!logOn(message, detail)) {
    fail(detail, message);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    success_ += 1;
    count += 1;
    previous_ = state;
    state = ModemState::Established;
  }
  event(0, detail, message);
}

// The event must come before cleanup(), which clears the station's address that the event reports.
// Error is a passing state here: cleanup() ends in Idle.
void CModem::fail(int32_t detail, int32_t message) {
  errors_ += 1;
  setState(ModemState::Error);
  event(2, detail, message);
  cleanup();
}

// Calls exchange() directly and not through the list, so it works before the modem is Established,
// but only on the line's thread. The block is built anew for each attempt because the exchange
// writes answer and errors into it. `length` must fit into the block's data, as the copy does not
// check it.
bool CModem::request(VEKcrtb& block, const uint8_t* message, size_t length, int tries, uint32_t tag) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    block = VEKcrtb{};
    block.Kind = 4;
    block.Tries = 1;
    block.Flags = tag;
    block.ReqLen = int16_t(length);
    std::memcpy(block.Data, message, length);
    exchange(block);
    if (block.ComErr == 0) return true;
  }
  return false;
}

// `value` must point to what kind and type ask for: the callers pass an int16_t for kind 1 and a
// text for kind 4. False means that no message could be built or that no attempt succeeded.
bool CModem::write(uint8_t toPla, uint8_t toEla, uint8_t segment, int32_t kind, int32_t type, int16_t index,
                   const void* value, int tries, uint32_t tag) {
  const VEKVarAddress address{toPla, toEla, segment, kind, type, index};
  uint8_t* message = nullptr;
  const int16_t length = VEKlineSendMsg(&address, value, &message);
  if (length <= 0) return false;
  VEKcrtb block{};
  return request(block, message, size_t(length), tries, tag);
}

bool CModem::read(const VEKVarAddress& address, VEKcrtb& block, int tries) {
  uint8_t* message = nullptr;
  const int16_t length = VEKlineReadMsg(&address, &message);
  return length > 0 && request(block, message, size_t(length), tries, kModemInternalTag);
}

// The result tells whether the station answered, `value` what it said. An answer without data
// counts as a value of false, and `value` is left alone when there was no answer.
bool CModem::readLogic(uint8_t toPla, uint8_t toEla, uint8_t segment, int16_t index, bool& value, int tries) {
  VEKcrtb block{};
  if (!read(VEKVarAddress{toPla, toEla, segment, 1, 1, index}, block, tries)) return false;
  value = block.AnswLen > 0 && block.Data[0] != 0;
  return true;
}

// Any answer without a communication error will do; its content is not looked at.
bool CModem::poll(uint8_t toPla, uint8_t toEla, int tries, uint32_t tag) {
  const uint8_t message[3] = {toPla, toEla, 152};
  VEKcrtb block{};
  return request(block, message, sizeof message, tries, tag);
}

// Sends the password to the station master, waits for its sign of acceptance, then polls the
// wanted station until it answers. A station that answers counts as connected. If it stays silent,
// the sign decides between "no controller" and "password refused", the latter with detail 4.
bool CModem::logOn(int32_t& message, int32_t& detail) {
  uint8_t toPla = 0, toEla = 0;
  std::string pw;
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    toPla = pla;
    toEla = ela;
    pw = password;
  }
  const int32_t messageTimeout = settings_.messageTimeout;
  wait(100);
  const int16_t all = 255;
  write(kStationMasterPla, kStationMasterEla, 192, 1, 2, 21, &all, 1, kModemInternalTag);
  const bool sent = write(kStationMasterPla, kStationMasterEla, 0, 4, 5, 0, pw.c_str(), 3, kModemInternalTag);
  // Polls at least once. The time is in real milliseconds, without the modem's time scale.
  auto pollUntil = [&](uint64_t ms) {
    const uint64_t end = steadyMs() + ms;
    do {
      if (poll(toPla, toEla, 2, kModemPollTag)) return true;
    } while (steadyMs() < end);
    return false;
  };
  // The password was not acknowledged, yet the station may answer. Two rounds of two tries make up
  // to 4 polls; after that the carrier tells a silent controller from a lost connection.
  if (!sent) {
    wait(800);
    if (poll(toPla, toEla, 2, kModemPollTag) || poll(toPla, toEla, 2, kModemPollTag)) {
      message = modem_msg::kConnected;
      detail = 1;
      return true;
    }
    message = carrier() ? modem_msg::kNoController : modem_msg::kControllerAndCarrierGone;
    detail = 0;
    return false;
  }
  wait(140);
  bool accepted = false;
  // With a message time-out of 509 ms the sign is awaited for about 1.5 seconds. Not seeing it is
  // no failure yet, since the polls below still decide.
  const uint64_t end = steadyMs() + uint64_t(messageTimeout) + 1000;
  do {
    bool value = false;
    if (readLogic(kStationMasterPla, kStationMasterEla, 192, 17, value, 2) && value) accepted = true;
  } while (!accepted && steadyMs() < end);
  // With 509 ms this is 2 * 509 + 2000 = 3018 ms after acceptance and 2509 ms without it.
  if (pollUntil(uint64_t(accepted ? 2 * messageTimeout + 2000 : messageTimeout + 2000))) {
    message = modem_msg::kConnected;
    detail = 1;
    return true;
  }
  message = accepted ? modem_msg::kNoController : modem_msg::kPasswordRefused;
  detail = accepted ? 0 : 4;
  return false;
}

// Hangs up a modem that is Pending or Established; in other states there is no call of its own to
// end, or other steps deal with it. An established one is set to Pending first, so other threads
// no longer see a connection during the closing writes.
void CModem::onBreak(uint16_t address) {
  ModemState now;
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    now = state;
    if (now == ModemState::Established) {
      previous_ = state;
      state = ModemState::Pending;
    }
  }
  if (now == ModemState::Pending) {
    cleanup();
  } else if (now == ModemState::Established) {
    if (address != 0) {
      const int16_t off = 0;
      // The address is taken apart again: 259 gives 3 and 1. Each closing write is tried once, and
      // the hang-up follows whether or not the station answers.
      write(uint8_t(address & 0xFF), uint8_t(address >> 8), 192, 1, 1, 16, &off, 1, kModemClosingTag);
      write(uint8_t(address & 0xFF), uint8_t(address >> 8), 192, 1, 1, 14, &off, 1, kModemClosingTag);
    }
    cleanup();
  }
}

// Brings the modem back to Idle from whatever state it is in. The pauses add up to about 7 seconds
// at scale 1, initialisation included, and the line's other items wait that long.
void CModem::cleanup() {
  ringLatch_ = false;
  stopTimer();
  uint32_t errors = 0;
  port_.setEventMask(0);
  port_.clearErrors(errors);
  // From here on Call() may claim the modem again; its dial stays in the list until this method is
  // done. The hang-up event below no longer carries the old station's address.
  group_.SetTarget(*this, 0, 0, {}, {});
  // Hang up: the escape between its guard times, the hang-up command, and DTR dropped.
  wait(1100);
  sendCommand("+++");
  wait(1100);
  sendCommand("ATH0Z\r");
  wait(500);
  port_.setDtr(false);
  wait(1200);
  port_.setDtr(true);
  setState(ModemState::Idle);
  event(1, 9, modem_msg::kHungUp);
  wait(1100);
  applySettings(settings_);
  applyTimeouts();
  // The Z of the hang-up command resets the modem to its stored profile, so the init string has to
  // be sent again.
  initModem();
  wait(500);
  port_.purge(platform::serial_purge::RxClear);
}

}  // namespace vek::server

namespace vek::server {

// Takes only what has already arrived, at most 80 bytes, so it does not wait for more. The bytes
// are gone from the port afterwards, so it may be used only while no exchange expects them. Errors
// give an empty text.
std::string CModem::pendingAnswer() {
  uint32_t errors = 0;
  platform::SerialQueues queues;
  if (port_.clearErrors(errors, &queues) || queues.inQueue == 0) return {};
  char buffer[80];
  size_t got = 0;
  if (port_.read(buffer, std::min<size_t>(sizeof buffer, queues.inQueue), got)) return {};
  return std::string(buffer, got);
}

// Looks at the port and moves the state on: a ring or carrier starts an incoming call, an answered
// call is logged on, a lost carrier ends a connection, and an error is cleaned up. `n` is a modem
// message code when positive; 0 and -1 stand for a plain look.
void CModem::heartBeat(int32_t n) {
  // A dial or break queued behind this item comes first.
  if (queueCount.load() != 0) return;
  uint32_t status = 0;
  port_.modemStatus(status);
  const bool carrierNow = (status & platform::modem_status::Rlsd) != 0;
  // The ring signal comes in pulses, so it is kept in a latch until the call is taken up or
  // cleanup() clears it.
  if (properties_.useRISignal && (status & platform::modem_status::Ring) != 0 && currentState() == ModemState::Idle)
    ringLatch_ = true;
  if (currentState() == ModemState::Idle && !carrierNow) {
    // A "RING" of the modem while nothing else talks on the line.
    int32_t detail = 0;
    const std::string answer = pendingAnswer();
    if (!answer.empty() && parseModemAnswer(answer, detail) == modem_msg::kRing) n = modem_msg::kRing;
  }
  if (n > 0) group_.debugText("CModem::HeartBeat>[" + name + "] ATcode: " + std::to_string(n));

  // The checks and the change of state below share this hold, so Call() cannot claim the modem in
  // between. Branches that wait or use the port let it go first, or other users of the group would
  // stand still for seconds.
  std::unique_lock<std::recursive_mutex> hold(group_.lock());
  switch (state) {
    case ModemState::Idle: {
      // A modem with a target is about to dial, and a group at its incoming limit takes no more
      // calls.
      if (target != 0 || group_.noOfIncomming() >= group_.config().maxNoOfIn) return;
      if (!carrierNow && !ringLatch_ && n != modem_msg::kRing) return;
      if (!group_.scanClientActive()) {
        // Nobody would take the call.
        hold.unlock();
        // Also clears the ring latch, so the same ring does not come up again at the next look.
        cleanup();
        return;
      }
      previous_ = state;
      state = ModemState::Incomming;
      incoming = true;
      hold.unlock();
      if (carrierNow) {
        // The carrier must hold for 5 * 100 ms before it counts as a call; a shorter signal sends
        // the modem back to Idle through cleanup().
        for (int i = 0; i < 5; ++i) {
          wait(100);
          if (!carrier()) {
            setState(ModemState::Idle);
            cleanup();
            return;
          }
        }
        event(1, 2, modem_msg::kRing);
        startTimer();
        lastActivity_ = steadyMs();
        // Goes one level deep at most, because the state is Incomming now and that branch does not
        // call back here.
        heartBeat(0);  // on with the answered call
        return;
      }
      wait(ringLatch_ ? 1000 : 500);
      event(1, 2, modem_msg::kRing);
      startTimer();
      lastActivity_ = steadyMs();
      // The carrier comes seconds after the answer command. Later looks wait for it in the
      // Incomming branch, and tick() gives up after the dial-up time-out.
      answer();
      return;
    }
    case ModemState::Incomming: {
      ringLatch_ = false;
      if (!carrierNow) return;
      hold.unlock();
      int32_t message = 0, detail = 0;
      if (!processIncomingCall(message, detail)) fail(detail, message);
      return;
    }
    case ModemState::Established:
      if (carrierNow) return;
      hold.unlock();
      // Reported before cleanup() clears the address, so the receiver learns which station was
      // lost.
      event(2, 0, modem_msg::kCarrierLost);
      cleanup();
      return;
    case ModemState::Error:
      hold.unlock();
      group_.debugText("CModem::HeartBeat>[" + name + "] state: error, do Cleanup()");
      event(2, 0, modem_msg::kError);
      cleanup();
      return;
    case ModemState::Pending:
    case ModemState::Waiting: return;
  }
}

// Watches over time. A call still being set up fails after the dial-up time-out without activity,
// and a modem in Error is cleaned up at once. An established connection is checked for its carrier
// and kept awake by a poll. The state is copied once under the lock, so the slow steps run without
// it.
void CModem::tick() {
  const uint64_t now = steadyMs();
  ModemState s;
  uint8_t toPla = 0, toEla = 0;
  bool haveTarget = false;
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    s = state;
    toPla = pla;
    toEla = ela;
    haveTarget = target != 0;
  }
  const uint64_t since = now - lastActivity_.load();
  bool timedOut = s == ModemState::Error;
  if (s == ModemState::Pending || s == ModemState::Incomming)
    timedOut = since > uint64_t(config_.dialUpTimeout * 1000.0 * scale_);
  if (timedOut) {
    errors_ += 1;
    setState(ModemState::Error);
    event(2, 0, modem_msg::kError);
    cleanup();
  } else if (s == ModemState::Established) {
    if (!carrier()) {
      errors_ += 1;
      setState(ModemState::Error);
      event(2, 0, modem_msg::kCarrierLost);
      cleanup();
    } else if (toggle_ && since > uint64_t(10000 * scale_) && haveTarget) {
      // Keeps the connection alive.
      keepAlives_ += 1;
      // The poll does not count as activity, so on a quiet connection it is repeated at every
      // second tick, about every 20 seconds at scale 1.
      poll(toPla, toEla, 1, kModemInternalTag);
    }
  }
  toggle_ = !toggle_;
}

// Does not wait for the modem's reply; processIncomingCall() clears that text from the port before
// it talks to the station.
void CModem::answer() {
  if (port_.isOpen()) sendCommand(properties_.answerString + "\r");
  wait(300);
}

// An answer without data is a failure here, unlike in readLogic(), as there would be no byte to
// give.
bool CModem::readByte(uint8_t toPla, uint8_t toEla, uint8_t segment, int16_t index, uint8_t& value, int tries) {
  VEKcrtb block{};
  if (!read(VEKVarAddress{toPla, toEla, segment, 1, 2, index}, block, tries) || block.AnswLen <= 0) return false;
  value = block.Data[0];
  return true;
}

bool CModem::readText(uint8_t toPla, uint8_t toEla, uint8_t segment, std::string& text, int tries) {
  VEKcrtb block{};
  if (!read(VEKVarAddress{toPla, toEla, segment, 4, 5, 0}, block, tries)) return false;
  // The answer ends with its check byte.
  const size_t n = std::min<size_t>(size_t(std::max<int16_t>(int16_t(block.AnswLen - 1), 0)), sizeof block.Data);
  const auto* data = reinterpret_cast<const char*>(block.Data);
  text.assign(data, std::find(data, data + n, '\0'));
  return true;
}

// Asks the station master for the caller's address and password, and on a match turns the call
// into an established connection. It answers true only once the caller's own station has answered
// a poll; on false, heartBeat() passes message and detail to fail(), which hangs up.
bool CModem::processIncomingCall(int32_t& message, int32_t& detail) {
  wait(400);
  // The modem's CONNECT answer is no part of the exchanges with the station.
  port_.purge(platform::serial_purge::RxClear);
  uint8_t callerPla = 0, callerEla = 0;
  std::string secret;
  detail = 0;
  if (!readByte(kStationMasterPla, kStationMasterEla, 241, 0, callerPla, 2)) {
    // With the carrier still there only the controller is silent; without it the caller has gone.
    message = carrier() ? modem_msg::kNoController : modem_msg::kControllerAndCarrierGone;
    return false;
  }
  if (!readByte(kStationMasterPla, kStationMasterEla, 241, 1, callerEla, 1) ||
      !readText(kStationMasterPla, kStationMasterEla, 0, secret, 2)) {
    message = modem_msg::kNoController;
    return false;
  }
  // Letter case does not matter in this comparison.
  if (!sameText(secret, group_.config().password)) {
    message = modem_msg::kPasswordRefused;
    detail = 4;
    return false;
  }
  group_.debugText("Promoting incomming call on [" + name + "] to established.\n");
  {
    std::lock_guard<std::recursive_mutex> hold(group_.lock());
    if (count != 0) {
      group_.debugText("CModem::ProcessIncomingCall Count is not 0. Check that all modems gets properly hung up");
      if (group_.noOfOut() > 0) group_.setNoOfOut(group_.noOfOut() - 1);
    }
    // The group's lock is recursive, so this may be called while it is held. Only the modem's
    // target is set; the address map gets its entry through AddReference().
    group_.SetTarget(*this, callerPla, callerEla, {}, {});
    group_.setNoOfIncomming(group_.noOfIncomming() + 1);
    success_ += 1;
    previous_ = state;
    state = ModemState::Established;
    count = 1;
  }
  detail = 1;
  message = modem_msg::kConnected;
  event(0, 1, modem_msg::kConnected);
  const int16_t on = 1;
  if (write(kStationMasterPla, kStationMasterEla, 192, 1, 1, 17, &on, 2, kModemInternalTag)) {
    // With a message time-out of 509 ms the station has 2509 ms to answer, in real time and not at
    // the modem's scale.
    const uint64_t end = steadyMs() + uint64_t(settings_.messageTimeout) + 2000;
    do {
      if (poll(callerPla, callerEla, 1, kModemPollTag)) {
        lastActivity_ = steadyMs();
        return true;
      }
    } while (steadyMs() < end);
  }
  message = modem_msg::kNoController;
  detail = 0;
  return false;
}

}  // namespace vek::server

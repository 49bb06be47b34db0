// The channels and the routing table of the server from its settings files.
#include "comsettings/channel_config.h"

#include <cstdint>

#include <cstdlib>
#include <map>
#include <memory>

#include "platform/accounts.h"
#include "platform/file.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

namespace vek::comsettings {

namespace {

// Changes ASCII letters only and ignores the locale; other bytes pass unchanged, so names with
// other letters compare byte by byte.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
  for (char& c : text) c = lower(c);
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

// A text shorter than the prefix does not match; an empty prefix matches every text.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// A sign or a leading blank does not count, so "-5" and " 5" are treated as no number by callers
// that ask this first.
bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

/// Decimal text to number as the settings read it: leading digits, 0 without any.
long decimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// strtoll answers the nearer end of its range for a number beyond it.
long long settingsDecimal(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Takes the value as long long so that a number too large for int32_t is still seen as out of
// range before it is narrowed. The message quotes the text from the file, not the parsed number.
// An empty report is allowed: the value is then replaced silently.
int32_t settingsInRange(const std::string& file, const char* key, const std::string& text, long long value, int32_t low,
                        int32_t high, int32_t taken, const ConfigReport& report) {
  if (value >= low && value <= high) return int32_t(value);
  if (report) {
    report(file + ": " + key + "=" + text + " is out of range (" + std::to_string(low) + ".." + std::to_string(high) +
               "); using " + std::to_string(taken),
           1);
  }
  return taken;
}

// Uses the nearer limit: 300 in 0..255 gives 255, and -1 gives 0. For a value inside the range the
// limit chosen here is not used.
int32_t settingsClamped(const std::string& file, const char* key, const std::string& text, long long value, int32_t low,
                        int32_t high, const ConfigReport& report) {
  return settingsInRange(file, key, text, value, low, high, value < low ? low : high, report);
}

// A rate of zero, a negative one or text without a number is reported as illegal; a positive rate
// outside the limits is reported as out of range. Both give 9600 and not the nearest limit, so the
// result is above zero and can be divided by.
int32_t settingsBitRate(const std::string& file, const std::string& text, const ConfigReport& report) {
  const long long rate = settingsDecimal(text);
  if (rate > 0) return settingsInRange(file, "BitRate", text, rate, kLowestBitRate, kHighestBitRate, 9600, report);
  if (report) report(kIllegalBitRateText, 0);
  return 9600;
}

// "COM12:" becomes "\\.\COM12", the device form Windows needs for port numbers above 9. The length
// check leaves a bare "COM" alone, and a path already in device form does not begin with COM and
// passes unchanged.
std::string serialPortPath(std::string port) {
  if (!port.empty() && port.back() == ':') port.pop_back();
  if (port.size() > 3 && startsWithNoCase(port, "COM")) port = "\\\\.\\" + port;
  return port;
}

// The order matters: the subtype decides the default bit rate, the bit rate gives the time per
// character, and the handshake the default message timeout. An unknown subtype counts as VEKline.
SerialChannelSettings serialChannelSettings(const SectionKeys& keys, const ConfigReport& report,
                                            const std::string& file) {
  SerialChannelSettings s;
  const std::string subtype = keys("Subtype", "VEKline");
  s.subtype = sameText(subtype, "EFXT") ? kSubtypeEFXT : sameText(subtype, "ELNG") ? kSubtypeELNG : kSubtypeVEKline;
  s.bitRate = settingsBitRate(file, keys("BitRate", s.subtype == kSubtypeEFXT ? "115200" : "9600"), report);
  const std::string handshake = keys("HandShake", "No");
  s.handshake = (sameText(handshake, "CTS") || sameText(handshake, "Hardware")) ? 4 : 3;

  // t: milliseconds per 12 bits.
  const double t = 1000.0 / s.bitRate * 12 + 1;
  // A value that does not begin with a digit gives the default without a message; a number is
  // clamped to 0..highest with one.
  auto value = [&](const char* key, const char* def, double otherwise, int32_t highest) {
    const std::string text = keys(key, def);
    if (!startsWithDigit(text)) return otherwise;
    return double(settingsClamped(file, key, text, settingsDecimal(text), 0, highest, report));
  };
  // The same defaults as the text passed below: the text serves a missing key, this number a key
  // whose value is not a number.
  const double messageDefault = s.handshake == 4 ? 600 : 100;
  // At 9600 bits per second t is 1000/9600*12+1 = 2.25 ms. With no keys set the character timeout
  // is then 16*2.25 = 36 ms.
  s.characterTimeout = int32_t(value("CharTimeOut", "0", 0, kLongestCharacterTimeoutMs) + 16 * t);
  // Includes the character timeout, which must be computed first. At 9600 without handshake: 100 +
  // 4.5 + 5 + 36 = 145.5, cut to 145 ms.
  s.messageTimeout =
      int32_t(value("MessageTimeOut", s.handshake == 4 ? "600" : "100", messageDefault, kLongestLineWaitMs) + 2 * t +
              5 + s.characterTimeout);
  s.ctsTimeout = int32_t(value("CTSTimeOut", "5000", 5000, kLongestLineWaitMs) + t);
  return s;
}

// The placeholders are filled in before the port prefix is added: "com%PLA%" with pla 5 becomes
// "com5" and then "\\.\COM5". Text without placeholders and not beginning with COM is returned as
// it is.
std::string serialLineAddress(const std::string& text, uint8_t pla, uint8_t ela) {
  std::string address = text;
  replaceAll(address, "%PLA%", std::to_string(pla));
  replaceAll(address, "%ELA%", std::to_string(ela));
  if (startsWithNoCase(address, "COM")) address = "\\\\.\\COM" + address.substr(3);
  return address;
}

// Does nothing if a channel of any kind already has the name, so names stay unique. The port text
// is that of the null channel even when the channel has another name.
void ChannelTable::ensureNullChannel(const std::string& name) {
  if (channel(name)) return;
  ChannelConfig c;
  c.kind = ChannelKind::Null;
  c.name = name;
  c.portText = kNullChannel;
  channels_.push_back(std::move(c));
}

// Builds the table anew in steps: the null channel, the channels in file order, a network channel
// if the file has none, then the modems into their groups. Modems are collected first and joined
// later because a modem may stand above its group in the file. Without a file just the null and
// the network channel result.
void ChannelTable::loadChannels(const std::vector<SettingsSection>* channelFile, const std::string& defaultName,
                                const ConfigReport& report) {
  channels_.clear();
  defaultName_ = lowered(defaultName);
  defaultFound_ = false;
  ensureNullChannel(kNullChannel);
  bool haveTcp = false;
  std::vector<std::string> groups;
  std::vector<std::pair<std::string, SectionKeys>> modems;
  if (channelFile) {
    for (const SettingsSection& section : *channelFile) {
      if (!sameText(section.name, "Device")) continue;
      std::string type = section.keys("Type", "");
      // Covers both a missing Type and one that is present but empty.
      if (type.empty()) type = "*LocalPort";
      ChannelConfig c;
      if (sameText(type, "*WinPort") || sameText(type, "*LocalPort")) {
        c.kind = ChannelKind::Serial;
        c.portText = serialPortPath(section.keys("Port", "COM1"));
        c.serial = serialChannelSettings(section.keys, report, settingsFileOf(section, kChannelFileName));
      } else if (sameText(type, "*TCP/IP")) {
        c.kind = ChannelKind::Tcp;
        c.tcp = tcpChannelSettings(section.keys, report, settingsFileOf(section, kChannelFileName));
        c.portText = c.tcp.host;
        haveTcp = true;
      } else if (sameText(type, "*DialUpGroup")) {
        c.kind = ChannelKind::ModemGroup;
        c.keys = section.keys;
      } else if (sameText(type, "*DialUpModem")) {
        modems.emplace_back(section.keys("DialUpGroup", ""), section.keys);
        continue;
      } else {
        // Modems join their groups; null-channel sections and unknown types make no channel.
        continue;
      }
      c.name = section.keys("Name", "");
      // Without a configured default the first section that makes a channel becomes it; modems and
      // unknown types have been skipped before this point.
      if (defaultName_.empty()) {
        defaultName_ = lowered(c.name);
        defaultFound_ = true;
      } else if (lowered(c.name) == defaultName_) {
        if (defaultFound_) report(kDuplicateDeviceText, 0);
        defaultFound_ = true;
      }
      // The first channel of a name wins, with case ignored, and later ones are dropped. The
      // report is called without a test here, so the caller must pass one.
      if (channel(c.name)) {
        report(kDuplicateDeviceText, 0);
        continue;
      }
      // The name is copied before the channel is moved into the table on the next line.
      if (c.kind == ChannelKind::ModemGroup) groups.push_back(c.name);
      channels_.push_back(std::move(c));
    }
  }
  if (!haveTcp) {
    ChannelConfig c;
    c.kind = ChannelKind::Tcp;
    c.name = kNetworkChannel;
    channels_.push_back(std::move(c));
  }
  // Modems join the group they name; a group without modems serves as a null channel of its name.
  for (auto& [group, keys] : modems) {
    // A modem joins the one group of its name. If there is no such group, the modem is dropped
    // without a message.
    for (ChannelConfig& c : channels_) {
      if (c.kind == ChannelKind::ModemGroup && sameText(c.name, group)) {
        c.modems.push_back(keys);
        break;
      }
    }
  }
  // Goes through a separate list of names because the channels themselves are erased and appended
  // inside the loop. The pointer from channel() must not be used after the erase.
  for (const std::string& group : groups) {
    const ChannelConfig* withModems = channel(group);
    if (withModems && !withModems->modems.empty()) continue;
    std::erase_if(channels_, [&](const ChannelConfig& c) { return sameText(c.name, group); });
    ensureNullChannel(group);
  }
  // With no default found, defaultChannel() answers null and addresses without a routing entry
  // have no channel.
  if (!defaultFound_) report(kNoDefaultText, 1);
}

TcpChannelSettings tcpChannelSettings(const SectionKeys& keys, const ConfigReport& report, const std::string& file) {
  TcpChannelSettings t;
  const std::string port = keys("Port", "26486");
  // A port out of range falls back to 26486 and is not moved to the nearest limit. Text without a
  // number reads as 0 and takes the same way.
  t.port = uint16_t(settingsInRange(file, "Port", port, settingsDecimal(port), 1, 65535, 26486, report));
  t.host = keys("Host", "(empty)");
  // "(empty)" stands for no host, whether it is written in the file or comes from the missing key.
  if (sameText(t.host, "(empty)")) t.host.clear();
  const std::string penalty = keys("NoAnswPenalty", "0");
  t.noAnswPenalty =
      settingsClamped(file, "NoAnswPenalty", penalty, settingsDecimal(penalty), 0, kLongestLineWaitMs, report);
  t.password = keys("Password", "");
  const std::string require = keys("RequirePassword", "No");
  t.requirePassword =
      sameText(require, "yes") || sameText(require, "true") || sameText(require, "on") || require == "1";
  return t;
}

// Works on the channels already loaded, so it must follow loadChannels. A channel's own password
// has priority; the server's fills an empty one. Only after that is the requirement checked, and
// it is dropped if both are empty.
void ChannelTable::setServerPassword(const std::string& password, const ConfigReport& report) {
  for (ChannelConfig& c : channels_) {
    if (c.kind != ChannelKind::Tcp) continue;
    if (c.tcp.password.empty()) c.tcp.password = password;
    if (c.tcp.requirePassword && c.tcp.password.empty()) {
      report("No point in requiring password for network channel " + c.name + " if the password is empty", 1);
      c.tcp.requirePassword = false;
    }
  }
}

// Needs the channels to be loaded first, since device names are looked up and port texts taken
// from them. A null file leaves the table without routes.
void ChannelTable::loadRoutes(const std::vector<SettingsSection>* routingFile, const ConfigReport& report) {
  routes_.clear();
  if (!routingFile) return;
  for (const SettingsSection& section : *routingFile) {
    if (!sameText(section.name, "Routing Entry")) continue;
    RoutingEntry e;
    e.channel = section.keys("Device", "");
    if (e.channel.empty()) continue;
    const ChannelConfig* c = channel(e.channel);
    if (!c) {
      // An entry with an unknown device is not dropped but leads to the null channel, so its
      // addresses do not fall through to the default channel. loadChannels always makes that
      // channel, which keeps c valid below.
      report(kBadChannelText, 0);
      e.channel = kNullChannel;
      c = channel(e.channel);
    }
    const std::string minPla = section.keys("MinPLA", "");
    if (minPla.empty()) {
      report(kNoMinPlaText, 0);
      continue;
    }
    // A missing upper bound means a single address: MinPLA=5 alone covers PLA 5..5. An empty value
    // counts as missing throughout.
    std::string maxPla = section.keys("MaxPLA", minPla.c_str());
    if (maxPla.empty()) maxPla = minPla;
    std::string minEla = section.keys("MinELA", "0");
    if (minEla.empty()) minEla = "0";
    // Without MaxELA, a MinELA of 0 opens the whole range 0..255, while MinELA=3 means 3..3. The
    // pointer may refer to the text of minEla, which must not change from here on.
    const char* maxElaDefault = decimal(minEla) == 0 ? "255" : minEla.c_str();
    std::string maxEla = section.keys("MaxELA", maxElaDefault);
    if (maxEla.empty()) maxEla = maxElaDefault;
    e.address = section.keys("Address", c->portText.c_str());
    if (e.address.empty()) e.address = c->portText;
    const std::string file = settingsFileOf(section, kRoutingFileName);
    // The clamping to 0..255 makes the narrowing to uint8_t exact: 300 is reported and becomes
    // 255.
    const auto address = [&](const char* key, const std::string& text) {
      return uint8_t(settingsClamped(file, key, text, settingsDecimal(text), 0, 255, report));
    };
    e.minPla = address("MinPLA", minPla);
    e.maxPla = address("MaxPLA", maxPla);
    e.minEla = address("MinELA", minEla);
    e.maxEla = address("MaxELA", maxEla);
    routes_.push_back(std::move(e));
  }
}

// The pointer leads into the channel list and is valid until channels are added, erased or loaded
// again.
const ChannelConfig* ChannelTable::channel(const std::string& name) const {
  for (const ChannelConfig& c : channels_) {
    if (sameText(c.name, name)) return &c;
  }
  return nullptr;
}

const ChannelConfig* ChannelTable::defaultChannel() const { return defaultFound_ ? channel(defaultName_) : nullptr; }

// Both bounds are inclusive and the first match in file order wins, so a narrow entry must stand
// above a wider one that overlaps it.
const RoutingEntry* ChannelTable::lookup(uint8_t pla, uint8_t ela) const {
  for (const RoutingEntry& e : routes_) {
    if (e.minPla <= pla && pla <= e.maxPla && e.minEla <= ela && ela <= e.maxEla) return &e;
  }
  return nullptr;
}

// An entry gives its own address, the default channel its port text. With neither, the result is
// null and the address is emptied. Placeholders such as %PLA% are still in the address returned
// here.
const ChannelConfig* ChannelTable::route(uint8_t pla, uint8_t ela, std::string& address) const {
  if (const RoutingEntry* e = lookup(pla, ela)) {
    address = e->address;
    return channel(e->channel);
  }
  const ChannelConfig* c = defaultChannel();
  address = c ? c->portText : std::string();
  return c;
}

namespace {

/// The sections of a profile the profile library read, each with the file it names in messages.
void profileSections(VEKINTPHANDLE raw, const std::string& file, std::vector<SettingsSection>& sections) {
  const char* undefined = VEKintpGetUndefinedAttr();
  // The library marks a missing value by one particular pointer, so the addresses are compared and
  // not the characters. Such a value and a null both become empty text.
  const auto text = [undefined](const char* t) { return t && t != undefined ? std::string(t) : std::string(); };
  VEKINTPPOS position = nullptr;
  for (;;) {
    const char* name = nullptr;
    const char* comment = nullptr;
    VEKINTPHANDLE section = VEKintpGetNextProfileSection(raw, &name, &comment, &position);
    if (!section) break;
    SettingsSection s;
    s.name = text(name);
    s.file = file;
    // The section's keys as they stand now, the first of each name (case ignored): a lookup by
    // name in the profile walks the keys of that name in turn, so reading a key a second time
    // would find nothing.
    auto keys = std::make_shared<std::map<std::string, std::string>>();
    // Each section needs a fresh position; null starts at its first key.
    VEKINTPPOS at = nullptr;
    for (;;) {
      const char* key = nullptr;
      const char* value = nullptr;
      const char* valueComment = nullptr;
      if (!VEKintpGetNextProfileParam(section, &key, &value, &valueComment, &at)) break;
      keys->emplace(lowered(text(key)), text(value));
    }
    // The shared pointer is captured by value: the keys outlive the profile handle, and copies of
    // the function share one map. A key that is present but empty gives empty text and not the
    // default, which is why callers test for empty values themselves.
    s.keys = [keys](const char* key, const char* def) {
      const auto it = keys->find(lowered(key ? key : ""));
      if (it != keys->end()) return it->second;
      return std::string(def ? def : "");
    };
    sections.push_back(std::move(s));
  }
}

}  // namespace

// True means that the file gave a profile, even if reading it met errors; whether it was read
// without any is told by clean. The sections are emptied in every case.
bool readSettingsFile(const std::string& path, std::vector<SettingsSection>& sections, bool reportErrors, bool* clean) {
  sections.clear();
  VEKINTPHANDLE raw = nullptr;
  const int32_t read =
      VEKintpOpenReadProfileFile(path.c_str(), &raw, nullptr, reportErrors ? 0 : 0x80000000u, nullptr, path.c_str());
  if (clean) *clean = raw && read == -1;
  if (!raw) return false;
  profileSections(raw, files::toHostPath(path), sections);
  // The names and values have been copied into the sections by now, so the handle can go.
  VEKintpDeleteIntpHandle(&raw);
  return true;
}

// Unlike readSettingsFile, this answers true only for a read without errors. After a partial read
// the sections found are still filled in although the result is false.
bool readSettingsText(const std::string& text, std::vector<SettingsSection>& sections, const std::string& file) {
  sections.clear();
  VEKINTPHANDLE raw = nullptr;
  const int32_t read = VEKintpReadProfileString(text.c_str(), &raw, nullptr, 0x80000000u, nullptr,
                                                file.empty() ? "settings" : file.c_str());
  if (!raw) return false;
  profileSections(raw, file, sections);
  VEKintpDeleteIntpHandle(&raw);
  return read == -1;
}

// Tells a missing file from one whose status cannot be read. modeOut is written once the status is
// known, so it keeps its old content in both of these cases.
FileProtection protectChannelFile(const std::string& path, bool groupReadable, uint32_t* modeOut) {
  const std::string host = files::toHostPath(path);
  platform::FileStatus status;
  if (const std::error_code ec = platform::fileStatus(host, status))
    return ec == std::errc::no_such_file_or_directory ? FileProtection::Missing : FileProtection::Failed;
  // The group may read only where it is the product group; without one the owner alone reads.
  unsigned gid = 0;
  const bool group = groupReadable && platform::productGroup(gid);
  const uint32_t mode = group ? 0640 : 0600;
  if (modeOut) *modeOut = mode;
  // The mode alone does not show which group owns the file. With a product group the access is
  // therefore set even when the mode already fits.
  if ((status.mode & 07777) == mode && !group) return FileProtection::Kept;
  if (platform::setAccess(host, mode, group ? long(gid) : -1)) return FileProtection::Failed;
  // Compares with the mode read before the change: 0644 turned into 0600 is Changed, while a file
  // that already had 0640 and got only its group set is Kept.
  return (status.mode & 07777) == mode ? FileProtection::Kept : FileProtection::Changed;
}

}  // namespace vek::comsettings

// The server's settings and the public-calls policy.
#include "server_settings.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "vekglib/locale.h"
#include "vekglib/text.h"

namespace vek::server {

namespace {

bool sameWord(const std::string& a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

/// 1 true word, 0 false word, 2 neither.
int32_t truthOf(const std::string& value) { return VEKlibStringToBool(value.c_str(), int32_t(0x80000002u), 0); }

bool isTrue(const std::string& value) { return truthOf(value) == 1; }

/// A number of the section held to `low`..`high`; text without a number gives `fallback`, a
/// number outside the range `outside` (the nearer end of the range when negative) with a report.
int32_t number(const SettingsSection& section, const char* key, const char* def, int32_t fallback, int32_t low,
               int32_t high, int32_t outside, const ConfigReport& report) {
  const std::string text = section.keys(key, def);
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return fallback;
  if (outside < 0) outside = n < low ? low : high;
  return settingsInRange(settingsFileOf(section, kChannelFileName), key, text, n, low, high, outside, report);
}

bool readOnlyCode(uint8_t code) {
  code &= 0x7F;
  if (code == 0 || code == 13 || code == 16 || code == 22 || code == 24 || code == 25) return true;
  return (code >= 6 && code <= 10) || (code >= 32 && code <= 35) || (code >= 43 && code <= 46) ||
         (code >= 51 && code <= 55) || (code >= 60 && code <= 67) || code >= 70;
}

bool clockCell(uint8_t segment, uint8_t cell) { return (segment == 1 || segment == 241) && cell >= 4 && cell <= 11; }

/// A sub-command of command 72 (its bytes from the code on, `n` of them) that writes a clock cell.
bool clockWriteSubCommand(const uint8_t* s, int n) {
  if (n >= 3 && (s[0] & 0x7F) == 2) return clockCell(s[1], s[2]);
  if (n >= 4 && (s[0] & 0x7F) == 48) return (s[1] == 1 || s[1] == 241) && s[2] == 0 && s[3] >= 4 && s[3] <= 11;
  return false;
}

/// Walks the sub-commands of command 72; `each` gets the bytes and length of each. False when
/// a sub-command runs past the message (it is judged as not allowed).
template <class Each>
bool walkSubCommands(const VEKcrtb& b, Each each) {
  const int length = b.ReqLen < 128 ? int(b.ReqLen) : 128;
  int at = 3;
  while (at < length) {
    const int n = b.Data[at];
    if (n == 0 || at + 1 + n > length) return false;
    if (!each(b.Data + at + 1, n)) return false;
    at += 1 + n;
  }
  return true;
}

}  // namespace

int32_t publicCallsMode(const std::string& value) {
  const int32_t truth = truthOf(value);
  if (truth == 0) return kPublicRefuseAll;
  if (truth == 1) return kPublicAllowAll;
  return sameWord(value, "ReadOnly") ? kPublicReadOnly : kPublicReadOnlyAndSetClock;
}

ServerSettings serverSettings(const std::vector<SettingsSection>* channelFile,
                              const std::vector<SettingsSection>* routingFile, const ConfigReport& report) {
  ServerSettings s;
  if (channelFile) {
    s.haveChannelFile = true;
    s.channelFile = *channelFile;
    for (const SettingsSection& section : *channelFile) {
      if (!sameWord(section.name, "VEKcom")) continue;
      const SectionKeys& k = section.keys;
      s.publicCalls = publicCallsMode(k("PublicCalls", "ReadOnlyAndSetClock"));
      s.defaultChannel = k("Default", "");
      s.incomingTcpIp = isTrue(k("IncomingTCPIP", "No"));
      s.incomingTcpIpPort = number(section, "IncomingTcpIpPort", "26486", 26486, 0, 65535, 26486, report);
      s.incomingTcpIpAddress = k("IncomingTcpIpAddress", "127.0.0.1");
      if (s.incomingTcpIpAddress.empty()) s.incomingTcpIpAddress = "127.0.0.1";
      s.password = k("Password", "");
      s.requirePassword = isTrue(k("RequirePassword", "No"));
      s.boundMode = k("BoundMode", "No");
      s.comRetries = number(section, "ComRetries", "5", 5, 0, kMostComRetries, -1, report);
      break;
    }
  }
  if (routingFile) {
    s.haveRoutingFile = true;
    s.routingFile = *routingFile;
  }
  return s;
}

ServerSettings readServerSettings(const std::string& channelPath, const std::string& routingPath,
                                  const ConfigReport& report, int retryDelayMs, bool reportReadErrors) {
  // A file that is missing or not read whole (being written, or no settings file at all) is read
  // once more a moment later; for the channel file the second read reports what it cannot
  // understand, naming the file and the line.
  const auto readWithRetry = [retryDelayMs](const std::string& path, std::vector<SettingsSection>& sections,
                                            bool reportErrors) {
    bool clean = false;
    if (readSettingsFile(path, sections, false, &clean) && clean) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(retryDelayMs));
    return readSettingsFile(path, sections, reportErrors);
  };
  std::vector<SettingsSection> channels;
  std::vector<SettingsSection> routes;
  const bool haveChannels = readWithRetry(channelPath, channels, reportReadErrors);
  if (!haveChannels && report) report("Defaulting all routes to None", 1);
  const bool haveRoutes = readWithRetry(routingPath, routes, false);
  return serverSettings(haveChannels ? &channels : nullptr, haveRoutes ? &routes : nullptr, report);
}

bool publicCallAllowed(int32_t mode, const VEKcrtb& b) {
  if (b.ReqLen < 3 || b.Data[0] != 255 || (b.Data[1] != 30 && b.Data[1] != 31)) return true;
  const uint8_t m = b.Data[2] & 0x7F;
  switch (mode) {
    case kPublicAllowAll: return true;
    case kPublicRefuseAll: return false;
    case kPublicReadOnlyAndSetClock:
      if (b.Kind == 6 || b.Kind == 7) return true;
      if (m == 2 && b.ReqLen >= 5 && clockCell(b.Data[3], b.Data[4])) return true;
      if (m == 72 && b.ReqLen > 3 && walkSubCommands(b, clockWriteSubCommand)) return true;
      [[fallthrough]];
    case kPublicReadOnly:
      if (m == 72) return walkSubCommands(b, [](const uint8_t* s, int) { return readOnlyCode(s[0]); });
      return readOnlyCode(m);
    default: return false;
  }
}

void refusePublicCall(VEKcrtb& block) {
  block.ModErr = kModErrPublicRefused;
  block.ComErr = kComErrPublicRefused;
  block.Data[0] = kModErrPublicRefused;
  block.AnswLen = 1;
}

}  // namespace vek::server

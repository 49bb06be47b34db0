// The server's settings.
#include "comsettings/server_settings.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "vekglib/locale.h"
#include "vekglib/text.h"

namespace vek::comsettings {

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

}  // namespace vek::comsettings

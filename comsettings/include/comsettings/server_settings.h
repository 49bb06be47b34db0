// The server's own settings (section "VEKcom" of "VEKcom.ini") and the files they come from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comsettings/channel_config.h"

namespace vek::comsettings {

/// Public-calls modes: which requests to 255:30 and 255:31 the server lets through.
constexpr int32_t kPublicReadOnlyAndSetClock = 0;
constexpr int32_t kPublicReadOnly = 1;
constexpr int32_t kPublicRefuseAll = 2;
constexpr int32_t kPublicAllowAll = 3;

/// The settings of one load, with the sections of both files.
struct ServerSettings {
  int32_t publicCalls = kPublicReadOnlyAndSetClock;
  std::string defaultChannel;
  bool incomingTcpIp = false;
  int32_t incomingTcpIpPort = 26486;
  std::string incomingTcpIpAddress = "127.0.0.1";  ///< where incoming sessions are listened for
  std::string password;
  bool requirePassword = false;
  std::string boundMode = "No";
  int32_t comRetries = 5;

  bool haveChannelFile = false;
  std::vector<SettingsSection> channelFile;
  bool haveRoutingFile = false;
  std::vector<SettingsSection> routingFile;
};

/// The mode a `PublicCalls` value gives: a false word 2, a true word 3, "ReadOnly" (case
/// ignored) 1, anything else 0.
int32_t publicCallsMode(const std::string& value);

/// The most retries `ComRetries` gives.
constexpr int32_t kMostComRetries = 100;

/// The settings from the sections of the channel file (null: no file) and the routing file
/// (null: none). Without a channel file public calls get mode 0, as with a file without the key.
/// Numbers beyond their ranges go to `report`: a port outside 0..65535 (0: any free port) gives
/// 26486, `ComRetries` is held to 0..100.
ServerSettings serverSettings(const std::vector<SettingsSection>* channelFile,
                              const std::vector<SettingsSection>* routingFile, const ConfigReport& report = {});

/// Reads both files; `report` gets "Defaulting all routes to None" (category 1) when the channel
/// file cannot be read, after one more try a second later, and what `serverSettings` reports.
/// A channel file that is not read whole the first time is read again with error reports
/// (unless `reportReadErrors` is false), which name the file and the line.
ServerSettings readServerSettings(const std::string& channelPath, const std::string& routingPath,
                                  const ConfigReport& report, int retryDelayMs = 1000, bool reportReadErrors = true);

}  // namespace vek::comsettings

// The channels and the routing table of the server as its settings files give them: the
// [Device] sections of "VEKcom.ini" and the "Routing Entry" sections of "VEKcomRouting.ini".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vek::comsettings {

/// Channel kinds, as channels and line addresses carry them.
enum class ChannelKind : int32_t {
  Serial = 0,
  Tcp = 1,
  TcpAddress = 2,
  Modem = 3,
  ModemGroup = 4,
  Null = 5,
};

/// Subtypes of a serial channel.
constexpr int32_t kSubtypeVEKline = 1;
constexpr int32_t kSubtypeEFXT = 2;
constexpr int32_t kSubtypeELNG = 3;

/// The port settings of a serial channel (time-outs in ms).
struct SerialChannelSettings {
  int32_t subtype = kSubtypeVEKline;
  int32_t handshake = 3;
  int32_t bitRate = 9600;
  int32_t messageTimeout = 0;
  int32_t characterTimeout = 0;
  int32_t ctsTimeout = 0;
};

/// The settings of a TCP/IP channel.
struct TcpChannelSettings {
  uint16_t port = 26486;
  std::string host;           ///< the channel's address text
  int32_t noAnswPenalty = 0;  ///< ms slept after a slave closed the connection instead of answering
  std::string password;       ///< empty: the server's Password setting
  bool requirePassword = false;
};

/// One configured channel.
/// The keys of one section: the value of a key, or `def` when the section has none.
using SectionKeys = std::function<std::string(const char* key, const char* def)>;

struct ChannelConfig {
  ChannelKind kind = ChannelKind::Null;
  std::string name;
  std::string portText;  ///< a serial channel's port ("\\.\COM3"); "None" for null channels
  SerialChannelSettings serial;
  TcpChannelSettings tcp;
  /// A modem group's own [Device] keys, and those of its modems in file order.
  SectionKeys keys;
  std::vector<SectionKeys> modems;
};

/// One routing entry: a range of PLA and ELA and the channel and address text that serve it.
struct RoutingEntry {
  uint8_t minPla = 0;
  uint8_t minEla = 0;
  uint8_t maxPla = 0;
  uint8_t maxEla = 0;
  std::string channel;
  std::string address;
};

/// One section of a settings file: its name and its keys.
struct SettingsSection {
  std::string name;
  SectionKeys keys;
  std::string file;  ///< the path it was read from (empty for sections made in memory)
};

/// Where configuration faults go: the text and its message category (0 error, 1 warning, 2 info).
using ConfigReport = std::function<void(const std::string& text, int category)>;

/// The names the settings messages give the files when a section does not say where it came from.
inline constexpr char kChannelFileName[] = "VEKcom.ini";
inline constexpr char kRoutingFileName[] = "VEKcomRouting.ini";

/// The longest wait of a line: a serial exchange gives up after so long without an answer, so no
/// time of the settings files goes beyond it.
inline constexpr int32_t kLongestLineWaitMs = 45000;
/// The longest character time-out: the gap allowed between two bytes of one answer.
inline constexpr int32_t kLongestCharacterTimeoutMs = 5000;
/// Bit rates a port takes.
inline constexpr int32_t kLowestBitRate = 50;
inline constexpr int32_t kHighestBitRate = 4000000;

/// The leading decimal number of a settings text: 0 without digits, and the nearer end of the
/// 64-bit range for a number beyond it, so that no value wraps.
long long settingsDecimal(const std::string& text);

/// A time or count of a settings file held to its range: `value` (read from `text` of `key`)
/// when it lies within `low`..`high`, else `taken`, reported (category 1) with the file, the key,
/// the value read and the value taken.
int32_t settingsInRange(const std::string& file, const char* key, const std::string& text, long long value, int32_t low,
                        int32_t high, int32_t taken, const ConfigReport& report);
/// As above, the nearer end of the range taken for a value outside it.
int32_t settingsClamped(const std::string& file, const char* key, const std::string& text, long long value, int32_t low,
                        int32_t high, const ConfigReport& report);

/// The bit rate of a `BitRate` text: 0 or no number is reported as "Illegal bitrate. Using 9600"
/// (category 0), a rate outside 50..4000000 as out of range; both give 9600.
int32_t settingsBitRate(const std::string& file, const std::string& text, const ConfigReport& report);

/// The file a section names in messages: its path, else `otherwise`.
inline std::string settingsFileOf(const SettingsSection& section, const char* otherwise) {
  return section.file.empty() ? std::string(otherwise) : section.file;
}

/// The channel name of the network channel the server always has.
inline constexpr char kNetworkChannel[] = "_Network";
/// The name of the null channel the server always has.
inline constexpr char kNullChannel[] = "None";

/// Configuration messages.
inline constexpr char kDuplicateDeviceText[] = "Several [Device] sections in VEKcom.Ini has the same name";
inline constexpr char kNoDefaultText[] = "Default device not found in VEKcom.ini";
inline constexpr char kBadChannelText[] = "A routing entry found without a valid Channel";
inline constexpr char kNoMinPlaText[] = "A routing entry found without even MinPLA";
inline constexpr char kIllegalBitRateText[] = "Illegal bitrate. Using 9600";

/// The device path of a port setting: a trailing ":" is removed, and a text longer than three
/// characters that begins with "COM" (case ignored) gets the prefix "\\.\".
std::string serialPortPath(std::string port);

/// A serial channel's port settings from its section (defaults and time-out formulas of the
/// channel file); an illegal bit rate is reported and replaced by 9600, time-outs beyond their
/// ranges are reported (naming `file`) and held to them.
SerialChannelSettings serialChannelSettings(const SectionKeys& keys, const ConfigReport& report,
                                            const std::string& file = kChannelFileName);
/// The TCP/IP channel's keys of its section; a port or penalty beyond its range is reported.
TcpChannelSettings tcpChannelSettings(const SectionKeys& keys, const ConfigReport& report = {},
                                      const std::string& file = kChannelFileName);

/// The routing address of a serial line: "%PLA%" and "%ELA%" replaced by the decimal numbers;
/// a text beginning "COM" (case ignored) becomes "\\.\COM" and the rest.
std::string serialLineAddress(const std::string& text, uint8_t pla, uint8_t ela);

/// The channels and routes of one settings load.
class ChannelTable {
 public:
  /// Builds the channels from the sections of the channel file (null: no file) in order, with
  /// the default channel name `defaultName` (empty: the first channel); always holds "None" and,
  /// when no TCP/IP section made one, "_Network".
  void loadChannels(const std::vector<SettingsSection>* channelFile, const std::string& defaultName,
                    const ConfigReport& report);
  /// Gives TCP/IP channels without a password of their own the server's password; a channel
  /// that requires a password and still has none is reported and requires none.
  void setServerPassword(const std::string& password, const ConfigReport& report);
  /// Builds the routing table from the sections of the routing file in order (null: no file).
  void loadRoutes(const std::vector<SettingsSection>* routingFile, const ConfigReport& report);

  const std::vector<ChannelConfig>& channels() const { return channels_; }
  const std::vector<RoutingEntry>& routes() const { return routes_; }
  /// The channel of that name (case ignored), or null.
  const ChannelConfig* channel(const std::string& name) const;
  /// The default channel, or null when none was found.
  const ChannelConfig* defaultChannel() const;
  /// The default channel's name in lower case.
  const std::string& defaultName() const { return defaultName_; }

  /// The first routing entry whose ranges hold the address, or null.
  const RoutingEntry* lookup(uint8_t pla, uint8_t ela) const;
  /// The channel that serves the address (its entry's, else the default), with the address text
  /// of the route in `address`; null when that channel does not exist.
  const ChannelConfig* route(uint8_t pla, uint8_t ela, std::string& address) const;

 private:
  void ensureNullChannel(const std::string& name);
  std::vector<ChannelConfig> channels_;
  std::vector<RoutingEntry> routes_;
  std::string defaultName_;
  bool defaultFound_ = false;
};

/// The sections of a settings file read with the profile library ("AllLocalUsers:\\VEKcom.ini");
/// false when the file cannot be read. The sections keep the profile alive. The read is quiet
/// unless `reportErrors` is set, when the profile library reports what it cannot understand with
/// the file and the line; `clean` tells whether the whole file was read without an error.
bool readSettingsFile(const std::string& path, std::vector<SettingsSection>& sections, bool reportErrors = false,
                      bool* clean = nullptr);

/// The sections of a settings text as `readSettingsFile` makes them of a file, naming `file` in
/// messages; false when the text was not read whole (the sections read before the fault stay).
bool readSettingsText(const std::string& text, std::vector<SettingsSection>& sections, const std::string& file = {});

/// What `protectChannelFile` did.
enum class FileProtection { Kept, Changed, Missing, Failed };

/// Makes the channel file readable by its owner only (and the product group when
/// `groupReadable`, the service scope), since it holds line passwords: `Kept` when its mode was
/// that already, `Changed` when it was changed, `Missing` when there is no such file, `Failed`
/// when its mode cannot be read or changed. `mode` gets the mode it is to have.
FileProtection protectChannelFile(const std::string& path, bool groupReadable, uint32_t* mode = nullptr);

}  // namespace vek::comsettings

// The default channels of the channel file, through the settings model that the server reads.
#include "toolcommon/default_channels.h"

#include <string>
#include <string_view>
#include <vector>

#include "comsettings/channel_config.h"
#include "comsettings/profile_document.h"
#include "comsettings/settings_files.h"
#include "platform/file.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"

namespace vek::toolcommon::AutoCheckVEKcom {

namespace {

using comsettings::ProfileDocument;

constexpr char16_t kChannelFile[] = u"AllLocalUsers:\\VEKcom.Ini";

struct DefaultChannel {
  std::string_view name;
  std::string_view type;
  std::vector<std::pair<std::string_view, std::string_view>> further;
  std::string_view description;
};

const DefaultChannel kNetwork{
    "Network", comsettings::kTcpType, {}, "Standard communication channel for TCP/IP Networks."};
const DefaultChannel kModemGroup{
    "DialUpModemGroup", comsettings::kModemGroupType, {}, "Standard communication channel for dial-up connections."};
const DefaultChannel kModem{"DialUpModem1",
                            comsettings::kModemType,
                            {{"DialUpGroup", "DialUpModemGroup"}, {"PropertiesFile", "Generic"}},
                            "Standard dial-up modem."};

std::string upper(std::string text) {
  locale::upperInPlace(text.data());
  return text;
}

/// Appends the channel's [Device] section: `Name`, `Type`, its further keys, `Description`.
bool append(ProfileDocument& document, const DefaultChannel& channel) {
  size_t section = 0;
  if (document.addSection(comsettings::kDeviceSection, section)) return false;
  std::vector<std::pair<std::string_view, std::string_view>> keys = {{"Name", channel.name}, {"Type", channel.type}};
  keys.insert(keys.end(), channel.further.begin(), channel.further.end());
  keys.emplace_back("Description", channel.description);
  for (const auto& [key, value] : keys) {
    if (document.set(section, key, value)) return false;
  }
  return true;
}

}  // namespace

bool CreateDefaultChannels() {
  const std::u16string bound = GenSub1::GetProfileSetting(u"AllLocalUsers:\\Morvane.Ini", u"VEKcom", u"BoundMode", u"");
  if (locale::equal(toAnsi(bound).c_str(), "Yes")) return true;

  const std::string path = toAnsi(VEKlibDLL::TransVirtDrive(kChannelFile, 0x80000000u));
  const std::string host = files::toHostPath(path);
  platform::FileStatus before;
  ProfileDocument document;
  // A missing file gets no defaults here; nor does one the profile reader cannot read whole, since
  // writing it back from what was understood would lose the rest.
  if (platform::fileStatus(host, before) || ProfileDocument::read(path, document)) return false;
  const std::vector<size_t> servers = document.sectionsNamed(comsettings::kServerSection);
  const std::string stamped =
      servers.empty() ? std::string("0") : document.value(servers.front(), "AutoCheck").value_or(std::string("0"));
  if (comsettings::settingsDecimal(stamped) >= kDefaultsRevision) return true;
  std::vector<comsettings::SettingsSection> sections;
  if (!comsettings::readSettingsText(document.text(), sections, host)) return false;

  const std::string revision = std::to_string(kDefaultsRevision);
  for (const size_t section : servers) {
    if (document.set(section, "AutoCheck", revision)) return false;
  }
  bool network = false;
  bool group = false;
  const std::vector<size_t> devices = document.sectionsNamed(comsettings::kDeviceSection);
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
    const std::string type = upper(document.value(*it, "Type").value_or(std::string()));
    if (type == "*WINPORT" || type == "*LOCALPORT" || type == "*DIALUPMODEM") continue;
    if (type == "*TCP/IP") {
      network = true;
    } else if (type == "*DIALUPGROUP") {
      group = true;
    } else {
      document.removeSection(*it);
    }
  }
  if (!network && !append(document, kNetwork)) return false;
  if (!group && (!append(document, kModemGroup) || !append(document, kModem))) return false;

  // The file holds line passwords: the new file keeps the old one's mode and group, and one this
  // user cannot give the old owner is not put in its place.
  const std::error_code written = document.write(path, [&before](const std::string& replacement) {
    platform::FileStatus made;
    if (const std::error_code ec = platform::fileStatus(replacement, made)) return ec;
    if (made.owner != before.owner || (made.mode & 07777) != (before.mode & 07777))
      return std::make_error_code(std::errc::permission_denied);
    return std::error_code();
  });
  return !written;
}

void EmptyProcedure() {}

}  // namespace vek::toolcommon::AutoCheckVEKcom

// RouteTool's routing file model: the tables, open, channel list, save, list texts and the
// entry check.
#include "routetool/route_tool.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "comsettings/channel_config.h"
#include "comsettings/settings_files.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/file_watch.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

namespace vek::routetool {

using namespace toolcommon;
using editor::Editor;
using editor::kTrue;

namespace {

// Status bit that lock() tests after a successful open: when it is set, the file counts as
// read-only even though a read lock was asked for.
constexpr uint32_t kOpenedReadOnly = 0x02000000u;

// The editor and its tables hold wide text, while the settings reader, the profile document and
// the file calls take narrow text; narrow() and wide() convert at that border.
std::string narrow(const Text& t) { return toolcommon::toAnsi(t); }
Text wide(const std::string& s) { return toolcommon::fromAnsi(s); }
// Compares by the rule that the settings files use for names, so case does not matter: "c59" finds
// the channel "C59", and "com" passes for "COM".
bool same(const Text& a, const Text& b) { return comsettings::sameName(narrow(a), narrow(b)); }

// Keys of a routing section in the order of the editor's fields 1 to 7, so field f uses kKeys[f -
// 1]. Reading, saving and the column keys share this order; moving one entry without its field
// constant would put values under the wrong key.
const char* const kKeys[] = {"MinPLA", "MaxPLA", "MinELA", "MaxELA", "Device", "Address", "Description"};

/// The value of a bound as the server reads it: the leading number.
long long bound(const Text& text) { return comsettings::settingsDecimal(narrow(text)); }

}  // namespace

RouteTool::RouteTool() = default;
// The open handle is the lock on the routing file, so it must not outlive the tool.
RouteTool::~RouteTool() { ReleaseFile(); }

// Can be called repeatedly: without a handle nothing is closed, and file_ is null afterwards.
// OpenRoutingFile and SaveRoutingFile rely on this before they lock anew.
void RouteTool::ReleaseFile() {
  if (file_) VEKfileClose(&file_);
  file_ = nullptr;
}

// Open and save both build their path here, so they meet the same file for the same folder.
Text RouteTool::RoutingPath(const Text& folder) {
  return VEKlibDLL::TransVirtDrive(GenSub1::PathJoin(folder, u"VEKcomRouting.Ini"), 0x80000000u);
}

// Stores the editor pointer that the open, save, list and check methods dereference without a
// test, so it has to run before them.
void RouteTool::ToolDefine(Editor& e) {
  editor = &e;
  e.SetTableSize(1000, kRouteFields);
  for (int f = 1; f <= 7; ++f) e.ColumnKeys[size_t(f)] = wide(kKeys[f - 1]);
  const char16_t* const titles[] = {u"Min PLA", u"Max PLA", u"Min ELA", u"Max ELA", u"Channel"};
  // Fields 6 and 7, the address and the description, get a key above but no column title here.
  for (int f = 1; f <= 5; ++f) e.ColumnTitles[size_t(f)] = titles[f - 1];
  e.ToolTitle = u"Communication Routings";
  e.ConfigurationTitle = u"Communcation Routings";
  e.ObjectTypeWord = u"Routing Entry";
  e.ClipboardTag = u"Communication Routing Entry";
  e.DomainKind.clear();
  e.NameField = 0;
  e.PrivateSettingsFile = u"VEKsys.Ini";
  e.DocumentPath = u"AllLocalUsers:\\";
  e.HelpFile = u"Projects.chm";
  e.HelpContext = 146;
}

// Opens the file and keeps the handle in file_ as the lock. The caller must have released an
// earlier handle, because the open call writes straight into file_. On failure no handle is left
// and openedReadOnly keeps its old value.
bool RouteTool::lock(const Text& path, bool readOnly, bool& openedReadOnly) {
  uint32_t status = 0;
  const std::string p = narrow(path);
  const int32_t opened = readOnly ? VEKfileOpenReadOnly(p.c_str(), &file_, 0, &status, nullptr)
                                  : VEKfileOpenReadLock(p.c_str(), &file_, 0, &status, nullptr);
  if (opened == 0 || !file_) {
    ReleaseFile();
    return false;
  }
  // The caller learns the mode it really got: asking for a read lock can still end in read-only
  // when the status says so.
  openedReadOnly = readOnly || (status & kOpenedReadOnly) != 0;
  return true;
}

// Rebuilds the channel table from VEKcom.Ini. Slot 0 of channels is a placeholder, so that index 0
// can mean "no such channel"; the usable channels follow from slot 1, then the slot "None".
// channelList holds the same names without the placeholder and ends with the default item. If the
// file is missing or unreadable, the result is false and just the placeholder remains.
bool RouteTool::ReadChannelList() {
  channelList.clear();
  channels.assign(1, RouteChannel{});
  channelCount = 0;
  defaultChannel = 1;
  std::vector<comsettings::SettingsSection> sections;
  const Text path = VEKlibDLL::TransVirtDrive(u"AllLocalUsers:\\VEKcom.Ini", 0x80000000u);
  if (!GenSub1::FileExists(path) || !comsettings::readSettingsFile(narrow(path), sections)) return false;
  std::string defaultName;
  // The default's name is fetched in a pass of its own, so it is known before the device loop
  // compares names, wherever the server section stands in the file. The first such section
  // decides.
  for (const auto& s : sections)
    if (comsettings::sameName(s.name, comsettings::kServerSection)) {
      defaultName = s.keys("Default", "");
      break;
    }
  bool found = false;
  for (const auto& s : sections) {
    if (!comsettings::sameName(s.name, comsettings::kDeviceSection)) continue;
    const std::string type = s.keys("Type", "");
    RouteChannel c;
    if (comsettings::sameName(type, comsettings::kSerialType) ||
        comsettings::sameName(type, comsettings::kLocalSerialType)) {
      c.kind = kKindSerial;
      c.defaultAddress = wide(s.keys("Port", "COM1"));
    } else if (comsettings::sameName(type, comsettings::kTcpType)) {
      c.kind = kKindTcp;
      c.defaultAddress = wide(s.keys("Host", ""));
    } else if (comsettings::sameName(type, comsettings::kModemGroupType)) {
      c.kind = kKindModemGroup;
    } else {
      // A device of another type, such as "*DialUpModem", gets no slot and does not advance
      // channelCount, so slot numbers count the usable channels and not the device sections.
      continue;
    }
    c.name = wide(s.keys("Name", ""));
    channels.push_back(c);
    ++channelCount;
    // With duplicate names the first match stays the default. Without a match defaultChannel keeps
    // its starting value 1, the first usable channel.
    if (!found && comsettings::sameName(narrow(c.name), defaultName)) {
      defaultChannel = channelCount;
      found = true;
    }
    channelList.push_back(c.name);
  }
  // Added after the loop and not counted: with five usable channels channelCount is 5 and "None"
  // sits in slot 6.
  channels.push_back(RouteChannel{u"None", kKindNone, u"None"});
  if (channelCount == 0) defaultChannel = 1;  // the slot "None"
  channelList.push_back(u"None");
  // defaultChannel is a valid index even without usable channels, because "None" then occupies
  // slot 1 and the item reads "(Default: None)".
  channelList.push_back(u"(Default: " + channels[size_t(defaultChannel)].name + u")");
  return true;
}

// Loads the routes of a folder into the editor and locks their file. readOnly goes both ways: the
// caller's wish comes in, the mode really reached goes out. The list is emptied and the old lock
// dropped before the first check, so a refused open leaves no entries and no lock. A missing
// routing file is no failure: the list stays empty, nothing is locked, and the first save creates
// the file.
bool RouteTool::OpenRoutingFile(const Text& folder, bool& readOnly) {
  Editor& e = *editor;
  e.ResetObjectList();
  ReleaseFile();
  if (!ReadChannelList()) return false;
  // A read-only open changes nothing and so skips the question. Yes asks the program to end,
  // Cancel gives up the open, and No goes on in read-only mode.
  if (!readOnly) {
    channeltool::KeepCommSettings keep;
    switch (channeltool::AskBoundMode(u"routings", update ? *update : keep)) {
      case channeltool::BoundAnswer::Yes:
        exitRequested = true;
        if (shutdown) shutdown();
        return false;
      case channeltool::BoundAnswer::Cancel: return false;
      case channeltool::BoundAnswer::No: readOnly = true; break;
      case channeltool::BoundAnswer::NotBound: break;
    }
  }
  const Text path = RoutingPath(folder);
  if (GenSub1::FileExists(path)) {
    // The mode is passed twice on purpose: lock() takes the wish by value and writes the result
    // through the reference, so one does not disturb the other.
    if (!lock(path, readOnly, readOnly)) return false;
    std::vector<comsettings::SettingsSection> sections;
    bool clean = false;
    comsettings::readSettingsFile(narrow(path), sections, true, &clean);
    // A file that does not read whole is shown as far as it reads, read-only: a save of what was
    // read would replace the routes after the fault.
    if (!clean) {
      readOnly = true;
      GenSub1::ShowMessage(u"The file " + path +
                           u" cannot be read as a whole. It is opened read-only, with the routing entries read "
                           u"before the fault.");
    }
    for (const auto& s : sections) {
      if (!comsettings::sameName(s.name, comsettings::kRoutingSection)) continue;
      // The row behind the last counted one is filled first, starting from the empty row 0;
      // AddLoadedObject then makes it part of the list. Without the copy, values left in that row
      // could show through.
      auto& row = e.Objects[size_t(e.ObjectCount) + 1];
      row = e.Objects[0];
      for (int f = 1; f <= 7; ++f) row[size_t(f)] = wide(s.keys(kKeys[f - 1], ""));
      // When the table is full, the entries read so far stay visible, but the mode turns
      // read-only: saving the shortened list would drop the remaining routes from the file.
      if (!e.AddLoadedObject()) {
        GenSub1::ShowMessage(u"The routing file holds more entries than the tool can show.");
        readOnly = true;
        break;
      }
    }
    // A read-only view needs no lock, so other programs can write the file while it is shown.
    if (readOnly) ReleaseFile();
  }
  if (!same(folder, u"AllLocalUsers:\\")) e.DomainKind = u"Computer";
  return true;
}

// Builds the line "PLA<tab>ELA<tab>channel:address". A Max PLA equal to Min PLA is left out: 10
// and 20 give "10-20", 10 and 10 give "10".
Text RouteTool::RoutingListText(int row) {
  const auto& r = editor->Objects[size_t(row)];
  Text text = r[kFieldMinPla];
  if (!r[kFieldMaxPla].empty() && !same(r[kFieldMaxPla], r[kFieldMinPla])) text += u"-" + r[kFieldMaxPla];
  text += u"\t";
  const Text& minEla = r[kFieldMinEla];
  const Text& maxEla = r[kFieldMaxEla];
  if (minEla.empty() && maxEla.empty()) {
    text += u"0-255";
  } else {
    // As the server reads the entry: without MaxELA, ELA 0 means up to 255 and any other ELA
    // itself alone.
    const Text low = minEla.empty() ? Text(u"0") : minEla;
    // Examples: MinELA 5 alone gives low 5 and high 5, shown as "5"; MinELA 0 alone gives "0-255";
    // MaxELA 7 alone gives "0-7".
    const Text high = !maxEla.empty() ? maxEla : bound(low) == 0 ? Text(u"255") : low;
    text += low;
    if (!same(low, high)) text += u"-" + high;
  }
  text += u"\t";
  if (r[kFieldDevice].empty()) {
    // An entry without a device uses the default channel, shown in brackets. The index test covers
    // a channel table that has not been filled yet.
    const size_t d = size_t(defaultChannel);
    text += u"(" + (d < channels.size() ? channels[d].name : Text()) + u")";
  } else {
    text += r[kFieldDevice];
  }
  if (!r[kFieldAddress].empty()) text += u":" + r[kFieldAddress];
  return text;
}

// Writes the list as a new file. The whole document is built while the old lock is still held, so
// an entry that cannot be stored leaves file and lock untouched. The result is true only when the
// file is written and locked again; after a failed write no lock is held.
bool RouteTool::SaveRoutingFile(const Text& folder) {
  Editor& e = *editor;
  const Text path = RoutingPath(folder);
  // Starting from an empty document means that foreign sections and comments of the old file are
  // not carried over, and an empty list gives an empty file.
  comsettings::ProfileDocument document = comsettings::ProfileDocument::parse("");
  std::error_code ec;
  for (int row = 1; row <= e.ObjectCount && !ec; ++row) {
    size_t section = 0;
    if ((ec = document.addSection(comsettings::kRoutingSection, section))) break;
    for (int f = 1; f <= 7 && !ec; ++f) {
      const Text& value = e.Objects[size_t(row)][size_t(f)];
      // Empty fields are left out, so an entry with just Min PLA 10 becomes a section with the
      // single line MinPLA = "10".
      if (!value.empty()) ec = document.set(section, kKeys[f - 1], narrow(value));
    }
  }
  if (ec) {
    GenSub1::ShowMessage(u"The routing entries cannot be written: " + wide(ec.message()));
    return false;
  }
  // The tool's own read lock keeps writers out, itself included, so it has to go before the write.
  ReleaseFile();
  if ((ec = document.write(narrow(path)))) {
    GenSub1::ShowMessage(u"The file " + path + u" cannot be written: " + wide(ec.message()));
    return false;
  }
  bool readOnly = false;
  const bool locked = lock(path, false, readOnly);
  // Announced after the write and the new lock, so that whoever reacts finds the finished file.
  FileWatchFileChanged(narrow(path).c_str(), 0);
  return locked;
}

// Returns the slot of a channel name, or 0 if there is none. Empty text and the list's item
// "(Default: ...)" mean the default channel. "None" has a slot too and is found like a channel;
// with duplicate names the lowest slot wins.
int RouteTool::ResolveChannel(const Text& device) const {
  if (device.empty() || (device.size() >= 8 && same(device.substr(0, 8), u"(Default"))) return defaultChannel;
  for (int i = 1; i < int(channels.size()); ++i)
    if (same(channels[size_t(i)].name, device)) return i;
  return 0;
}

// Checks the entry in EditBuffer and tidies it in place. Hard errors show a message and refuse;
// doubtful values ask, and the user's consent lets them through. After a refusal focus names the
// input to correct, but values tidied by then stay tidied.
bool RouteTool::ValidateRoutingEntry() {
  Editor& e = *editor;
  auto& b = e.EditBuffer;
  focus = RouteFocus::None;
  const auto number = [&](int field, const Text& text, RouteFocus where) {
    // IsNumberInRange also rewrites the text as a plain number (" 010 " becomes "10") and accepts
    // an empty field.
    if (GenSub1::IsNumberInRange(b[size_t(field)], 0, 255)) return true;
    GenSub1::ShowMessage(text);
    focus = where;
    return false;
  };
  if (!number(kFieldMinPla, u"The Min PLA must be a numeric value between 0 and 255.\"", RouteFocus::MinPla) ||
      !number(kFieldMaxPla, u"The Max PLA must be a numeric value between 0 and 255.\"", RouteFocus::MaxPla))
    return false;
  // Must follow both PLA checks, because it compares the tidied texts: " 010 " and "10" are equal
  // only then. The one-PLA range is stored without its Max PLA.
  if (same(b[kFieldMaxPla], b[kFieldMinPla])) b[kFieldMaxPla].clear();
  if (!number(kFieldMinEla, u"The Min ELA must be a numeric value between 0 and 255.\"", RouteFocus::MinEla) ||
      !number(kFieldMaxEla, u"The Max ELA must be a numeric value between 0 and 255.\"", RouteFocus::MaxEla))
    return false;
  currentChannel = ResolveChannel(b[kFieldDevice]);
  RouteChannel current;
  // For an unknown channel current stays a default-made one, so a user who accepts the missing
  // channel is not asked about its address as well.
  if (currentChannel) current = channels[size_t(currentChannel)];
  const Text word = current.kind == kKindSerial       ? Text(u"Port")
                    : current.kind == kKindModemGroup ? Text(u"Phone Number")
                                                      : Text(u"Address");
  const auto refuse = [&](RouteFocus where) {
    focus = where;
    return false;
  };
  Text& address = b[kFieldAddress];
  if (!currentChannel && !GenSub1::ConfirmOkDefaultCancel(u"The channel '" + b[kFieldDevice] + u"' does not exist."))
    return refuse(RouteFocus::Channel);
  if (address.empty() && (current.kind == kKindTcp || current.kind == kKindModemGroup) &&
      current.defaultAddress.empty() &&
      !GenSub1::ConfirmOkDefaultCancel(u"When using the channel '" + current.name +
                                       u"' you must configure attribute '" + word +
                                       u"', because it does not have a default " + word + u"! "))
    return refuse(RouteFocus::Address);
  // Replacing a channel's own address is questioned only for a channel other than the default one:
  // with Sim as default, "com3" on Sim passes silently, while on Second it asks.
  if (!address.empty() && currentChannel != defaultChannel && !current.defaultAddress.empty() &&
      !GenSub1::AskYesNo(u"You have configured " + word + u" together with the channel '" + current.name +
                         u"'. It will use the configured " + word + u" (" + address +
                         u") instead of the channel's default " + word + u" (" + current.defaultAddress +
                         u"). Is that your intention?"))
    return refuse(RouteFocus::Address);
  if (address.empty()) return true;
  if (current.kind == kKindSerial) {
    // The length test ensures at least one character after "COM". "com3" gives 3 and is stored as
    // "COM3"; "COM257" is out of range and falls through to the question, which keeps the text as
    // typed if accepted.
    if (address.size() >= 4 && same(address.substr(0, 3), u"COM")) {
      const long long n = channeltool::SerialPortNumber(address.substr(3));
      if (n >= 1 && n <= 256) {
        address = u"COM" + wide(std::to_string(n));
        return true;
      }
    }
    if (GenSub1::ConfirmOkDefaultCancel(u"The channel '" + current.name +
                                        u"' is of type serial port, but the port is not a valid Windows serial device "
                                        u"(Com1 - Com256)."))
      return true;
    return refuse(RouteFocus::Address);
  }
  // Text that starts with a digit must be an IP address; other text, such as "plant-gw", passes as
  // a host name unchecked.
  if (current.kind == kKindTcp && address[0] >= u'0' && address[0] <= u'9') {
    Text plain = address;
    if (GenSub1::IsIpAddress(plain)) {
      address = plain;
      return true;
    }
    if (GenSub1::ConfirmOkDefaultCancel(u"The channel '" + current.name +
                                        u"' is of type TCP/IP network, but the adress is not a valid IP address or DNS "
                                        u"name."))
      return true;
    return refuse(RouteFocus::Address);
  }
  return true;
}

// Marks the PLAs of the listed entries and returns the lowest unmarked one from 1 to 255, or empty
// text when none is left. PLA 0 can be marked but is not offered.
Text RouteTool::NextFreePla() const {
  const Editor& e = *editor;
  std::array<bool, 256> used{};
  // A bound that is no whole number from 0 to 255 marks nothing: the table has 256 flags.
  const auto value = [](const Text& text, int& out) {
    Text plain = text;
    if (plain.empty()) {
      out = 0;
      return true;
    }
    if (!GenSub1::IsNumberInRange(plain, 0, 255)) return false;
    out = int(bound(plain));
    return true;
  };
  for (int r = 1; r <= e.ObjectCount; ++r) {
    const auto& row = e.Objects[size_t(r)];
    int low = 0, high = 0;
    if (!value(row[kFieldMinPla], low)) continue;
    if (!row[kFieldMaxPla].empty() && !same(row[kFieldMaxPla], u"255")) {
      // A bad Max PLA drops the whole entry: 11 to 300 marks nothing, so 11 can still be offered.
      if (!value(row[kFieldMaxPla], high)) continue;
      for (int p = low; p <= high; ++p) used[size_t(p)] = true;
    } else {
      used[size_t(low)] = true;
    }
  }
  for (int p = 1; p <= 255; ++p)
    if (!used[size_t(p)]) return wide(std::to_string(p));
  return {};
}

// Builds the argument text for a row and a channel slot. A row outside the list falls back to the
// empty row 0. Parts after PLA bring their own leading space, so without a PLA the text starts
// with a space.
Text RouteTool::ConnectArguments(int row, int channel) const {
  const Editor& e = *editor;
  const std::vector<Text>& r = row >= 1 && row <= e.ObjectCount ? e.Objects[size_t(row)] : e.Objects[0];
  const auto field = [&](int f) { return size_t(f) < r.size() ? r[size_t(f)] : Text(); };
  Text text;
  if (bound(field(kFieldMinPla)) > 0) text += u"PLA=" + field(kFieldMinPla);
  if (bound(field(kFieldMinEla)) > 0) text += u" ELA=" + field(kFieldMinEla);
  // The count includes both ends: ELA 1 to 4 gives 4 - 1 + 1 = 4 controllers.
  if (bound(field(kFieldMaxEla)) > 0)
    text += u" NoOfCtrl=\"" + wide(std::to_string(bound(field(kFieldMaxEla)) - bound(field(kFieldMinEla)) + 1)) + u"\"";
  if (channel > 0 && channel < int(channels.size()) && channels[size_t(channel)].kind == kKindModemGroup) {
    text += u" ModemGroup=" + field(kFieldDevice);
    if (!field(kFieldAddress).empty()) text += u" PhoneNo=" + field(kFieldAddress);
  }
  return text + u" ShowAll=Yes";
}

// Tells the form what to offer for the address of the chosen channel. An unknown channel or "None"
// returns early or falls to the default case, with no label or choices set.
RouteTool::AddressField RouteTool::AddressFieldFor(const Text& channelText) const {
  AddressField out;
  out.channel = ResolveChannel(channelText);
  if (out.channel <= 0 || out.channel >= int(channels.size())) return out;
  const RouteChannel& c = channels[size_t(out.channel)];
  const Text defaultItem = c.defaultAddress.empty() ? Text() : u"(Default: " + c.defaultAddress + u")";
  switch (c.kind) {
    case kKindSerial:
      // A channel that has its own port and is not the default gets just its default item, in line
      // with ValidateRoutingEntry, which questions a different port there.
      if (c.defaultAddress.empty() || out.channel == defaultChannel)
        for (int i = 1; i <= 12; ++i) out.items.push_back(u"COM" + wide(std::to_string(i)));
      if (!defaultItem.empty()) out.items.push_back(defaultItem);
      out.label = u"Po&rt:";
      out.enabled = true;
      break;
    case kKindTcp:
      out.items = {u"192.168.1.1", u"Auto"};
      if (!defaultItem.empty()) out.items.push_back(defaultItem);
      out.label = u"Add&ress:";
      out.enabled = true;
      break;
    case kKindModemGroup:
      out.items = {u"0123456789"};
      out.label = u"Phone Numbe&r:";
      out.enabled = true;
      break;
    default: break;
  }
  return out;
}

// Makes a computer folder the current one. "..." is the entry ComputerList gives for an unreadable
// directory file and is refused. The project is set before the folder is checked, so it stays set
// even when the result is false.
bool SetCurrentComputer(const Text& folder, bool keepFolder) {
  if (folder.empty() || folder == u"...") return false;
  GenSub1::SetCurrentProject(GenSub1::DirPart(folder), keepFolder);
  if (!GenSub1::FileExists(GenSub1::PathJoin(folder, u"VEKanim.Ini")) &&
      !GenSub1::FileExists(GenSub1::PathJoin(folder, u"VEKscan.Vk4")))
    return false;
  for (const char16_t* section : {u"Morvane", u"VEKoperator 4"})
    VEKintpSetProfileStringW(u"Morvane.Ini", section, u"CurrentComputer", folder.c_str(), 0x80000000u);
  // The file written is the user's: that one is announced.
  const Text written = VEKlibDLL::TransVirtDrive(u"CurrentUser:\\Morvane.Ini", 0);
  FileWatchFileChangedW(written.c_str(), 0);
  if (!keepFolder) {
    std::error_code ec;
    // The error code keeps the call from throwing; a failed change of directory does not alter the
    // result.
    std::filesystem::current_path(files::toHostPath(narrow(folder)), ec);
  }
  return true;
}

// Reads the computer names of a project folder. A missing directory file gives an empty list,
// while one that cannot be opened gives the single entry "...", so the caller can tell the two
// apart.
std::vector<Text> ComputerList(const Text& folder) {
  std::vector<Text> names;
  const Text file = GenSub1::PathJoin(folder, u"Computrs.Dir");
  if (!GenSub1::FileExists(file)) return names;
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  const std::string path = narrow(VEKlibDLL::TransVirtDrive(file, 0x80000000u));
  if (!VEKintpOpenReadProfileFile(path.c_str(), &profile, nullptr, 0x80000000u, &status, nullptr) || !profile) {
    names.push_back(u"...");
    return names;
  }
  VEKINTPPOS position = nullptr;
  Text comment;
  // position carries the search from one section to the next; it has to live outside the loop or
  // the first section would be found again.
  while (VEKINTPHANDLE section = VEKintpDLL::GetProfileSectionByName(profile, u"Computer", comment, position, 0)) {
    Text name, note;
    VEKINTPPOS at = nullptr;
    VEKintpDLL::GetProfileParamByName(section, u"Name", name, note, u"", at, 0);
    // The name becomes part of a folder that is opened and recorded for the whole machine.
    if (name.find(u'\\') != Text::npos || name.find(u'/') != Text::npos || name.find(u"..") != Text::npos ||
        name.find(u':') != Text::npos)
      continue;
    names.push_back(name);
  }
  VEKintpDeleteIntpHandle(&profile);
  return names;
}

// Not the same test as in SetCurrentComputer, which accepts VEKanim.Ini instead of Vk4Run.Vk4, so
// a folder can pass one and fail the other.
bool IsComputerFolder(const Text& folder) {
  return GenSub1::FileExists(GenSub1::PathJoin(folder, u"Vk4Run.Vk4")) ||
         GenSub1::FileExists(GenSub1::PathJoin(folder, u"VEKscan.Vk4"));
}

// The parameter is a local copy that OpenRoutingFile updates; the editor takes the mode over even
// when the open fails.
bool RouteTool::ToolOpen(const Text& path, bool readOnly) {
  const bool opened = OpenRoutingFile(path, readOnly);
  editor->ReadOnly = readOnly;
  return opened;
}

// The buffer is completed from the row first, because the check reads the whole entry and not just
// the changed fields.
bool RouteTool::ToolReadForm(int row) {
  editor->FillUnchangedFields(row);
  return ValidateRoutingEntry();
}

// For a save, text is the folder to write to. Release and closing both drop the lock, and codes
// not handled here are answered with kTrue.
int16_t RouteTool::ToolNotify(int16_t code, Text& text) {
  switch (code) {
    case editor::kNotifySave: return SaveRoutingFile(text) ? kTrue : editor::kFalse;
    case editor::kNotifyReleased:
    case editor::kNotifyClosing: ReleaseFile(); return kTrue;
    default: return kTrue;
  }
}

}  // namespace vek::routetool

// ChannelTool's channel file model: the tables, open, save, list texts and the channel check.
#include "channeltool/channel_tool.h"

#include <filesystem>
#include <system_error>

#include "comsettings/channel_config.h"
#include "comsettings/settings_files.h"
#include "toolcommon/default_channels.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/comclient.h"
#include "vekglib/file_watch.h"
#include "vekglib/host_path.h"

namespace vek::channeltool {

using namespace toolcommon;
using editor::Editor;
using editor::kTrue;
using editor::ObjectTypeRecord;

namespace {

// Status bit of the file open calls, tested in lock: the file was opened, but only for reading.
constexpr uint32_t kOpenedReadOnly = 0x02000000u;

// The position is the meaning: key k - 1 here belongs to GeneralValues[k] in the editor. Other
// methods use fixed numbers for it, 1 for the default channel, 4 for IncomingTCPIP, 9 for Password
// and 10 for RequirePassword, so a new order here would mix up the values.
const char* const kServerKeys[] = {"Default",     "Trace",          "RouteTable",        "IncomingTCPIP",
                                   "PublicCalls", "AutoCheck",      "IncomingTcpIpPort", "ComRetries",
                                   "Password",    "RequirePassword"};
// Runs parallel to kServerKeys; both lists must keep the same length and order.
const char16_t* const kServerTitles[] = {u"Default channel",
                                         u"Log mode",
                                         u"Route table",
                                         u"Server",
                                         u"Public calls",
                                         u"Auto Check Revision",
                                         u"Server TCP/IP Port Number",
                                         u"Communication Retries",
                                         u"Password",
                                         u"Require Password"};

std::string narrow(const Text& t) { return toolcommon::toAnsi(t); }
Text wide(const std::string& s) { return toolcommon::fromAnsi(s); }

// Each item ends with a tab, the last one too, so that offered can append the default as one more
// item.
Text comList() {
  Text list;
  for (int i = 1; i <= 12; ++i) list += u"Com" + wide(std::to_string(i)) + u"\t";
  return list;
}

/// A value list with its last item, the shown default.
Text offered(const Text& values, const Text& shownDefault) { return values + u"(Default: " + shownDefault + u")"; }

// Fills slot a of a type; slots count from 1 and attributeCount rises to the highest one set.
// Values must end with a tab: "No\tYes\t" with default "No" becomes "No\tYes\t(Default: No)". An
// open attribute without values gets no list at all, while a closed one always gets at least the
// default item.
void setAttribute(ObjectTypeRecord& t, int a, const Text& key, const Text& title, const Text& def, const Text& help,
                  const Text& values = {}, bool closed = false) {
  const size_t i = size_t(a);
  t.attributeKeys[i] = key;
  t.attributeTitles[i] = title;
  t.defaultTexts[i] = def;
  t.helpTexts[i] = help;
  t.valueLists[i] = values.empty() && !closed ? Text() : offered(values, def);
  t.closedList[i] = closed ? kTrue : editor::kFalse;
  if (a > t.attributeCount) t.attributeCount = int16_t(a);
}

const Text kCrLf = u"\r\n";

}  // namespace

// Reads the number after "COM" leniently: blanks and tabs are dropped anywhere, reading stops at
// the first other character, and a decimal part rounds. " 1 2" gives 12, "7x" gives 7, "3.5" gives
// 4 and "x" gives -1. The caller checks the range, and -1 falls outside it.
long long SerialPortNumber(const Text& rest) {
  Text digits;
  for (char16_t c : rest)
    if (c != u' ' && c != u'\t') digits += c;
  size_t at = 0;
  long long whole = 0;
  bool any = false;
  for (; at < digits.size() && digits[at] >= u'0' && digits[at] <= u'9'; ++at) {
    any = true;
    whole = whole * 10 + (digits[at] - u'0');
    // Tested after each digit, so a long run of digits ends here before the sum can overflow.
    if (whole > 0x7FFFFFFFLL) return -1;  // too large to read
  }
  if (at < digits.size() && digits[at] == u'.') {
    ++at;
    if (at < digits.size() && digits[at] >= u'0' && digits[at] <= u'9') {
      any = true;
      // Only the first decimal counts: "3.49" stays 3 and "3.5" becomes 4.
      if (digits[at] >= u'5') ++whole;
    }
  }
  return any ? whole : -1;
}

// Only notes the folder it was asked about and reports success; no settings are changed.
// OpenChannelFile falls back to it when no other updater is set.
bool KeepCommSettings::UpdateCommSettings(const Text& computerFolder) {
  asked.push_back(computerFolder);
  return true;
}

// Asks nothing and returns NotBound unless BoundMode is set to yes. Otherwise Yes starts HostBind,
// No has the updater create the settings for project and computer, and any other reply counts as
// Cancel. The caller acts on the returned value, since this function neither closes the tool nor
// opens the file.
BoundAnswer AskBoundMode(const Text& what, CommSettingsUpdate& update) {
  if (!GenSub1::IsYes(GenSub1::GetProfileSetting(kMorvaneFile, u"VEKcom", u"BoundMode", u"")))
    return BoundAnswer::NotBound;
  const Text project = GenSub1::GetProfileSetting(kMorvaneFile, u"Morvane", u"ThisProject", u"(unknown)");
  const Text computer = GenSub1::GetProfileSetting(kMorvaneFile, u"Morvane", u"HostBind", u"(unknown)");
  const Text question =
      u"Can not open to configure the communication " + what + u"." + kCrLf + kCrLf +
      u"This (physical) computer is attached to the following (logical) computer:" + kCrLf + u"  * Project: " +
      GenSub1::ProjectRelativeName(project) + kCrLf + u"  * Computer: " + computer + kCrLf +
      u"The communication settings for this (physical) computer will be created automatically from the "
      u"configuration in Plant Designer." +
      kCrLf + kCrLf + u"Do you wish to configure the communication settings manually instead? " + kCrLf + kCrLf +
      u"You have two possibilities: " + kCrLf + u"  * Detach this (physical) computer" + kCrLf +
      u"  * Reattach to the (logical) computer, and choose to configure the communication settings manually (by "
      u"using the button 'More >>').";
  switch (GenSub1::AskYesNoCancel(question)) {
    case GenSub1::kYes: GenSub1::StartApplication(u"Prod:\\Program\\HostBind.Exe", u""); return BoundAnswer::Yes;
    case GenSub1::kNo: update.UpdateCommSettings(project + u"\\" + computer); return BoundAnswer::No;
    default: return BoundAnswer::Cancel;
  }
}

// The server start is a replaceable function; SaveChannelFile calls it only if one is set.
ChannelTool::ChannelTool() {
  startServer = [] { VEKcomStartIfNotStarted(); };
}

ChannelTool::~ChannelTool() { ReleaseFile(); }

// The index counts from 1 to 10 as in GeneralKeys and is not checked here, so the caller must stay
// in that range.
const char* ChannelTool::serverKey(int index) { return kServerKeys[index - 1]; }

// May be called at any time and repeatedly: the handle is closed only if there is one and is null
// afterwards. Open, save and the destructor rely on this.
void ChannelTool::ReleaseFile() {
  if (file_) VEKfileClose(&file_);
  file_ = nullptr;
}

// Must run before the other methods, as they reach the tables through the editor pointer and the
// file through filePath, which is set in the call below. The editor is not owned and has to
// outlive its use here.
void ChannelTool::ToolDefine(Editor& e) {
  editor = &e;
  DefineChannelAttributes();
}

// Describes the channel file to the editor: which column and general value belongs to which key,
// and which attributes each channel type has. Loading, saving, checking and printing all walk
// these tables, so an attribute added here is read, written and printed without further code, but
// is checked only if ValidateChannelAttributes names it.
void ChannelTool::DefineChannelAttributes() {
  Editor& e = *editor;
  AutoCheckVEKcom::CreateDefaultChannels();
  // More channels than a window shows fit: the table is sized for every channel a file holds.
  e.SetTableSize(1000, kChannelFields);
  e.ColumnKeys[1] = u"Name";
  e.ColumnKeys[2].clear();
  e.ColumnKeys[3] = u"Type";
  e.ColumnKeys[4] = u"Description";
  // Attributes 1 to 7 take columns 5 to 11. The modem type uses all seven, and the key is made
  // from a single digit, so this scheme ends at nine.
  for (int a = 1; a <= 7; ++a) e.ColumnKeys[size_t(a) + 4] = u"Attribute" + Text(1, char16_t(u'0' + a));
  for (int k = 1; k <= 10; ++k) {
    e.GeneralKeys[size_t(k)] = wide(kServerKeys[k - 1]);
    e.GeneralTitles[size_t(k)] = kServerTitles[k - 1];
  }
  e.ToolTitle = u"Communication Channels";
  e.ObjectTypeWord = u"Communication Channel";
  e.ConfigurationTitle = u"Communcations Channels";
  e.ClipboardTag = u"Communication Device";
  e.DomainKind.clear();
  e.DocumentPath = u"AllLocalUsers:\\VEKcom.Ini";
  e.NameField = 1;
  e.PrivateSettingsFile = u"VEKsys.Ini";
  e.ToolPrintsObjects = kTrue;
  e.HelpFile = u"Projects.chm";
  e.HelpContext = 145;

  // The modem properties files, as the file system lists them.
  modemProperties.clear();
  const std::string modems = files::toHostPath(narrow(VEKlibDLL::TransVirtDrive(u"SLib:\\Modems", 0x80000000u)));
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(modems, ec)) {
    const std::string file = entry.path().filename().string();
    const std::string ext = ".VekModemProperties";
    // The name must be longer than the extension, which keeps the substr start in range and leaves
    // at least one character: "Generic.VekModemProperties" is listed as "Generic".
    if (file.size() > ext.size() && comsettings::sameName(file.substr(file.size() - ext.size()), ext))
      modemProperties.push_back(wide(file.substr(0, file.size() - ext.size())));
  }
  Text modemList;
  for (const Text& m : modemProperties) modemList += m + u"\t";

  const Text com = comList();
  ObjectTypeRecord serial;
  serial.key = wide(comsettings::kSerialType);
  serial.title = u"Serial port";
  setAttribute(serial, 1, u"Port", u"Default port", u"Com1",
               u"The default port device to use for this communication channel." + kCrLf +
                   u"The device names are defined in Windows.",
               com);
  setAttribute(serial, 2, u"BitRate", u"Bit rate (bps)", u"9600",
               u"The communication speed to use for this communication channel.",
               u"28800\t19200\t14400\t9600\t4800\t2400\t1200\t600\t300\t");
  setAttribute(serial, 3, u"Handshake", u"Flow control", u"No",
               u"Selects if handshaking with CTS shall be handled." + kCrLf +
                   u"This might be required by some communication devices to wait for the communication direction "
                   u"to change (send/receive switch-over).",
               u"No\tHardware\t", true);
  // No values are passed, so this is a free text field without a list; the same goes for the other
  // time-outs.
  setAttribute(serial, 4, u"MessageTimeOut", u"Message time-out (ms)", u"< 100 ms",
               u"Time-out to wait for a communication answer." + kCrLf +
                   u"It might be necessary to increase this when using communication devices with long delays.");
  setAttribute(serial, 5, u"CharTimeOut", u"Character time-out (ms)", u"< 100 ms",
               u"Time-out to wait between characters in a communication answer." + kCrLf +
                   u"It might be necessary to increase this when using communication devices that buffers the "
                   u"messages and sometimes creates delayes in the character stream.");
  setAttribute(serial, 6, u"CtsTimeOut", u"CTS time-out (ms)", u"5000 ms",
               u"Time-out to wait for CTS (when using flow control).");

  ObjectTypeRecord tcp;
  tcp.key = wide(comsettings::kTcpType);
  tcp.title = u"TCP/IP Network";
  setAttribute(tcp, 1, u"Host", u"Default address", u"No",
               u"The default network address (numerical or name) to use for this communication channel." + kCrLf +
                   u"This can be used when you have only ONE communication route of type TCP/IP Network" + kCrLf +
                   u"If you have SEVERAL communication routes, the IP adress shall be configured in Communication "
                   u"Routing Tool instead.");
  setAttribute(
      tcp, 2, u"Port", u"TCP/IP Port", u"26486",
      u"The TCP/IP Port number to use." + kCrLf + u"This can be used to be able to communicate through fire walls.");
  setAttribute(tcp, 3, u"Password", u"Password", u"None", u"The network password to use when communicating encrypted.");
  setAttribute(tcp, 4, u"RequirePassword", u"RequirePassword", u"No",
               u"Selects that password (and encryption) is required to communicate.", u"No\tYes\t", true);

  ObjectTypeRecord group;
  group.key = wide(comsettings::kModemGroupType);
  group.title = u"Dial-Up Modem Group";
  // The title is empty, so PrintChannel prints the key in its place.
  setAttribute(group, 1, u"Password", u"", u"QZW", u"The password needed to accept the dial-up connections.");
  setAttribute(group, 2, u"DialUpRetries", u"Number of retries", u"3",
               u"Number of dial-up retries when having problems to connect.");
  setAttribute(group, 3, u"MaxNoOfIn", u"Max number of in", u"All modems",
               u"Max number of simultanoeus incoming dial-up connections (for alarms) allowed.");
  setAttribute(group, 4, u"MaxNoOfOut", u"Max number of out", u"All modems",
               u"Max number of simultanoeus outgoing dial-up connections (commanded AND for synchronize) allowed.");
  setAttribute(group, 5, u"MaxNoOfSync", u"Max number of sync", u"Max number of out",
               u"Max number of simultanoeus dial-up connections for synchronize allowed .");
  setAttribute(group, 6, u"BreakDelay", u"Break delay (s)", u"6 s",
               u"Delay until breaking a commanded connection (in seconds).");

  ObjectTypeRecord modem;
  modem.key = wide(comsettings::kModemType);
  modem.title = u"Dial-Up Modem";
  setAttribute(modem, 1, u"DialUpGroup", u"Dial-Up Modem Group", u"",
               u"The dial-up modem group this modem belongs to.");
  // Set directly rather than through setAttribute, which would have given the closed list an item
  // for an empty default. The value list stays empty here; the group itself is filled in by
  // ApplyGroupRule.
  modem.closedList[1] = kTrue;
  setAttribute(modem, 2, u"Port", u"Serial port", u"None",
               u"The serial port device for this modem." + kCrLf + u"The device names are defined in Windows.", com);
  setAttribute(modem, 3, u"BitRate", u"Bit rate (bps)", u"9600", u"The communication speed to use with this modem.",
               u"9600\t2400\t");
  setAttribute(modem, 4, u"MessageTimeOut", u"Message time-out (ms)", u"400 ms",
               u"Time-out to wait for a communication answer." + kCrLf +
                   u"It might be necessary to increase this when using modems with long delays.");
  setAttribute(modem, 5, u"CharTimeOut", u"Character time-out (ms)", u"< 100 ms",
               u"Time-out to wait between characters in a communication answer." + kCrLf +
                   u"It might be necessary to increase this when using communication modems that buffers the "
                   u"messages and sometimes creates delayes in the character stream.");
  setAttribute(modem, 6, u"DialUpTimeOut", u"Dial-Up time-out (s)", u"45 s",
               u"Time-out to wait for the modem to dial and establish a connection.");
  setAttribute(modem, 7, u"PropertiesFile", u"Properties file", u"",
               u"Path and file name for a file containing descriptions about how to use a certain type of modem.");
  // Written after setAttribute because the list shows Generic as the default while the default
  // text is empty. ValidateChannelAttributes puts "Generic" into a field left blank, which matches
  // this item.
  modem.valueLists[7] = modemList + u"(Default: Generic)";
  modem.closedList[7] = kTrue;

  // Entry 0 is a blank placeholder, so that type numbers start at 1 and a 0 from FindObjectType
  // can mean an unknown type. The name list in ToolNotify follows the same order: serial 1,
  // network 2, group 3, modem 4.
  e.Types = {ObjectTypeRecord{}, serial, tcp, group, modem};
  // Resolved once here; opening and saving use this path and ignore the one passed to them.
  filePath = VEKlibDLL::TransVirtDrive(e.DocumentPath, 0x80000000u);
}

// Opens the file and keeps the handle in file_, which holds the lock. A request for writing can
// still end read-only, and openedReadOnly then tells the caller. On failure no handle is left and
// openedReadOnly is not changed.
bool ChannelTool::lock(bool readOnly, bool& openedReadOnly) {
  uint32_t status = 0;
  const std::string path = narrow(filePath);
  const int32_t opened = readOnly ? VEKfileOpenReadOnly(path.c_str(), &file_, 0, &status, nullptr)
                                  : VEKfileOpenReadLock(path.c_str(), &file_, 0, &status, nullptr);
  if (opened == 0 || !file_) {
    ReleaseFile();
    return false;
  }
  openedReadOnly = readOnly || (status & kOpenedReadOnly) != 0;
  return true;
}

// Loads the channels in this order: bound mode question, lock, server section, channel sections.
// The parameter readOnly works both ways: it comes in as the wish and goes out as the mode really
// reached. The old list is emptied first, so it is gone even when the method returns false.
bool ChannelTool::OpenChannelFile(const Text& /*path*/, bool& readOnly) {
  Editor& e = *editor;
  e.ResetObjectList();
  // The handle of an earlier open goes first, so that the tool does not meet its own lock.
  ReleaseFile();
  if (!readOnly) {
    KeepCommSettings keep;
    switch (AskBoundMode(u"channels", update ? *update : keep)) {
      case BoundAnswer::Yes:
        // HostBind has been started by now, so the tool asks to be closed instead of opening the
        // file.
        exitRequested = true;
        if (shutdown) shutdown();
        return false;
      case BoundAnswer::Cancel: return false;
      // The settings come from the project, so the channels are opened for viewing only.
      case BoundAnswer::No: readOnly = true; break;
      case BoundAnswer::NotBound: break;
    }
  }
  // A missing file opens empty and without a lock; the first save makes it.
  const bool exists = GenSub1::FileExists(filePath);
  // The same variable is the request and the result: the file may turn out to be read-only
  // although writing was asked for, and the rest of the load then follows that.
  if (exists && !lock(readOnly, readOnly)) return false;
  comsettings::ProfileDocument document;
  if (exists) {
    if (const std::error_code ec = comsettings::ProfileDocument::read(narrow(filePath), document)) {
      GenSub1::ShowMessage(u"The file " + filePath + u" cannot be read: " + wide(ec.message()));
      return false;
    }
  }
  // Only the first server section is read; later ones are ignored.
  const std::vector<size_t> server = document.sectionsNamed(comsettings::kServerSection);
  e.GeneralValues[1].clear();
  serverKept_.clear();
  if (!server.empty()) {
    for (int k = 1; k <= 10; ++k)
      e.GeneralValues[size_t(k)] = wide(document.value(server.front(), kServerKeys[k - 1]).value_or(""));
    const auto& known = comsettings::serverKeyOrder();
    // Server keys that are not in the known order are held in serverKept_ and written back on
    // save. Of a repeated key only the first is held, so save sets each one once.
    for (const std::string& key : document.keys(server.front())) {
      bool isKnown = false;
      for (auto k : known) isKnown = isKnown || comsettings::sameName(k, key);
      bool seen = false;
      for (const auto& kept : serverKept_) seen = seen || comsettings::sameName(kept.first, key);
      if (!isKnown && !seen) serverKept_.emplace_back(key, document.value(server.front(), key).value_or(""));
    }
  }
  for (size_t section : document.sectionsNamed(comsettings::kDeviceSection)) {
    // The next row is filled in place beyond the current count and becomes part of the list
    // through AddLoadedObject below.
    auto& row = e.Objects[size_t(e.ObjectCount) + 1];
    // Copying row 0 clears whatever an earlier load left in this slot, such as attributes the new
    // channel does not have.
    row = e.Objects[0];
    const auto value = [&](std::string_view key) { return document.value(section, key).value_or(""); };
    const std::string type = value("Type");
    row[kFieldName] = wide(value("Name"));
    row[kFieldTitle] = wide(value(kTitleKey));
    row[kFieldType] = wide(type);
    row[kFieldDescription] = wide(value("Description"));
    // For an unknown type this is 0: no attribute columns are filled, and the attributes land
    // among the kept keys instead, so they survive a save.
    const int t = e.FindObjectType(row[kFieldType]);
    std::vector<std::string> known = {"Name", "Type", "Description", kTitleKey};
    if (t) {
      for (int a = 1; a <= e.Types[size_t(t)].attributeCount; ++a) {
        const std::string key = narrow(e.Types[size_t(t)].attributeKeys[size_t(a)]);
        row[size_t(kFieldAttribute1 + a - 1)] = wide(value(key));
        known.push_back(key);
      }
    }
    // Keys the tool does not know (a local port's settings, the subtype, the penalty) go back
    // into the file after the known ones.
    Text kept;
    // A key that appears twice in a section is kept once, with the value that the lookup by name
    // returns.
    std::vector<std::string> seen;
    for (const std::string& key : document.keys(section)) {
      bool skip = false;
      for (const auto& k : known) skip = skip || comsettings::sameName(k, key);
      for (const auto& k : seen) skip = skip || comsettings::sameName(k, key);
      if (skip) continue;
      seen.push_back(key);
      // One "key=value" line per key. SaveChannelFile takes this text apart again, so the form
      // must stay the same in both places.
      kept += wide(key) + u"=" + wide(value(key)) + u"\n";
    }
    row[kFieldKeptKeys] = kept;
    if (!e.AddLoadedObject()) {
      GenSub1::ShowMessage(u"The channel file holds more channels than the tool can show.");
      break;
    }
  }
  // A viewer needs no lock once the text is read; an open for writing keeps the handle until the
  // file is saved or released.
  if (readOnly) ReleaseFile();
  return true;
}

// Marks the default channel with "* " and indents modems by three blanks below their group. A
// channel without a name is not marked, since it would otherwise match an empty default. The text
// depends on GeneralValues[1], so rows must be set again when the default changes.
Text ChannelTool::ChannelListText(int row) {
  const auto& r = editor->Objects[size_t(row)];
  Text text = r[kFieldName];
  if (!text.empty() && comsettings::sameName(narrow(editor->GeneralValues[1]), narrow(text))) text = u"* " + text;
  if (comsettings::sameName(narrow(r[kFieldType]), comsettings::kModemType)) text = u"   " + text;
  return text;
}

// Writes the model in steps: settle the default channel, build the document, start the server if
// wanted, release the lock, write, announce the change and lock again. An error while the document
// is built is reported before the old file is touched.
bool ChannelTool::SaveChannelFile(const Text& /*path*/) {
  Editor& e = *editor;
  bool found = false;
  for (int row = 1; row <= e.ObjectCount; ++row)
    found = found || comsettings::sameName(narrow(e.Objects[size_t(row)][kFieldName]), narrow(e.GeneralValues[1]));
  // The default may name a channel that is gone, or be empty after a delete. The first row then
  // takes over and its list text is set again to show the mark; with no channels the default
  // becomes empty.
  if (!found) {
    e.GeneralValues[1] = e.ObjectCount > 0 ? e.Objects[1][kFieldName] : Text();
    if (e.ObjectCount > 0) e.view().listSetText(1, ChannelListText(1));
  }
  // The document is built from nothing, so only the general values, the rows and the kept keys
  // reach the new file. Whatever is to survive a save must have been put into one of these by the
  // load.
  comsettings::ProfileDocument document = comsettings::ProfileDocument::parse("");
  size_t section = 0;
  if (document.addSection(comsettings::kServerSection, section)) return false;
  std::error_code ec;
  // Each step runs only while ec is clear, so the first error stops the rest and is still there
  // for the message below. Empty values are left out, and a missing key reads back as empty.
  for (int k = 1; k <= 10 && !ec; ++k)
    if (!e.GeneralValues[size_t(k)].empty())
      ec = document.set(section, kServerKeys[k - 1], narrow(e.GeneralValues[size_t(k)]));
  for (const auto& kept : serverKept_)
    if (!ec && !kept.second.empty()) ec = document.set(section, kept.first, kept.second);
  // Sections are written in row order, which matters because ApplyGroupRule finds a modem's group
  // by its place in the list.
  for (int row = 1; row <= e.ObjectCount && !ec; ++row) {
    const auto& r = e.Objects[size_t(row)];
    if ((ec = document.addSection(comsettings::kDeviceSection, section))) break;
    const auto put = [&](const std::string& key, const Text& value) {
      if (!ec && !value.empty()) ec = document.set(section, key, narrow(value));
    };
    put("Name", r[kFieldName]);
    put("Type", r[kFieldType]);
    put("Description", r[kFieldDescription]);
    put(kTitleKey, r[kFieldTitle]);
    // The attributes of an unknown type are not in the columns but among the kept keys, which are
    // written next.
    if (const int t = e.FindObjectType(r[kFieldType])) {
      for (int a = 1; a <= e.Types[size_t(t)].attributeCount; ++a)
        put(narrow(e.Types[size_t(t)].attributeKeys[size_t(a)]), r[size_t(kFieldAttribute1 + a - 1)]);
    }
    const Text& kept = r[kFieldKeptKeys];
    // Splits the kept text at line ends and each line at its first equals sign, so a value may
    // contain further ones: "A=1\nB=x=y\n" gives A with 1 and B with x=y. The last line may lack
    // its line end.
    for (size_t at = 0; at < kept.size();) {
      const size_t end = kept.find(u'\n', at);
      const Text line = kept.substr(at, end == Text::npos ? Text::npos : end - at);
      at = end == Text::npos ? kept.size() : end + 1;
      const size_t eq = line.find(u'=');
      if (eq != Text::npos) put(narrow(line.substr(0, eq)), line.substr(eq + 1));
    }
  }
  if (ec) {
    GenSub1::ShowMessage(u"The channels cannot be written: " + wide(ec.message()));
    return false;
  }
  if (GenSub1::IsYes(e.GeneralValues[4]) && startServer) startServer();
  // The tool's own handle is let go before the file is written by its path; the lock is taken
  // again at the end.
  ReleaseFile();
  // The file holds line passwords: a file readable by the owner's group stays so, any other
  // becomes readable by its owner alone, never more than it was.
  const std::string host = files::toHostPath(narrow(filePath));
  std::error_code statError;
  const auto perms = std::filesystem::status(host, statError).permissions();
  // The error is tested first because a failed status carries no usable permissions. A file that
  // does not exist yet is therefore written for its owner alone.
  const bool groupReadable = !statError && (perms & std::filesystem::perms::group_read) != std::filesystem::perms::none;
  if ((ec = comsettings::ChannelFile(document).write(narrow(filePath), groupReadable))) {
    GenSub1::ShowMessage(u"The file " + filePath + u" cannot be written: " + wide(ec.message()));
    return false;
  }
  // The server reads the channels again when it is told of the change, as after a route's save.
  FileWatchFileChanged(narrow(filePath).c_str(), 0);
  e.view().processEvents();
  bool readOnly = false;
  // Takes the lock for further editing. A false from here means that the lock could not be had
  // again, although the file has been written by then.
  if (!lock(false, readOnly)) return false;
  return true;
}

// Remembers the attribute whose value was refused and moves the cursor there if a handler is set.
// In focusRow, 0 stands for no field and -1 for the name.
void ChannelTool::focus(int row) {
  focusRow = row;
  if (focusCell) focusCell(row);
}

// Checks the edit buffer and also tidies it: the name is trimmed, an empty type becomes serial,
// ports get one spelling and a blank modem properties file becomes Generic. It stops at the first
// refused field, so the user sees one message at a time. For some fields the user may insist on
// the value; numbers out of range are refused outright.
bool ChannelTool::ValidateChannelAttributes(int /*row*/) {
  Editor& e = *editor;
  auto& b = e.EditBuffer;
  focusRow = 0;
  // 1. The name.
  Text& name = b[kFieldName];
  const size_t first = name.find_first_not_of(u' ');
  // Only blanks at the ends are removed. A name of blanks alone becomes empty, which the character
  // test below lets through.
  name = first == Text::npos ? Text() : name.substr(first, name.find_last_not_of(u' ') - first + 1);
  static const Text allowed = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  bool plain = true;
  for (char16_t c : name) {
    // Only a to z are raised to upper case, so accented letters are not in the allowed set, nor is
    // a blank inside the name.
    const char16_t upper = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    plain = plain && allowed.find(upper) != Text::npos;
  }
  if (!plain) {
    // Set before the question so that the name is marked while it is open; if the user accepts the
    // name anyway, the mark is taken back.
    focusRow = -1;
    if (e.view().nameBox()) e.view().focusName();
    if (!GenSub1::ConfirmOkDefaultCancel(u"The channel name is a reserved word or contains non-allowed characters!"))
      return false;
    focusRow = 0;
  }
  // 2. The type.
  if (b[kFieldType].empty()) b[kFieldType] = wide(comsettings::kSerialType);
  const auto attribute = [&](int a) -> Text& { return b[size_t(kFieldAttribute1 + a - 1)]; };
  // An empty port is accepted. A readable one is rewritten, so "COM 07" becomes "Com7". Anything
  // else, such as "COM300", is left as typed and needs the user's consent.
  const auto port = [&](int a, const Text& text) {
    Text& v = attribute(a);
    if (v.empty()) return true;
    if (v.size() >= 4 && comsettings::sameName(narrow(v.substr(0, 3)), "COM")) {
      const long long n = SerialPortNumber(v.substr(3));
      if (n >= 1 && n <= 256) {
        v = u"Com" + wide(std::to_string(n));
        return true;
      }
    }
    if (GenSub1::ConfirmOkDefaultCancel(text)) return true;
    focus(a);
    return false;
  };
  // Unlike port, this leaves the user no choice to keep the value: it shows the text, moves to the
  // field and fails.
  const auto number = [&](int a, int32_t low, int32_t high, const Text& text) {
    if (GenSub1::IsNumberInRange(attribute(a), low, high)) return true;
    GenSub1::ShowMessage(text);
    focus(a);
    return false;
  };
  const Text bitRate = u"The Bit rate must be a numerical value between 150 and 115200 (bits per second).";
  const Text messageTimeOut = u"The Message time-out must be a numerical value less than 10000 (milliseconds).";
  const Text charTimeOut = u"The Character time-out must be a numerical value less than 10000 (milliseconds).";
  const std::string type = narrow(b[kFieldType]);
  // The checks are joined so that the first failure ends the chain. Attribute 3, the flow control,
  // is not among them because it comes from a closed list.
  if (comsettings::sameName(type, comsettings::kSerialType)) {
    return port(1, u"The default port is not a valid Windows serial device (Com1 - Com256).") &&
           number(2, 150, 115200, bitRate) && number(4, 0, 10000, messageTimeOut) && number(5, 0, 10000, charTimeOut) &&
           number(6, 100, 10000, u"The CTS time-out must be a numerical value less than 10 000 (milliseconds).");
  }
  if (comsettings::sameName(type, comsettings::kTcpType)) {
    Text& host = attribute(1);
    // Only text that starts with a digit is held against the form of an IP address. "10.0.0"
    // brings up the question, while a name such as "server1" passes unasked.
    if (!host.empty() && host[0] >= u'0' && host[0] <= u'9' && !GenSub1::IsIpAddress(host)) {
      if (!GenSub1::ConfirmOkDefaultCancel(u"The Default address is not a valid IP address or DNS name.")) {
        focus(1);
        return false;
      }
    }
    return number(2, 1, 65535, u"The TCP/IP Port must be a numerical value between 1 and 65535 (a IP port number).");
  }
  if (comsettings::sameName(type, comsettings::kModemType)) {
    const bool ok = port(2, u"The port is not a valid Windows serial device (Com1 - Com256).") &&
                    number(3, 150, 115200, bitRate) && number(4, 0, 10000, messageTimeOut) &&
                    number(5, 0, 10000, charTimeOut) &&
                    number(6, 10, 180, u"The dial-Up time-out must be a numerical value between 10 and 180 (seconds).");
    // Filled in only after the other checks pass, so a refused form keeps its blank field.
    if (ok && attribute(7).empty()) attribute(7) = u"Generic";
    return ok;
  }
  // Modem groups and unknown types have no attribute checks.
  return true;
}

// OpenChannelFile may change its own copy of readOnly, so the editor's mode is set after the call,
// from the result and not from the request.
bool ChannelTool::ToolOpen(const Text& path, bool readOnly) {
  const bool opened = OpenChannelFile(path, readOnly);
  editor->ReadOnly = readOnly;
  return opened;
}

bool ChannelTool::ToolReadForm(int row) {
  // Comes first because the check reads the whole edit buffer, not only the fields that were
  // changed.
  editor->FillUnchangedFields(row);
  return ValidateChannelAttributes(row);
}

namespace {
bool isType(const Text& type, const char* key) { return comsettings::sameName(narrow(type), key); }
bool sameText(const Text& a, const Text& b) { return comsettings::sameName(narrow(a), narrow(b)); }
}  // namespace

// A modem belongs to the nearest group above it, and this keeps the stored group name in line with
// that. It must run while the new object is still only in the edit buffer: position is the place
// it will take, and the rows from there on are those that will follow it.
bool ChannelTool::ApplyGroupRule(int position) {
  Editor& e = *editor;
  auto& b = e.EditBuffer;
  constexpr size_t kGroupField = kFieldAttribute1;
  if (isType(b[kFieldType], comsettings::kModemGroupType)) {
    // A new group takes over the modems below it, up to the next group. With group A in row 1 and
    // modems in rows 2 and 3, a group B added at 3 claims the modem in row 3, while row 2 stays
    // with A.
    for (int r = position; r <= e.ObjectCount; ++r) {
      auto& row = e.Objects[size_t(r)];
      if (isType(row[kFieldType], comsettings::kModemGroupType)) break;
      if (isType(row[kFieldType], comsettings::kModemType)) row[kGroupField] = b[kFieldName];
    }
  } else if (isType(b[kFieldType], comsettings::kModemType)) {
    // Searches upwards from the row above; channels of other types in between are passed over. The
    // name found goes into the edit buffer, replacing a group name that came with a pasted modem.
    for (int r = position - 1; r >= 1; --r) {
      const auto& row = e.Objects[size_t(r)];
      if (isType(row[kFieldType], comsettings::kModemGroupType)) {
        b[kGroupField] = row[kFieldName];
        return true;
      }
    }
    GenSub1::ShowMessage(u"Can not add the dial-up modem. It must belong to a dial-up modem group.");
    return false;
  }
  return true;
}

// Extends the selection so that a group is not cut or deleted without its modems. True means go
// on, also when the list does not have the focus and nothing needs to be extended.
bool ChannelTool::SelectGroupModems(bool cut) {
  Editor& e = *editor;
  if (e.view().focus() != editor::Focus::ObjectList) return true;
  bool asked = false;
  std::vector<int> groups;
  for (int r = 1; r <= e.ObjectCount; ++r)
    if (e.Selected[size_t(r)] && isType(e.Objects[size_t(r)][kFieldType], comsettings::kModemGroupType))
      groups.push_back(r);
  for (int g : groups) {
    const Text group = e.Objects[size_t(g)][kFieldName];
    for (int r = 1; r <= e.ObjectCount; ++r) {
      const auto& row = e.Objects[size_t(r)];
      // Modems are matched by the stored group name, not by their place in the list.
      if (!isType(row[kFieldType], comsettings::kModemType) || !sameText(row[kFieldAttribute1], group)) continue;
      if (e.Selected[size_t(r)]) continue;
      // The question comes once for all groups, and only if some modem is not selected yet. It
      // comes before the first row is marked, so a refusal leaves the selection as it was.
      if (!asked) {
        asked = true;
        if (!GenSub1::AskOkCancel(cut ? u"Cutting a dial-up modem group will also cut it's modems."
                                      : u"Deleting a dial-up modem group will also delete it's modems."))
          return false;
      }
      e.Selected[size_t(r)] = editor::kTrue;
      e.view().listSetMarked(r, true);
    }
  }
  if (asked) e.ShowSelection();
  return true;
}

// Works only with exactly one selected channel, and refuses modems and modem groups. The choice
// changes the model alone and reaches the file with the next save.
bool ChannelTool::SetDefaultChannel() {
  Editor& e = *editor;
  if (e.CheckSelection(2) != 1) return false;
  int row = 0;
  for (int r = 1; r <= e.ObjectCount && !row; ++r)
    if (e.Selected[size_t(r)]) row = r;
  if (!row) return false;
  const auto& channel = e.Objects[size_t(row)];
  if (isType(channel[kFieldType], comsettings::kModemGroupType) ||
      isType(channel[kFieldType], comsettings::kModemType)) {
    GenSub1::ShowMessage(u"Can not set communication channel '" + channel[kFieldName] +
                         u"' as default. Only Serial and TCP/IP Network channels can be set as default.");
    return false;
  }
  e.GeneralValues[1] = channel[kFieldName];
  e.Modified = true;
  // All rows are set again, because the mark has to leave the old default as well as appear on the
  // new one.
  for (int r = 1; r <= e.ObjectCount; ++r) e.view().listSetText(r, ChannelListText(r));
  e.view().focusList();
  return true;
}

Text ChannelTool::RouteToolArguments() const { return u"ReadOnly=" + GenSub1::BoolToYesNo(editor->ReadOnly); }

// Both a group and a modem lead to the group's name, the modem through its first attribute. Other
// types and rows outside the list give an empty text.
Text ChannelTool::DialUpOptions(int entry) const {
  const Editor& e = *editor;
  if (entry < 1 || entry > e.ObjectCount) return {};
  const auto& row = e.Objects[size_t(entry)];
  if (isType(row[kFieldType], comsettings::kModemGroupType)) return u"ModemGroup=" + row[kFieldName];
  if (isType(row[kFieldType], comsettings::kModemType)) return u"ModemGroup=" + row[kFieldAttribute1];
  return {};
}

void ChannelTool::ActAsServerClicked(int state) {
  editor->Modified = true;
  // General value 4 is IncomingTCPIP, the one SaveChannelFile looks at to decide whether to start
  // the server.
  editor->GeneralValues[4] = GenSub1::TriStateText(state);
}

bool ChannelTool::AcceptServerSettings(bool required, const Text& password) {
  // An empty password with the requirement on needs the user's consent; without it the method
  // returns before anything is changed.
  if (required && password.empty() &&
      !GenSub1::ConfirmOkDefaultCancel(
          u"When a password is required to communicate, you must configure the network password."))
    return false;
  editor->Modified = true;
  editor->GeneralValues[10] = GenSub1::BoolToYesNo(required);
  editor->GeneralValues[9] = password;
  return true;
}

bool ChannelTool::IsPasswordAttribute(int type, int attribute) const {
  // Type 0 is the blank placeholder and has no password. The attribute number is not checked and
  // must be a valid slot.
  if (type < 1 || type >= int(editor->Types.size())) return false;
  return comsettings::sameName(narrow(editor->Types[size_t(type)].attributeKeys[size_t(attribute)]), "Password");
}

// Rows outside the list print nothing, which also covers the 0 that ToolNotify passes when its
// text holds no digits.
void ChannelTool::PrintChannel(int row) {
  Editor& e = *editor;
  if (row < 1 || row > e.ObjectCount) return;
  const auto& r = e.Objects[size_t(row)];
  const int t = e.FindObjectType(r[kFieldType]);
  e.PrintAttributeLine(u"Name", r[kFieldName]);
  e.PrintAttributeLine(u"Type", t ? e.Types[size_t(t)].title : r[kFieldType]);
  e.PrintAttributeLine(u"Description", r[kFieldDescription]);
  // Without a known type there are no titles for the attributes, so printing ends after the three
  // common lines.
  if (!t) return;
  const auto& type = e.Types[size_t(t)];
  for (int a = 1; a <= type.attributeCount; ++a) {
    const Text& title =
        type.attributeTitles[size_t(a)].empty() ? type.attributeKeys[size_t(a)] : type.attributeTitles[size_t(a)];
    Text value = r[size_t(kFieldAttribute1 + a - 1)];
    // A password never goes onto paper.
    if (!value.empty() && IsPasswordAttribute(t, a)) value = u"****";
    e.PrintAttributeLine(title, value);
  }
}

// The editor reports its actions here and reads the answer: kFalse refuses an add, a paste or a
// save, and kTrue lets the action go on. Codes without a case of their own are let through.
int16_t ChannelTool::ToolNotify(int16_t code, Text& text) {
  switch (code) {
    case editor::kNotifyDelete:
      // Deleting the default channel leaves no default; the next save picks the first row.
      if (sameText(editor->EditBuffer[kFieldName], editor->GeneralValues[1])) editor->GeneralValues[1].clear();
      return kTrue;
    // The text carries the old name and the edit buffer the new one. The default channel and the
    // modems of a renamed group refer to it by name, so both are changed along with it.
    case editor::kNotifyRename: {
      Editor& e = *editor;
      if (sameText(text, e.GeneralValues[1])) e.GeneralValues[1] = e.EditBuffer[kFieldName];
      if (isType(e.EditBuffer[kFieldType], comsettings::kModemGroupType))
        for (int r = 1; r <= e.ObjectCount; ++r) {
          auto& row = e.Objects[size_t(r)];
          if (isType(row[kFieldType], comsettings::kModemType) && sameText(row[kFieldAttribute1], text))
            row[kFieldAttribute1] = e.EditBuffer[kFieldName];
        }
      return kTrue;
    }
    case editor::kNotifyAdd:
    case editor::kNotifyPaste: return ApplyGroupRule(editor->CurrentObject) ? kTrue : editor::kFalse;
    case editor::kNotifyPrintObject: {
      // The row number is gathered from the digits in the text, with all other characters skipped:
      // "12" gives 12.
      int row = 0;
      for (char16_t c : text)
        if (c >= u'0' && c <= u'9') row = row * 10 + (c - u'0');
      PrintChannel(row);
      return kTrue;
    }
    case editor::kNotifySave: return SaveChannelFile(text) ? kTrue : editor::kFalse;
    case editor::kNotifyReleased:
    case editor::kNotifyClosing: ReleaseFile(); return kTrue;
    case editor::kNotifyProposeName: {
      Editor& e = *editor;
      // Indexed by type number in the order of the type table, with entry 0 serving an unknown
      // type. A type added to that table needs an entry here too, or the index runs past the end.
      static const char16_t* const base[] = {u"Serial", u"Serial", u"Network", u"DialUpModemGroup", u"DialUpModem1"};
      e.EditBuffer[kFieldName] = e.MakeUniqueName(e.EditBuffer[kFieldName], base[e.FindObjectType(e.EditBuffer[3])]);
      return kTrue;
    }
    default: return kTrue;
  }
}

}  // namespace vek::channeltool

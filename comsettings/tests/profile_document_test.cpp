// Settings files read, changed and written back as documents: what is not changed stays as it
// stood, and what is written reads back the same through the server's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comsettings/profile_document.h"
#include "comsettings/settings_files.h"
#include "testkit/isolation.h"

using namespace vek::comsettings;

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void putFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/// The value of `key` in the `n`-th section named `name` as the server's reader makes it of the
/// document's text.
std::string serverValue(const ProfileDocument& d, const char* name, size_t n, const char* key) {
  size_t seen = 0;
  for (const SettingsSection& s : d.settingsSections()) {
    // The count moves on only when the name matches, since && skips seen++ otherwise: for
    // kChannels, "Device" with n = 1 passes [Extra] and reaches the section named Net. The
    // "<absent>" default tells a missing key from one with an empty value.
    if (sameName(s.name, name) && seen++ == n) return s.keys(key, "<absent>");
  }
  return "<no section>";
}

// Mixes what a rewrite could spoil: comments, quoted and bare values, a key and a section foreign
// to the tools, and two [Device] sections with another between them. The last line has no line
// end, so a key added there needs that line ended first.
const char kChannels[] =
    "; Channels of the plant room\r\n"
    "\r\n"
    "[VEKcom]   ; the server\r\n"
    "Default = \"Lines\"\r\n"
    "; the next key is not the tools'\r\n"
    "Custom=keep me\r\n"
    "ComRetries = \"5\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"Lines\"\r\n"
    "Type = \"*WinPort\"\r\n"
    "Port = \"COM3\"\r\n"
    "Vendor = \"unknown key\"\r\n"
    "\r\n"
    "[Extra]\r\n"
    "Anything=at all\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name=Net\r\n"
    "Type=*TCP/IP";

}  // namespace

TEST(ProfileDocument, AnUnchangedDocumentWritesItsTextByteForByte) {
  const std::string texts[] = {
      kChannels,
      "[a]\nx=1\n\n; lf only\n[b]\ny = \"2\" ; comment\n",
      "",
      "junk before any section\n[s]\nno equals here\n= starts with equals\nk=v\n",
      "[m]\nText = [\nline one\nline [two]\n]\nAfter = \"x\"\n",
  };
  for (const std::string& text : texts) EXPECT_EQ(ProfileDocument::parse(text).text(), text);
}

TEST(ProfileDocument, AKeyAddedAfterTheReadersOddCornersIsReadWhereItWasPut) {
  // Each text as the server's reader takes it: its second section (or its only one) gets a key.
  const struct {
    const char* what;
    // A std::string because one case holds a NUL, at which a C string would end; the length 30
    // given there carries the text past it.
    std::string text;
  } cases[] = {
      {"a header whose name runs over a line break", "[a\r=b]\r[Device]\rName=x\r"},
      {"an escaped line break that carries a value on", "[Device]\nName=a\xb6\nstill the name\nPort=1\n"},
      {"an escape at the end of a last line", "[Device]\nName=x\xb6"},
      {"text after a NUL, where the reader stops", std::string("[Device]\nName=x\n\0[Other]\nName=y\n", 30)},
      {"a multi-line value", "[Device]\nName = [\nfirst\n[inner]\n]\n"},
  };
  for (const auto& c : cases) {
    ProfileDocument d = ProfileDocument::parse(c.text);
    EXPECT_EQ(d.text(), c.text) << c.what;
    std::vector<SettingsSection> before;
    ASSERT_TRUE(readSettingsText(c.text, before)) << c.what;
    ASSERT_EQ(d.sectionCount(), before.size()) << c.what;
    // The last section is where a misjudged end shows: a key put behind the NUL, inside the
    // multi-line value or onto the escaped line would not come back from the reader as a key of
    // its own.
    const size_t section = d.sectionCount() - 1;
    EXPECT_EQ(d.value(section, "Name"), before.back().keys("Name", "<absent>")) << c.what;
    ASSERT_FALSE(d.set(section, "Added", "value]"));
    std::vector<SettingsSection> after;
    ASSERT_TRUE(readSettingsText(d.text(), after)) << c.what << ": " << d.text();
    ASSERT_EQ(after.size(), before.size()) << c.what;
    EXPECT_EQ(after.back().keys("Added", "<absent>"), "value]") << c.what << ": " << d.text();
  }
}

TEST(ProfileDocument, AChangeTouchesOnlyItsLineAndNewKeysTakeTheirPlaceInTheKeyOrder) {
  ChannelFile file(ProfileDocument::parse(kChannels));
  // Counts [Device] sections only, so [VEKcom] and [Extra] do not shift the channel numbers:
  // channel 1 is the document's section 3.
  ASSERT_EQ(file.channelCount(), 2u);
  EXPECT_EQ(file.server("custom"), "keep me");
  EXPECT_EQ(file.channel(1, "name"), "Net");

  ASSERT_FALSE(file.setServer("ComRetries", "7"));
  ASSERT_FALSE(file.setServer("IncomingTCPIP", "Yes"));  // after Default, the key before it
  // Default goes only after IncomingTCPIP has been placed behind it. An empty value drops the line
  // here, whereas ProfileDocument::set with an empty value writes a key that reads back empty.
  ASSERT_FALSE(file.setServer("Default", ""));           // removed
  ASSERT_FALSE(file.setChannel(0, "BitRate", "19200"));  // after Port, before the unknown key
  // Type=*TCP/IP ends the text without a line break, so that line is first closed with CR LF, the
  // line end of this file, and Host follows it.
  ASSERT_FALSE(file.setChannel(1, "Host", "127.0.0.1:40123"));
  size_t added = 0;
  // The last argument receives the channel number, not the section number: two channels stood
  // before, so it is 2, though the new section is the fifth in the document.
  ASSERT_FALSE(file.addChannel("Modems", "*DialUpGroup", added));
  EXPECT_EQ(added, 2u);

  EXPECT_EQ(file.document().text(),
            "; Channels of the plant room\r\n"
            "\r\n"
            "[VEKcom]   ; the server\r\n"
            "IncomingTCPIP = \"Yes\"\r\n"
            "; the next key is not the tools'\r\n"
            "Custom=keep me\r\n"
            "ComRetries = \"7\"\r\n"
            "\r\n"
            "[Device]\r\n"
            "Name = \"Lines\"\r\n"
            "Type = \"*WinPort\"\r\n"
            "Port = \"COM3\"\r\n"
            "BitRate = \"19200\"\r\n"
            "Vendor = \"unknown key\"\r\n"
            "\r\n"
            "[Extra]\r\n"
            "Anything=at all\r\n"
            "\r\n"
            "[Device]\r\n"
            "Name=Net\r\n"
            "Type=*TCP/IP\r\n"
            "Host = \"127.0.0.1:40123\"\r\n"
            "[Device]\r\n"
            "Name = \"Modems\"\r\n"
            "Type = \"*DialUpGroup\"\r\n"
            "\r\n");
}

TEST(ProfileDocument, WhatIsWrittenTheServersReaderReadsBackUnchanged) {
  // Chosen for characters that mean something to the reader when they stand bare: a semicolon
  // starts a comment, an opening bracket a multi-line value, and the byte 0xb6 is the escape.
  const std::string values[] = {
      "plain",       "",           "a;b",      "say \"hi\"", "\"quoted\"",
      "[bracket]",   "x]y",        "`grave",   "a`b",        "``two",
      "\xb6pilcrow", "  blanks  ", "=equals=", "tab\there",  "\xe5\xe4\xf6 ansi",
  };
  for (const std::string& v : values) {
    ProfileDocument d = ProfileDocument::parse("[Device]\r\nName=Net\r\n");
    ASSERT_FALSE(d.set(0, "Password", v)) << v;
    // A second key behind the value shows that the value ended on its own line: an unclosed
    // bracket or an escaped line end would swallow it.
    ASSERT_FALSE(d.set(0, "After", "next"));
    EXPECT_EQ(serverValue(d, "Device", 0, "Password"), v) << d.text();
    EXPECT_EQ(serverValue(d, "Device", 0, "After"), "next") << d.text();
    // And the document itself reads its own text back alike.
    EXPECT_EQ(ProfileDocument::parse(d.text()).value(0, "password"), v) << d.text();
  }
}

TEST(ProfileDocument, NamesAndValuesTheFileCannotHoldAreRefusedAndChangeNothing) {
  ProfileDocument d = ProfileDocument::parse(kChannels);
  const std::string before = d.text();
  // The first six have a bad name, the last four a value with a line break, a NUL or the
  // end-of-file byte 0x1a, which a one-line value cannot carry.
  const std::pair<std::string, std::string> refused[] = {
      {"", "v"},
      {"Two words", "v"},
      {"Key=", "v"},
      {"[Key]", "v"},
      {"Ke;y", "v"},
      {"\"Key\"", "v"},
      {"Key", "line\r\nbreak"},
      {"Key", "lf\n"},
      {"Key", std::string("nul\0", 4)},
      {"Key", "eof\x1a"},
  };
  for (const auto& [key, value] : refused) {
    EXPECT_EQ(d.set(0, key, value), std::errc::invalid_argument) << key;
  }
  size_t index = 0;
  for (const char* name : {"", "a]b", " lead", "trail ", "\"q\"", "semi;colon"}) {
    EXPECT_EQ(d.insertSection(0, name, index), std::errc::invalid_argument) << name;
  }
  EXPECT_EQ(d.text(), before);
}

TEST(RoutingFile, EntriesKeepTheirOrderAndTheirOtherKeysAndTheServerRoutesThem) {
  RoutingFile routes(ProfileDocument::parse(
      "[Routing Entry]\nMinPLA=1\nDevice=Lines\nNote=first\n\n; the plant\n[Routing Entry]\nMinPLA=5\nMaxPLA=9\n"
      "Device=Lines\n"));
  ASSERT_EQ(routes.entryCount(), 2u);
  // The fields stand in the order MinPLA, MaxPLA, MinELA, MaxELA, Device, Address, Description; a
  // key the entry lacks reads as an empty string.
  EXPECT_EQ(routes.entry(1), (RouteText{"5", "9", "", "", "Lines", "", ""}));

  RouteText first = routes.entry(0);
  first.device = "Net";
  first.address = "127.0.0.1:40123";
  // Setting the entry back touches only the fields that differ: MinPLA=1 keeps its bare form,
  // Device is rewritten with quotes, Address goes in behind it, and Note stays.
  ASSERT_FALSE(routes.setEntry(0, first));
  ASSERT_FALSE(routes.insertEntry(0, RouteText{"3", "", "2", "2", "Net", "", "the boiler"}));
  // An index equal to the count appends. The order is now the boiler, Net, Lines, None, which the
  // move and the removal below start from.
  ASSERT_FALSE(routes.insertEntry(routes.entryCount(), RouteText{"0", "255", "", "", "None", "", ""}));
  EXPECT_EQ(routes.document().text(),
            "[Routing Entry]\n"
            "MinPLA = \"3\"\n"
            "MinELA = \"2\"\n"
            "MaxELA = \"2\"\n"
            "Device = \"Net\"\n"
            "Description = \"the boiler\"\n"
            "\n"
            "[Routing Entry]\n"
            "MinPLA=1\n"
            "Device = \"Net\"\n"
            "Address = \"127.0.0.1:40123\"\n"
            "Note=first\n"
            "\n"
            "; the plant\n"
            "[Routing Entry]\n"
            "MinPLA=5\n"
            "MaxPLA=9\n"
            "Device=Lines\n"
            "[Routing Entry]\n"
            "MinPLA = \"0\"\n"
            "MaxPLA = \"255\"\n"
            "Device = \"None\"\n"
            "\n");

  // A refused entry leaves the file as it was.
  const std::string before = routes.document().text();
  // MinPLA and Device are valid here and differ from what the entry holds, so the text stays the
  // same only if no valid field is left written when another one is refused.
  EXPECT_EQ(routes.setEntry(1, RouteText{"1", "", "", "", "Net", "bad\r\naddress", ""}), std::errc::invalid_argument);
  EXPECT_EQ(routes.insertEntry(0, RouteText{"1", "", "", "", "Net", "bad\naddress", ""}), std::errc::invalid_argument);
  EXPECT_EQ(routes.document().text(), before);

  // The target counts positions before the entry is taken out, so 4 means behind the last: Net,
  // Lines, None, the boiler. Removing entry 1 then takes Lines away.
  routes.moveEntry(0, routes.entryCount());
  routes.removeEntry(1);
  ASSERT_EQ(routes.entryCount(), 3u);
  EXPECT_EQ(routes.entry(0).device, "Net");
  EXPECT_EQ(routes.entry(1).device, "None");
  EXPECT_EQ(routes.entry(2).description, "the boiler");

  // The server's table over what the model holds: the first entry that covers an address wins.
  ChannelFile channels(ProfileDocument::parse("[Device]\nName=Lines\nPort=COM3\n[Device]\nName=Net\nType=*TCP/IP\n"));
  // Held in named variables because the table gets pointers to them; declared before the table,
  // they outlive it.
  const std::vector<SettingsSection> channelSections = channels.document().settingsSections();
  const std::vector<SettingsSection> routingSections = routes.document().settingsSections();
  ChannelTable table;
  table.loadChannels(&channelSections, "", [](const std::string&, int) {});
  table.loadRoutes(&routingSections, [](const std::string&, int) {});
  std::string address;
  const ChannelConfig* c = table.route(1, 2, address);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "Net");
  EXPECT_EQ(address, "127.0.0.1:40123");
  // The Net entry has MinPLA=1 and no MaxPLA, which makes it cover PLA 1 alone, so PLA 3 falls
  // through to the next entry, 0 to 255.
  c = table.route(3, 2, address);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "None");  // the entry before "the boiler" covers every PLA
}

TEST(SettingsFileWrites, ANewFileTakesTheOldOnesPlaceWholeAndTheChannelFileIsTheOwnersAlone) {
  vek::testkit::IsolatedMachine machine;
  const std::string channels = machine.machineFolder() + "/VEKcom.ini";
  const std::string routing = machine.machineFolder() + "/VEKcomRouting.ini";
  putFile(channels, kChannels);
  std::filesystem::permissions(channels, std::filesystem::perms(0644));
  putFile(routing, "; routes\n[Routing Entry]\nMinPLA=1\nDevice=Lines\n");
  std::filesystem::permissions(routing, std::filesystem::perms(0644));

  ChannelFile file;
  ASSERT_FALSE(ChannelFile::read(channels, file));
  ASSERT_EQ(file.channelCount(), 2u);
  ASSERT_FALSE(file.setChannel(0, "Port", "COM4"));
  ASSERT_FALSE(file.write(channels));
  EXPECT_EQ(vek::testkit::permissionBits(channels) & 0777, 0600);
  std::string expected = kChannels;
  expected.replace(expected.find("COM3"), 4, "COM4");
  EXPECT_EQ(fileText(channels), expected);

  RoutingFile routes;
  ASSERT_FALSE(RoutingFile::read(routing, routes));
  ASSERT_FALSE(routes.setEntry(0, RouteText{"1", "", "", "", "Net", "", ""}));
  ASSERT_FALSE(routes.write(routing));
  EXPECT_EQ(vek::testkit::permissionBits(routing) & 0777, 0644);  // the routing file keeps its mode
  EXPECT_EQ(fileText(routing), "; routes\n[Routing Entry]\nMinPLA=1\nDevice = \"Net\"\n");

  // Missing files read as empty ones, and a new channel file is the owner's from the start.
  const std::string fresh = machine.machineFolder() + "/fresh/VEKcom.ini";
  // The folder has to exist first, as a write does not create it; the no-such-folder case below
  // relies on that.
  std::filesystem::create_directory(machine.machineFolder() + "/fresh");
  ChannelFile made;
  ASSERT_FALSE(ChannelFile::read(fresh, made));
  EXPECT_EQ(made.channelCount(), 0u);
  // There is no [VEKcom] section yet, so setting a server key creates it, with CR LF line ends
  // since the empty text offers none to follow.
  ASSERT_FALSE(made.setServer("Password", "line-secret"));
  ASSERT_FALSE(made.write(fresh));
  EXPECT_EQ(vek::testkit::permissionBits(fresh) & 0777, 0600);
  EXPECT_EQ(fileText(fresh), "[VEKcom]\r\nPassword = \"line-secret\"\r\n\r\n");

  // A write that cannot be made leaves nothing behind; no file beside the written ones is left.
  EXPECT_TRUE(made.write(machine.machineFolder() + "/no-such-folder/VEKcom.ini"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(machine.machineFolder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VEKcom.ini", "VEKcomRouting.ini", "fresh"}));

  // A UTF-16 file is not taken for 8-bit text.
  putFile(machine.machineFolder() + "/wide.ini", std::string("\xff\xfe[\0a\0]\0", 8));
  ProfileDocument wide;
  // The bytes FF FE are the UTF-16 little-endian byte-order mark; the file is refused as a whole
  // rather than parsed with NULs between its letters.
  EXPECT_EQ(ProfileDocument::read(machine.machineFolder() + "/wide.ini", wide), std::errc::not_supported);
}

// The channel tool's model on the test's own machine folder: the bytes it writes, what it keeps,
// the default channel, the bound-mode question and the checks of an entered channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channeltool/channel_tool.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

using namespace vek::channeltool;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

namespace {

// Runs the channel tool's model with a real editor but no window, and compares the bytes it saves,
// the messages it shows and the state it leaves. A test puts a channel file on disk, opens it,
// changes channels through the edit buffer or by removing rows, and saves. The message box is
// scripted, so answers are queued before the call that asks. The files lie in one machine folder
// that the tests share, so the fixture deletes them before and after each use.
std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

std::string hostPath(const char16_t* path) {
  return vek::files::toHostPath(n(vek::toolcommon::VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

// A channel file as the tool writes it: every channel type, the title, kept keys.
const std::string kWritten =
    "[VEKcom]\r\n"
    "Default = \"Sim\"\r\n"
    "IncomingTCPIP = \"No\"\r\n"
    "AutoCheck = \"5\"\r\n"
    "BoundMode = \"No\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"Sim\"\r\n"
    "Type = \"*WinPort\"\r\n"
    "Description = \"The simulator\"\r\n"
    "Title = \"Simulator line\"\r\n"
    "Port = \"Com5\"\r\n"
    "BitRate = \"9600\"\r\n"
    "Subtype = \"2\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"Network\"\r\n"
    "Type = \"*TCP/IP\"\r\n"
    "Port = \"26486\"\r\n"
    "NoAnswPenalty = \"200\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"DialUpModemGroup\"\r\n"
    "Type = \"*DialUpGroup\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"DialUpModem1\"\r\n"
    "Type = \"*DialUpModem\"\r\n"
    "DialUpGroup = \"DialUpModemGroup\"\r\n"
    "PropertiesFile = \"Generic\"\r\n"
    "\r\n"
    "[Device]\r\n"
    "Name = \"Local\"\r\n"
    "Type = \"*LocalPort\"\r\n"
    "Port = \"/dev/ttyS9\"\r\n"
    "\r\n";

// Members are made in the order they stand and destroyed in reverse: the editor is bound to the
// tool and the view, so it must stay below both.
struct Tool {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  ChannelTool tool;
  Editor editor{tool, view};
  std::string path = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::string morvane = hostPath(u"AllLocalUsers:\\Morvane.Ini");
  int serverStarts = 0;

  // Files left by an earlier run would change what the open finds, so both go first. The server
  // start is replaced by a counter, which lets a test see whether a save asked for it.
  Tool() {
    fs::remove(path);
    fs::remove(morvane);
    tool.startServer = [this] { ++serverStarts; };
  }
  // The tool lets go of its file before the file is deleted.
  ~Tool() {
    tool.ReleaseFile();
    fs::remove(path);
    fs::remove(morvane);
  }
  // Without a file name the text goes to the channel file. Binary mode keeps each \r\n as given,
  // and the unnamed stream has closed when the call returns.
  void put(const std::string& text, const std::string& file = {}) {
    std::ofstream(file.empty() ? path : file, std::ios::binary) << text;
  }
  std::string text() const { return vek::testkit::readFile(path); }
  /// Defines the tool (its start-up check writes a missing file's defaults) and opens the file.
  bool open(const std::string& text, bool readOnly = false) {
    // FormLoad has to come before put: whatever the start-up writes is then replaced by the test's
    // text, not the other way round.
    editor.FormLoad();
    put(text);
    bool ro = readOnly;
    const bool opened = tool.OpenChannelFile(u"", ro);
    // The open takes the flag by reference and may turn it on, as it does after the answer No to
    // the bound-mode question, so the editor gets the value from after the call.
    editor.ReadOnly = ro;
    return opened;
  }
  // The channels as the list shows them, marks and indents included. Entry 0 is left out, as the
  // channels begin at 1.
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    for (int i = 1; i < view.entryCount(); ++i) out.push_back(n(view.listText(i)));
    return out;
  }
  // Gives the row of the channel with exactly this name, upper and lower case told apart. Rows
  // count from 1, so 0 means not found.
  int find(const std::string& name) const {
    for (int r = 1; r <= editor.ObjectCount; ++r)
      if (n(editor.Objects[size_t(r)][kFieldName]) == name) return r;
    return 0;
  }
  /// The edit buffer of a new channel of that type with those attributes.
  void buffer(const std::string& name, const std::string& type, const std::vector<std::string>& attributes) {
    // Row 0 is the pattern for a new channel: fields that are not set below keep its values.
    editor.EditBuffer = editor.Objects[0];
    editor.EditBuffer[kFieldName] = u(name);
    editor.EditBuffer[kFieldType] = u(type);
    // The attributes fill the fields from the first one on: {"com007", "09600"} sets attributes 1
    // and 2 and leaves the others alone.
    for (size_t a = 0; a < attributes.size(); ++a) editor.EditBuffer[kFieldAttribute1 + a] = u(attributes[a]);
  }
  // One past the last row appends the edit buffer as a new channel, so it must be filled, and
  // normalised if need be, beforehand.
  void addBuffer() { editor.InsertObject(editor.ObjectCount + 1); }
};

// The text holds things an edit could easily lose: a title, the key `Subtype`, and a channel of
// type `*LocalPort`, which is not among the four types that ChannelDefinition checks.
TEST(ChannelFile, AFileInTheToolsFormSavedUnchangedKeepsItsBytes) {
  Tool t;
  ASSERT_TRUE(t.open(kWritten));
  // The star marks the channel named by `Default`. DialUpModem1 is indented because its
  // `DialUpGroup` names the group listed above it.
  EXPECT_EQ(t.list(), (std::vector<std::string>{"* Sim", "Network", "DialUpModemGroup", "   DialUpModem1", "Local"}));
  EXPECT_EQ(n(t.editor.Objects[1][kFieldTitle]), "Simulator line");
  EXPECT_TRUE(t.tool.holdsFile());
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(t.text(), kWritten);
  // Saving does not give up the hold on the file, so a further save can follow, as later tests do.
  EXPECT_TRUE(t.tool.holdsFile());
  EXPECT_EQ(t.serverStarts, 0);
}

TEST(ChannelFile, AnEnteredChannelIsWrittenNormalisedInKeyOrder) {
  Tool t;
  ASSERT_TRUE(t.open("[VEKcom]\r\nDefault = \"Sim\"\r\n\r\n"));
  t.buffer("Lines", "*WinPort", {"com007", "09600"});
  // The check itself rewrites the edit buffer, com007 to Com7 and 09600 to 9600, so it has to run
  // before the buffer is inserted.
  ASSERT_TRUE(t.tool.ValidateChannelAttributes(0));
  t.addBuffer();
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  // "Sim" does not exist: the first channel became the default.
  EXPECT_EQ(t.text(),
            "[VEKcom]\r\nDefault = \"Lines\"\r\n\r\n"
            "[Device]\r\nName = \"Lines\"\r\nType = \"*WinPort\"\r\nPort = \"Com7\"\r\nBitRate = \"9600\"\r\n\r\n");
}

// The default is matched without regard to case: `sim` marks the channel Sim, and the save keeps
// the spelling `sim`.
TEST(ChannelFile, TheDefaultKeepsItsCaseAndFallsToTheFirstChannel) {
  Tool t;
  const std::string file =
      "[VEKcom]\r\nDefault = \"sim\"\r\n\r\n[Device]\r\nName = \"A\"\r\n\r\n[Device]\r\nName = \"Sim\"\r\n\r\n";
  ASSERT_TRUE(t.open(file));
  EXPECT_EQ(t.list(), (std::vector<std::string>{"A", "* Sim"}));
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(t.text(), file);
  // With its channel gone the default moves to A, the first one left. Once A is removed too, the
  // `Default` key is not written at all.
  t.editor.RemoveObject(t.find("Sim"));
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(t.text(), "[VEKcom]\r\nDefault = \"A\"\r\n\r\n[Device]\r\nName = \"A\"\r\n\r\n");
  t.editor.RemoveObject(t.find("A"));
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(t.text(), "[VEKcom]\r\n\r\n");
}

// The input has the address before `Trace` and `Subtype` before `Name`, with no quotes. The save
// puts the keys in its own order, quotes the values and adds the first channel as the default.
TEST(ChannelFile, ForeignSectionsAndCommentsAreDroppedUnknownKeysKept) {
  Tool t;
  ASSERT_TRUE(
      t.open("; a comment\r\n[Other]\r\nX=1\r\n[VEKcom]\r\nIncomingTcpIpAddress=0.0.0.0\r\nTrace=3\r\n"
             "[Device]\r\nSubtype=3\r\nName=Sim\r\nType=*WinPort\r\n"));
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(t.text(),
            "[VEKcom]\r\nDefault = \"Sim\"\r\nTrace = \"3\"\r\nIncomingTcpIpAddress = \"0.0.0.0\"\r\n\r\n"
            "[Device]\r\nName = \"Sim\"\r\nType = \"*WinPort\"\r\nSubtype = \"3\"\r\n\r\n");
}

// `Yes` counts in any of the tested cases of its letters, but `1` does not. The value is written
// back just as it was read, even where it starts nothing.
TEST(ChannelFile, TheServerStartsWhenTheFileSaysItServes) {
  struct Case {
    const char* value;
    int starts;
  } cases[] = {{"Yes", 1}, {"yes", 1}, {"1", 0}, {"No", 0}};
  for (const Case& c : cases) {
    // A new fixture for each value, so the counter begins at 0 and the file is fresh.
    Tool t;
    ASSERT_TRUE(t.open(std::string("[VEKcom]\r\nIncomingTCPIP = \"") + c.value + "\"\r\n\r\n"));
    ASSERT_TRUE(t.tool.SaveChannelFile(u""));
    EXPECT_EQ(t.serverStarts, c.starts) << c.value;
    EXPECT_NE(t.text().find(std::string("IncomingTCPIP = \"") + c.value + "\""), std::string::npos);
  }
}

TEST(ChannelFile, SavingNeverWidensTheFilesMode) {
  Tool t;
  ASSERT_TRUE(t.open(kWritten));
  // Owner read and write must come through a save unchanged. The mask with perms::all leaves out
  // bits beyond the ordinary permissions.
  fs::permissions(t.path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(fs::status(t.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Here others may read the file before the save; afterwards they may not, so a save also narrows
  // a mode that was too wide.
  fs::permissions(t.path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(t.tool.SaveChannelFile(u""));
  EXPECT_EQ(fs::status(t.path).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST(ChannelFile, TheOpenHoldsTheLockAndAReadOnlyOpenNone) {
  Tool t;
  ASSERT_TRUE(t.open(kWritten));
  EXPECT_TRUE(t.tool.holdsFile());
  VEKFILE writer = nullptr;
  uint32_t error = 0;
  // The result 0 is the refusal: a second open for writing fails while the tool holds the file.
  EXPECT_EQ(VEKfileOpenWrite(n(t.tool.filePath).c_str(), &writer, 0x80000000u /* quiet */, &error, nullptr), 0);
  VEKfileClose(&writer);
  bool ro = true;
  // Opening read-only through the same tool also gives up the hold left from the first open.
  ASSERT_TRUE(t.tool.OpenChannelFile(u"", ro));
  EXPECT_TRUE(ro);
  EXPECT_FALSE(t.tool.holdsFile());
}

// Cancel opens nothing and the tool stays. No opens the file read-only. Yes opens nothing, asks
// for the exit and calls shutdown once.
TEST(ChannelFile, TheBoundModeQuestion) {
  struct Case {
    int answer;
    bool opened;
    bool readOnly;
    bool exit;
  } cases[] = {
      {vek::kIdCancel, false, false, false}, {vek::kIdNo, true, true, false}, {vek::kIdYes, false, false, true}};
  for (const Case& c : cases) {
    Tool t;
    KeepCommSettings keep;
    t.tool.update = &keep;
    int shutdowns = 0;
    t.tool.shutdown = [&] { ++shutdowns; };
    // The binding stands in Morvane.Ini, which must be in place before the open, as the question
    // is asked there. `HostBind` supplies the computer name that the message shows.
    t.put("[VEKcom]\r\nBoundMode=Yes\r\n[Morvane]\r\nThisProject=P1\r\nHostBind=PC1\r\n", t.morvane);
    t.box.answer({c.answer});
    EXPECT_EQ(t.open(kWritten), c.opened);
    ASSERT_TRUE(t.box.sawText("Can not open to configure the communication channels.\r\n\r\nThis (physical)"));
    EXPECT_TRUE(t.box.sawText("  * Computer: PC1\r\n"));
    EXPECT_EQ(t.editor.ReadOnly, c.readOnly);
    EXPECT_EQ(t.tool.exitRequested, c.exit);
    EXPECT_EQ(shutdowns, c.exit ? 1 : 0);
    // The update object is asked once after No, and not at all after the other two answers.
    EXPECT_EQ(keep.asked.size(), c.answer == vek::kIdNo ? 1u : 0u);
    // No answer leaves the file held, not even No, since a read-only open takes no lock.
    EXPECT_FALSE(t.tool.holdsFile());
    EXPECT_EQ(t.text(), kWritten);
  }
}

// Each row checks one new channel; `row` is the number of the attribute at fault, counted from 1,
// or 0 when it passes. The pairs mark the limits: a bit rate of 149 fails and 150 passes, a
// message time-out of 10000 passes and 10001 fails. For a modem without attributes, the seventh
// becomes Generic; with a dial-up time-out of 9 the check stops at row 6 and the seventh stays
// empty.
TEST(ChannelCheck, TextsRowsAndNormalisedValues) {
  struct Case {
    const char* type;
    std::vector<std::string> attributes;
    bool ok;
    const char* text;  ///< the message or question shown ("" none)
    int row;
    std::vector<std::string> after;  ///< the attributes afterwards (empty: unchecked)
  } cases[] = {
      {"*WinPort",
       {"", "149"},
       false,
       "The Bit rate must be a numerical value between 150 and 115200 (bits per second).",
       2,
       {}},
      {"*WinPort", {"", "150"}, true, "", 0, {}},
      {"*WinPort", {"", "115200"}, true, "", 0, {}},
      {"*WinPort", {"com005", "09600"}, true, "", 0, {"Com5", "9600"}},
      {"*WinPort", {"", "", "", "10000"}, true, "", 0, {}},
      {"*WinPort",
       {"", "", "", "10001"},
       false,
       "The Message time-out must be a numerical value less than 10000 (milliseconds).",
       4,
       {}},
      {"*WinPort",
       {"", "", "", "", "", "99"},
       false,
       "The CTS time-out must be a numerical value less than 10 000 (milliseconds).",
       6,
       {}},
      {"*WinPort", {"COM257"}, false, "The default port is not a valid Windows serial device (Com1 - Com256).", 1, {}},
      {"*WinPort", {"COM"}, false, "The default port is not a valid Windows serial device (Com1 - Com256).", 1, {}},
      {"*WinPort", {"Com0"}, false, "The default port is not a valid Windows serial device (Com1 - Com256).", 1, {}},
      {"*TCP/IP", {"010.1.2.3"}, true, "", 0, {"10.1.2.3"}},
      {"*TCP/IP", {"1.2.3"}, false, "The Default address is not a valid IP address or DNS name.", 1, {}},
      {"*TCP/IP", {"plant-gw"}, true, "", 0, {"plant-gw"}},
      {"*TCP/IP",
       {"", "0"},
       false,
       "The TCP/IP Port must be a numerical value between 1 and 65535 (a IP port number).",
       2,
       {}},
      {"*TCP/IP",
       {"", "65536"},
       false,
       "The TCP/IP Port must be a numerical value between 1 and 65535 (a IP port number).",
       2,
       {}},
      {"*TCP/IP", {"", ""}, true, "", 0, {}},
      {"*DialUpModem", {}, true, "", 0, {"", "", "", "", "", "", "Generic"}},
      {"*DialUpModem",
       {"", "", "", "", "", "9"},
       false,
       "The dial-Up time-out must be a numerical value between 10 and 180 (seconds).",
       6,
       {"", "", "", "", "", "9", ""}},
      {"", {"com3"}, true, "", 0, {"Com3"}},
  };
  for (const Case& c : cases) {
    Tool t;
    t.editor.FormLoad();
    // Drops whatever FormLoad showed, so that the count below covers the check alone.
    t.box.clear();
    t.box.answer({vek::kIdCancel});
    t.buffer("Lines", c.type, c.attributes);
    EXPECT_EQ(t.tool.ValidateChannelAttributes(0), c.ok) << c.type << " " << c.text;
    if (*c.text) {
      // Exactly one box: a failed check reports one fault and does not go on to others. This is an
      // ASSERT because the text is looked up next.
      ASSERT_EQ(t.box.shown().size(), 1u) << c.text;
      EXPECT_TRUE(t.box.sawText(c.text)) << c.text;
    } else {
      EXPECT_TRUE(t.box.shown().empty()) << c.type;
    }
    EXPECT_EQ(t.tool.focusRow, c.row) << c.text;
    // The loop runs over the expected values, so an empty `after` compares nothing, and a short
    // one compares just the first attributes.
    for (size_t a = 0; a < c.after.size(); ++a) EXPECT_EQ(n(t.editor.EditBuffer[kFieldAttribute1 + a]), c.after[a]);
    // A channel without a type is checked as a `*WinPort` and given that type, which is why com3
    // becomes Com3 in the last row.
    if (!*c.type) {
      EXPECT_EQ(n(t.editor.EditBuffer[kFieldType]), "*WinPort");
    }
  }
}

TEST(ChannelDefinition, TypesAttributesAndServerKeys) {
  Tool t;
  t.editor.FormLoad();
  const Editor& e = t.editor;
  // Types count from 1, so entry 0 of both arrays is a filler that keeps the indexes equal.
  const char* const keys[] = {"", "*WinPort", "*TCP/IP", "*DialUpGroup", "*DialUpModem"};
  const int counts[] = {0, 6, 4, 6, 7};
  for (int type = 1; type <= 4; ++type) {
    EXPECT_EQ(n(e.Types[size_t(type)].key), keys[type]);
    EXPECT_EQ(e.Types[size_t(type)].attributeCount, counts[type]);
  }
  const auto& serial = e.Types[1];
  EXPECT_EQ(n(serial.attributeTitles[2]), "Bit rate (bps)");
  // A value list is one string with tabs between the choices, and its last part is the note on the
  // default.
  EXPECT_EQ(n(serial.valueLists[2]), "28800\t19200\t14400\t9600\t4800\t2400\t1200\t600\t300\t(Default: 9600)");
  EXPECT_EQ(n(serial.valueLists[3]), "No\tHardware\t(Default: No)");
  // A closed list goes with No and Hardware, while the port in attribute 1 has an open one.
  EXPECT_EQ(serial.closedList[3], kTrue);
  EXPECT_EQ(serial.closedList[1], kFalse);
  // "Com1", tab, "Com2", tab make 10 characters. The rest of the port list is not compared.
  EXPECT_EQ(n(serial.valueLists[1]).substr(0, 10), "Com1\tCom2\t");
  EXPECT_TRUE(serial.valueLists[4].empty());
  const auto& modem = e.Types[4];
  EXPECT_EQ(n(modem.attributeKeys[7]), "PropertiesFile");
  EXPECT_EQ(modem.closedList[1], kTrue);
  EXPECT_EQ(modem.closedList[7], kTrue);
  const std::string properties = n(modem.valueLists[7]);
  // "(Default: Generic)" is 18 characters long; just this end is compared, not the choices before
  // it.
  EXPECT_EQ(properties.substr(properties.size() - 18), "(Default: Generic)");
  // The group type counts six attributes, yet its first has no title, so the count must not be
  // taken as the number of titled rows.
  EXPECT_TRUE(e.Types[3].attributeTitles[1].empty());
  EXPECT_EQ(n(e.GeneralKeys[4]), "IncomingTCPIP");
  EXPECT_EQ(n(e.GeneralTitles[7]), "Server TCP/IP Port Number");
  EXPECT_EQ(n(e.GeneralKeys[10]), "RequirePassword");
  EXPECT_TRUE(e.ColumnKeys[2].empty());
  EXPECT_EQ(n(e.ColumnKeys[11]), "Attribute7");
  EXPECT_EQ(n(e.ToolTitle), "Communication Channels");
}

// The blanks around the name are cut before the question is asked, and OK then keeps "a-b" despite
// the message.
TEST(ChannelCheck, TheNameQuestionKeepsTheNameOnOk) {
  Tool t;
  t.editor.FormLoad();
  t.buffer("  a-b ", "*WinPort", {});
  t.box.answer({vek::kIdOk});
  EXPECT_TRUE(t.tool.ValidateChannelAttributes(0));
  EXPECT_TRUE(t.box.sawText("The channel name is a reserved word or contains non-allowed characters!"));
  EXPECT_EQ(n(t.editor.EditBuffer[kFieldName]), "a-b");
  t.box.answer({vek::kIdCancel});
  // Cancel refuses the channel. focusRow is then -1, which tells a fault in the name from one in
  // an attribute, whose row is 1 or more.
  EXPECT_FALSE(t.tool.ValidateChannelAttributes(0));
  EXPECT_EQ(t.tool.focusRow, -1);
}

}  // namespace

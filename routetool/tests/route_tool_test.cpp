// The route tool's model on the test's own machine folder: the routing file it writes, the
// channels it offers, the lock, a file that does not read whole, and the checks of an entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "routetool/route_tool.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

using namespace vek::routetool;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

namespace {

std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

// Resolves the virtual drive and then the host's own path form, so the file functions of the tests
// reach the same file as the tool.
std::string hostPath(const std::u16string& path) {
  return vek::files::toHostPath(n(vek::toolcommon::VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

// Six devices, five of them usable, since "*DialUpModem" gets no slot. Sim is the default; Second
// and Net have an address of their own, which provokes the override question, while Network and
// Group have none, which provokes the question about a missing address.
const std::string kChannels =
    "[VEKcom]\r\nDefault = \"Sim\"\r\n\r\n"
    "[Device]\r\nName = \"Sim\"\r\nType = \"*WinPort\"\r\nPort = \"COM5\"\r\n\r\n"
    "[Device]\r\nName = \"Second\"\r\nType = \"*WinPort\"\r\nPort = \"Com7\"\r\n\r\n"
    "[Device]\r\nName = \"Net\"\r\nType = \"*TCP/IP\"\r\nHost = \"10.0.0.1\"\r\n\r\n"
    "[Device]\r\nName = \"Network\"\r\nType = \"*TCP/IP\"\r\n\r\n"
    "[Device]\r\nName = \"Group\"\r\nType = \"*DialUpGroup\"\r\n\r\n"
    "[Device]\r\nName = \"Modem\"\r\nType = \"*DialUpModem\"\r\n\r\n";

// One tool with its editor, a view without a window and scripted message boxes, on real files in
// the machine folder. The editor is declared after tool and view because it is built from them.
struct Tool {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  RouteTool tool;
  Editor editor{tool, view};
  std::string channels = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::string path = hostPath(u"AllLocalUsers:\\VEKcomRouting.Ini");

  // A routing file left from an earlier test would change the result, and without a channel file
  // each open would fail, so both are put in order before a test body starts.
  Tool() {
    fs::remove(path);
    put(kChannels, channels);
    editor.FormLoad();
  }
  // The lock is dropped first, so that the routing file is no longer held open when it is removed.
  ~Tool() {
    tool.ReleaseFile();
    fs::remove(path);
    fs::remove(channels);
  }
  // Binary mode keeps the \r\n of the test texts as they stand on every platform.
  void put(const std::string& text, const std::string& file) { std::ofstream(file, std::ios::binary) << text; }
  std::string text() const { return vek::testkit::readFile(path); }
  // Passes the resulting mode on to the editor, as ToolOpen does.
  bool open(bool readOnly = false) {
    bool ro = readOnly;
    const bool opened = tool.OpenRoutingFile(u"AllLocalUsers:\\", ro);
    editor.ReadOnly = ro;
    return opened;
  }
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    for (int i = 1; i < view.entryCount(); ++i) out.push_back(n(view.listText(i)));
    return out;
  }
  // Starts from the empty row, so fields a test does not give are empty. The first text goes to
  // field 1, the Min PLA.
  void buffer(const std::vector<std::string>& fields) {
    editor.EditBuffer = editor.Objects[0];
    for (size_t f = 0; f < fields.size(); ++f) editor.EditBuffer[f + 1] = u(fields[f]);
  }
};

// Opening must not create the file: no lock is held until the save. Saving an empty list still has
// to make the file, of no length, because the lock needs something to hold.
TEST(RoutingFile, AMissingFileOpensEmptyWithoutLockAndTheFirstSaveMakesItAndLocks) {
  Tool t;
  ASSERT_TRUE(t.open());
  EXPECT_FALSE(t.editor.ReadOnly);
  EXPECT_EQ(t.editor.ObjectCount, 0);
  EXPECT_FALSE(t.tool.holdsFile());
  ASSERT_TRUE(t.tool.SaveRoutingFile(u"AllLocalUsers:\\"));
  EXPECT_EQ(t.text(), "");
  EXPECT_TRUE(t.tool.holdsFile());
}

TEST(RoutingFile, TheExampleIsWrittenExactlyAndListed) {
  Tool t;
  ASSERT_TRUE(t.open());
  // Network is not the default channel but has no address of its own, so giving one replaces
  // nothing and no question appears.
  t.buffer({"10", "20", "", "", "Network", "192.168.1.1"});
  t.box.answer({vek::kIdOk});  // the channel has no default address: no question is asked
  ASSERT_TRUE(t.tool.ValidateRoutingEntry());
  EXPECT_TRUE(t.box.shown().empty());
  t.editor.InsertObject(1);
  // Min and Max PLA are equal, so the check clears the Max PLA; that is why the second section
  // below has no MaxPLA line and the list shows "10".
  t.buffer({"10", "10", "5", "", "", "", "Single"});
  ASSERT_TRUE(t.tool.ValidateRoutingEntry());
  t.editor.InsertObject(2);
  ASSERT_TRUE(t.tool.SaveRoutingFile(u"AllLocalUsers:\\"));
  EXPECT_EQ(t.text(),
            "[Routing Entry]\r\nMinPLA = \"10\"\r\nMaxPLA = \"20\"\r\nDevice = \"Network\"\r\n"
            "Address = \"192.168.1.1\"\r\n\r\n"
            "[Routing Entry]\r\nMinPLA = \"10\"\r\nMinELA = \"5\"\r\nDescription = \"Single\"\r\n\r\n");
  EXPECT_EQ(t.list(), (std::vector<std::string>{"10-20\t0-255\tNetwork:192.168.1.1", "10\t5\t(Sim)"}));
}

// PLA 3 stands before PLA 1 to show that entries are not sorted. The save rewrites the file from
// the list, so the section [Other] and both comments are gone, while the explicit ELA bounds 0 and
// 255 stay although the list would show the same without them.
TEST(RoutingFile, AReadFileKeepsItsOrderAndDropsForeignSectionsAndComments) {
  Tool t;
  t.put(
      "; routes\r\n[Other]\r\nX=1\r\n[Routing Entry]\r\nMinPLA=3\r\nDevice=Sim ; first\r\n"
      "[Routing Entry]\r\nMinPLA=1\r\nMaxPLA=2\r\nMinELA=0\r\nMaxELA=255\r\nDevice=Second\r\n",
      t.path);
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.tool.holdsFile());
  EXPECT_EQ(t.list(), (std::vector<std::string>{"3\t0-255\tSim", "1-2\t0-255\tSecond"}));
  ASSERT_TRUE(t.tool.SaveRoutingFile(u"AllLocalUsers:\\"));
  EXPECT_EQ(t.text(),
            "[Routing Entry]\r\nMinPLA = \"3\"\r\nDevice = \"Sim\"\r\n\r\n"
            "[Routing Entry]\r\nMinPLA = \"1\"\r\nMaxPLA = \"2\"\r\nMinELA = \"0\"\r\nMaxELA = \"255\"\r\n"
            "Device = \"Second\"\r\n\r\n");
}

TEST(RoutingFile, TheElaPartIsListedAsTheServerRoutesIt) {
  struct Case {
    const char *minEla, *maxEla, *shown;
  } cases[] = {{"", "", "0-255"}, {"5", "", "5"}, {"0", "", "0-255"}, {"", "7", "0-7"}, {"3", "3", "3"}};
  for (const Case& c : cases) {
    Tool t;
    ASSERT_TRUE(t.open());
    t.buffer({"1", "", c.minEla, c.maxEla, "Sim"});
    t.editor.InsertObject(1);
    EXPECT_EQ(t.list().at(0), std::string("1\t") + c.shown + "\tSim") << c.minEla << "/" << c.maxEla;
  }
}

// The second section header lacks its closing bracket. The open still succeeds, but read-only and
// without a lock, so that a save cannot replace the part that was not read.
TEST(RoutingFile, AFileThatDoesNotReadWholeOpensReadOnly) {
  Tool t;
  t.put("[Routing Entry]\r\nMinPLA = \"1\"\r\nDevice = \"Sim\"\r\n[Routing Entry\r\nMinPLA = \"2\r\n", t.path);
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.editor.ReadOnly);
  EXPECT_FALSE(t.tool.holdsFile());
  EXPECT_TRUE(t.box.sawText("It is opened read-only"));
}

TEST(RoutingFile, TheOpenHoldsTheLockAndOtherFoldersAreComputers) {
  Tool t;
  t.put("[Routing Entry]\r\nMinPLA=1\r\n", t.path);
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.tool.holdsFile());
  VEKFILE writer = nullptr;
  uint32_t error = 0;
  // The write open must fail with 0 while the tool holds its read lock. SaveRoutingFile releases
  // the lock before writing for the same reason.
  EXPECT_EQ(
      VEKfileOpenWrite(n(RouteTool::RoutingPath(u"AllLocalUsers:\\")).c_str(), &writer, 0x80000000u, &error, nullptr),
      0);
  VEKfileClose(&writer);
  EXPECT_TRUE(t.editor.DomainKind.empty());
  const std::string other = fs::path(t.path).parent_path().string() + "/Computer1";
  // The folder exists but has no routing file, so the open succeeds with an empty list. It drops
  // the lock on the first file and takes no new one.
  fs::create_directories(other);
  bool ro = false;
  ASSERT_TRUE(t.tool.OpenRoutingFile(u(other), ro));
  EXPECT_EQ(n(t.editor.DomainKind), "Computer");
  EXPECT_FALSE(t.tool.holdsFile());
}

// Cancel must make the open fail before the routing file is touched.
TEST(RoutingFile, TheBoundModeQuestionNamesTheRoutings) {
  Tool t;
  t.put("[VEKcom]\r\nBoundMode=yes\r\n", hostPath(u"AllLocalUsers:\\Morvane.Ini"));
  t.box.answer({vek::kIdCancel});
  EXPECT_FALSE(t.open());
  EXPECT_TRUE(t.box.sawText("Can not open to configure the communication routings."));
  EXPECT_TRUE(t.box.sawText("  * Computer: (unknown)"));
  // The fixture does not remove this file; left behind, it would bring up the question in later
  // tests too.
  fs::remove(hostPath(u"AllLocalUsers:\\Morvane.Ini"));
}

TEST(ChannelList, KindsDefaultsAndNone) {
  Tool t;
  ASSERT_TRUE(t.tool.ReadChannelList());
  EXPECT_EQ(t.tool.channelCount, 5);
  std::vector<std::string> list;
  for (const auto& item : t.tool.channelList) list.push_back(n(item));
  EXPECT_EQ(list, (std::vector<std::string>{"Sim", "Second", "Net", "Network", "Group", "None", "(Default: Sim)"}));
  // Slot 0 is the placeholder, so Sim is slot 1, Second slot 2 and Group slot 5; slot 6 is "None",
  // which is not part of the count of 5.
  EXPECT_EQ(t.tool.channels[2].kind, kKindSerial);
  EXPECT_EQ(n(t.tool.channels[2].defaultAddress), "Com7");
  EXPECT_EQ(t.tool.channels[5].kind, kKindModemGroup);
  EXPECT_EQ(n(t.tool.channels[6].defaultAddress), "None");

  // With no usable device the default falls to "None", which then takes slot 1.
  t.put("[Device]\r\nName=M\r\nType=*DialUpModem\r\n", t.channels);
  ASSERT_TRUE(t.tool.ReadChannelList());
  list.clear();
  for (const auto& item : t.tool.channelList) list.push_back(n(item));
  EXPECT_EQ(list, (std::vector<std::string>{"None", "(Default: None)"}));

  // More channels than the window's table once held all stay routable.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "[Device]\r\nName=C" + std::to_string(i) + "\r\nType=*WinPort\r\n";
  t.put(many, t.channels);
  ASSERT_TRUE(t.tool.ReadChannelList());
  // C0 takes slot 1, so C59 ends up in slot 60. The lower-case "c59" shows that case is ignored,
  // and without a Default key the first channel is the default.
  EXPECT_EQ(t.tool.channelCount, 60);
  EXPECT_EQ(t.tool.ResolveChannel(u"c59"), 60);
  EXPECT_EQ(n(t.tool.channelList.back()), "(Default: C0)");
  fs::remove(t.channels);
  // Without the channel file the list cannot be read, and an open of the routes is refused for
  // that reason alone.
  EXPECT_FALSE(t.tool.ReadChannelList());
  EXPECT_FALSE(t.open());
}

// Each case gives the entered fields, the answer to a possible question, the result, the expected
// message, the focus and the fields afterwards. An empty text means that no message may appear.
// The order of the fields is Min PLA, Max PLA, Min ELA, Max ELA, channel, address.
TEST(RouteCheck, TextsFocusAndNormalisedValues) {
  struct Case {
    std::vector<std::string> fields;
    int answer;
    bool ok;
    const char* text;
    RouteFocus focus;
    std::vector<std::string> after;
  } cases[] = {
      {{"256"}, vek::kIdOk, false, "The Min PLA must be a numeric value between 0 and 255.\"", RouteFocus::MinPla, {}},
      {{"-1"}, vek::kIdOk, false, "The Min PLA must be a numeric value between 0 and 255.\"", RouteFocus::MinPla, {}},
      {{"ab"}, vek::kIdOk, false, "The Min PLA must be a numeric value between 0 and 255.\"", RouteFocus::MinPla, {}},
      {{"1", "x"},
       vek::kIdOk,
       false,
       "The Max PLA must be a numeric value between 0 and 255.\"",
       RouteFocus::MaxPla,
       {}},
      {{"", "", "", "300"},
       vek::kIdOk,
       false,
       "The Max ELA must be a numeric value between 0 and 255.\"",
       RouteFocus::MaxEla,
       {}},
      {{" 010 ", "10"}, vek::kIdOk, true, "", RouteFocus::None, {"10", ""}},
      {{"", "", "", "", "Second", "com3"},
       vek::kIdYes,
       true,
       "It will use the configured Port (com3)",
       RouteFocus::None,
       {"", "", "", "", "Second", "COM3"}},
      {{"", "", "", "", "Sim", "com3"}, vek::kIdOk, true, "", RouteFocus::None, {"", "", "", "", "Sim", "COM3"}},
      {{"", "", "", "", "Sim", "LPT1"},
       vek::kIdOk,
       true,
       "The channel 'Sim' is of type serial port, but the port is not a valid Windows serial device (Com1 - Com256).",
       RouteFocus::None,
       {"", "", "", "", "Sim", "LPT1"}},
      {{"", "", "", "", "Sim", "COM257"},
       vek::kIdCancel,
       false,
       "The channel 'Sim' is of type serial port, but the port is not a valid Windows serial device (Com1 - Com256).",
       RouteFocus::Address,
       {}},
      {{"", "", "", "", "Network", "10.0.0.300"},
       vek::kIdCancel,
       false,
       "The channel 'Network' is of type TCP/IP network, but the adress is not a valid IP address or DNS name.",
       RouteFocus::Address,
       {}},
      {{"", "", "", "", "Network", "192.168.001.010"},
       vek::kIdOk,
       true,
       "",
       RouteFocus::None,
       {"", "", "", "", "Network", "192.168.1.10"}},
      {{"", "", "", "", "Network", "plant-gw"}, vek::kIdOk, true, "", RouteFocus::None, {}},
      {{"", "", "", "", "Net", "10.0.0.2"},
       vek::kIdNo,
       false,
       "You have configured Address together with the channel 'Net'. It will use the configured Address (10.0.0.2) "
       "instead of the channel's default Address (10.0.0.1). Is that your intention?",
       RouteFocus::Address,
       {}},
      {{"", "", "", "", "Network"},
       vek::kIdOk,
       true,
       "When using the channel 'Network' you must configure attribute 'Address', because it does not have a default "
       "Address! ",
       RouteFocus::None,
       {}},
      {{"", "", "", "", "Group"},
       vek::kIdCancel,
       false,
       "When using the channel 'Group' you must configure attribute 'Phone Number', because it does not have a "
       "default Phone Number! ",
       RouteFocus::Address,
       {}},
      {{"", "", "", "", "X", "anything 1"}, vek::kIdOk, true, "The channel 'X' does not exist.", RouteFocus::None, {}},
      {{"", "", "", "", "X"}, vek::kIdCancel, false, "The channel 'X' does not exist.", RouteFocus::Channel, {}},
  };
  for (const Case& c : cases) {
    Tool t;
    ASSERT_TRUE(t.open());
    // Forgets whatever the open may have shown, so that the count below covers the check alone.
    t.box.clear();
    t.box.answer({c.answer});
    t.buffer(c.fields);
    EXPECT_EQ(t.tool.ValidateRoutingEntry(), c.ok) << c.text;
    if (*c.text) {
      // Exactly one message is allowed: a user who accepts an unknown channel, for instance, must
      // not be asked about its address next.
      ASSERT_EQ(t.box.shown().size(), 1u) << c.text;
      EXPECT_TRUE(t.box.sawText(c.text)) << c.text;
    } else {
      EXPECT_TRUE(t.box.shown().empty()) << c.fields.size();
    }
    EXPECT_EQ(t.tool.focus, c.focus) << c.text;
    // Compares as many fields as the case lists, starting at field 1; a case without a list leaves
    // the buffer unchecked. " 010 " with "10" must end as "10" and an empty Max PLA.
    for (size_t f = 0; f < c.after.size(); ++f) EXPECT_EQ(n(t.editor.EditBuffer[f + 1]), c.after[f]) << c.text;
  }
}

}  // namespace

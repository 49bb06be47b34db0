// The route tool's commands without a window: the next free PLA of a new entry and the arguments
// of the dial-up window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routetool/route_tool.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

using namespace vek::routetool;
using namespace vek::toolcommon::editor;

namespace {

std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

// Members are built in the order they are declared, so box, view and tool exist before the editor
// that is made from the latter two, and they outlive it.
struct Commands {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  RouteTool tool;
  Editor editor{tool, view};
  // The methods under test work through the editor pointer that ToolDefine stores, so the editor
  // is set up before a test body runs.
  Commands() {
    editor.FormLoad();
    editor.ResetObjectList();
  }
  /// Entries of Min PLA and Max PLA.
  void entries(const std::vector<std::pair<std::string, std::string>>& plas) {
    for (const auto& [low, high] : plas) {
      // Same steps as the loading loop of OpenRoutingFile: fill the row behind the last one, then
      // have it counted.
      auto& row = editor.Objects[size_t(editor.ObjectCount) + 1];
      row = editor.Objects[0];
      row[kFieldMinPla] = u(low);
      row[kFieldMaxPla] = u(high);
      editor.AddLoadedObject();
    }
  }
};

}  // namespace

TEST(RouteCommands, TheNextFreePlaPassesOverUsedRangesAndBoundsThatAreNoPla) {
  std::vector<std::pair<std::string, std::string>> all;
  // Together with 255 below, each PLA from 1 to 255 has its own entry, so no free one is left.
  for (int p = 1; p <= 254; ++p) all.push_back({std::to_string(p), ""});
  all.push_back({"255", ""});
  const struct {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string expected;
  } cases[] = {
      {{}, "1"},
      {{{"1", "10"}, {"12", ""}}, "11"},
      // A range that ends at 255 marks only its first PLA.
      {{{"1", "255"}}, "2"},
      {all, ""},
      {{{"1", "10"}, {"12", ""}, {"ab", ""}}, "11"},
      {{{"1", "10"}, {"12", ""}, {"300", ""}}, "11"},
      {{{"1", "10"}, {"12", ""}, {"11", "300"}}, "11"},
      {{{"", "3"}, {"1", "2"}}, "4"},
  };
  // A new tool for each case keeps the entries of one out of the next.
  for (const auto& c : cases) {
    Commands t;
    t.entries(c.entries);
    EXPECT_EQ(n(t.tool.NextFreePla()), c.expected) << c.entries.size();
  }
}

TEST(RouteCommands, TheDialUpArgumentsNameTheControllersAndTheGroupOfAGroupChannel) {
  Commands t;
  // The table is set directly, so no channel file is needed; slot 2 is the group channel that the
  // calls name.
  t.tool.channels = {RouteChannel{}, RouteChannel{u"Sim", kKindSerial, u"COM5"},
                     RouteChannel{u"DialUpModemGroup", kKindModemGroup, {}}, RouteChannel{u"None", kKindNone, u"None"}};
  auto& row = t.editor.Objects[1];
  row = t.editor.Objects[0];
  row[kFieldMinPla] = u"12";
  row[kFieldMinEla] = u"1";
  row[kFieldMaxEla] = u"4";
  row[kFieldDevice] = u"DialUpModemGroup";
  row[kFieldAddress] = u"0123";
  t.editor.AddLoadedObject();
  EXPECT_EQ(n(t.tool.ConnectArguments(1, 2)),
            "PLA=12 ELA=1 NoOfCtrl=\"4\" ModemGroup=DialUpModemGroup PhoneNo=0123 ShowAll=Yes");
  row[kFieldMinPla] = u"0";
  row[kFieldMinEla].clear();
  row[kFieldMaxEla].clear();
  // The row still names the group, but slot 1 is a serial channel: the slot passed in decides
  // about the modem arguments, not the entry's device.
  EXPECT_EQ(n(t.tool.ConnectArguments(1, 1)), " ShowAll=Yes");
  // The empty top line: an entry without values.
  EXPECT_EQ(n(t.tool.ConnectArguments(0, 2)), " ModemGroup= ShowAll=Yes");
}

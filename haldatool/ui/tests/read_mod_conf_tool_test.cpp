// Read Module Configuration's entries through HaldaTool's callback.
#include "haldaui/read_mod_conf_tool.h"

#include <gtest/gtest.h>

#include "refusing_line.h"

namespace vek::halda {
namespace {

// Stands in for the shared document that HalToolSub requires. It is never read-only and ignores
// what is set, so the lock seen in the test comes from the host's own callbacks.
class Document : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return "..."; }
  void SetDocumentPath(const std::string&) override {}
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool, const std::string&) override {}
};

/// Every name is an integer cell that reads 9.
class NineLine : public testing::RefusingLine {
 public:
  bool Resolve(const std::string&, VarAddress& a) override {
    a = {1, 1, 1, 0, 3, 1};
    return true;
  }
  bool ReadCellI(uint32_t, const VarAddress&, int16_t& v, uint32_t, int32_t&) override { return v = 9, true; }
};

TEST(ReadModConfTool, TheAccessCheckTakesTheMostDemandingTickedRow) {
  TesTool tool;
  Document document;
  std::vector<int32_t> asked;
  ToolSubHooks hooks;
  // Grants every request but records the level, so the test can see which one was asked for.
  hooks.CheckAccessRights = [&](int32_t level) {
    asked.push_back(level);
    return true;
  };
  HalToolSub halTool(tool, document, hooks);
  bool readOnly = false;
  ReadModConfTool host(halTool, {[&] { return readOnly; },
                                 [&](bool enabled) { readOnly = !enabled; },
                                 {},
                                 [](int n) { return std::to_string(n); }});
  NineLine line;
  ReadModConfSub sub(host, line);
  // The two refer to each other: sub is built from host, so host can only be given sub afterwards.
  host.Attach(&sub);
  // Each document value is 1 and each cell reads 9, so all three entries differ and get a row.
  // Their levels are 3, 1 and 3.
  sub.AddParam(1, 3, "a", "1", "1", {}, "m.a", 0);
  sub.AddParam(2, 1, "b", "1", "1", {}, "m.b", 0);
  sub.AddParam(3, 3, "c", "1", "1", {}, "m.c", 0);
  sub.ShowDlg("Proj", nullptr);
  ASSERT_EQ(sub.Rows().size(), 3u);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(sub.Entries[2].CtrlText, "9");  // no catalogue parameter: the text stays
  EXPECT_TRUE(host.Callback(10005, {}));
  // The lower number is the more demanding level: with all rows ticked, level 1 of row b wins over
  // the two 3s.
  EXPECT_EQ(asked, std::vector<int32_t>{1});
  // Row index 1 is b. Without it only level 3 rows remain ticked, so the second request asks for
  // 3.
  sub.OnItemCheck(1, false);
  EXPECT_TRUE(host.Callback(10005, {}));
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 3}));
  sub.CloseDlg();
  EXPECT_FALSE(readOnly);
}

}  // namespace
}  // namespace vek::halda

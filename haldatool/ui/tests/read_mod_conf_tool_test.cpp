// Read Module Configuration's entries through HaldaTool's callback.
#include "haldaui/read_mod_conf_tool.h"

#include <gtest/gtest.h>

namespace vek::halda {
namespace {

class Document : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return "..."; }
  void SetDocumentPath(const std::string&) override {}
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool, const std::string&) override {}
};

/// A line the callbacks never reach.
class NoLine : public ReadModConfLine {
 public:
  bool RegisterClient(const std::string&) override { return true; }
  void UnregisterClient() override {}
  bool Resolve(const std::string&, VarAddress& a) override {
    a = {1, 1, 1, 0, 3, 1};
    return true;
  }
  bool ReadCellI(uint32_t, const VarAddress&, int16_t& v, uint32_t, int32_t&) override { return v = 9, true; }
  bool ReadCellL(uint32_t, const VarAddress&, bool&, uint32_t, int32_t&) override { return false; }
  bool ReadCellX(uint32_t, const VarAddress&, uint8_t&, uint32_t, int32_t&) override { return false; }
  bool ReadCellR(uint32_t, const VarAddress&, float&, uint32_t, int32_t&) override { return false; }
  bool ReadBitAt(uint32_t, const VarAddress&, bool&, uint32_t, int32_t&) override { return false; }
  bool ReadByteAt(uint32_t, const VarAddress&, uint8_t&, uint32_t, int32_t&) override { return false; }
  bool ReadWordAt(uint32_t, const VarAddress&, int16_t&, uint32_t, int32_t&) override { return false; }
  bool ReadLongAt(uint32_t, const VarAddress&, float&, uint32_t, int32_t&) override { return false; }
  bool ReadText(uint32_t, const VarAddress&, std::string&, uint32_t, int32_t&) override { return false; }
  bool WriteCellL(uint32_t, const VarAddress&, bool, uint32_t, int32_t&) override { return false; }
  bool WriteCellX(uint32_t, const VarAddress&, uint8_t, uint32_t, int32_t&) override { return false; }
  bool WriteCellI(uint32_t, const VarAddress&, int16_t, uint32_t, int32_t&) override { return false; }
  bool WriteCellR(uint32_t, const VarAddress&, float, uint32_t, int32_t&) override { return false; }
  bool WriteBitAt(uint32_t, const VarAddress&, bool, uint32_t, int32_t&) override { return false; }
  bool WriteByteAt(uint32_t, const VarAddress&, uint8_t, uint32_t, int32_t&) override { return false; }
  bool WriteWordAt(uint32_t, const VarAddress&, int16_t, uint32_t, int32_t&) override { return false; }
  bool WriteLongAt(uint32_t, const VarAddress&, float, uint32_t, int32_t&) override { return false; }
  bool WriteText(uint32_t, const VarAddress&, const std::string&, uint32_t, int32_t&) override { return false; }
  std::string ErrorText(int32_t) override { return {}; }
};

TEST(ReadModConfTool, TheAccessCheckTakesTheMostDemandingTickedRow) {
  TesTool tool;
  Document document;
  std::vector<int32_t> asked;
  ToolSubHooks hooks;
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
  NoLine line;
  ReadModConfSub sub(host, line);
  host.Attach(&sub);
  sub.AddParam(1, 3, "a", "1", "1", {}, "m.a", 0);
  sub.AddParam(2, 1, "b", "1", "1", {}, "m.b", 0);
  sub.AddParam(3, 3, "c", "1", "1", {}, "m.c", 0);
  sub.ShowDlg("Proj", nullptr);
  ASSERT_EQ(sub.Rows().size(), 3u);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(sub.Entries[2].CtrlText, "9");  // no catalogue parameter: the text stays
  EXPECT_TRUE(host.Callback(10005, {}));
  EXPECT_EQ(asked, std::vector<int32_t>{1});
  sub.OnItemCheck(1, false);
  EXPECT_TRUE(host.Callback(10005, {}));
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 3}));
  sub.CloseDlg();
  EXPECT_FALSE(readOnly);
}

}  // namespace
}  // namespace vek::halda

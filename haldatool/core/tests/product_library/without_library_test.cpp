// Documents and versions in a product without the program library "Alib:\Halda".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../core_fixture.h"
#include "haldacore/hal_tool_sub.h"
#include "haldacore/ver_mgr.h"
#include "haldamodel/param_cls.h"
#include "model_fakes.h"

namespace halda_test {
namespace {

namespace fs = std::filesystem;

// Loads the tool with empty definition tables, which leaves it without the program library, and
// checks that this is so before a test starts. The model reaches the tool, the message recorder
// and the names through registered pointers. The tests then provoke a refusal and read its text
// from the recorder.
class WithoutLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModelServices({&tool, &messages, &names, nullptr});
    tool.LoadToolSettings(none);
    ASSERT_FALSE(TesSub::ProgramLibExists());
  }
  // The registered pointers lead to members of this fixture, so they are dropped before the
  // members are destroyed.
  void TearDown() override { SetModelServices({}); }
  DefinitionTables none;
  TesTool tool;
  FakeMessages messages;
  FakeNames names;
  FakeDocument doc;
};

TEST_F(WithoutLibrary, ADocumentIsRefusedWithItsVersion) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const fs::path path = fs::path(::testing::TempDir()) / ("halda_nolib_" + std::to_string(::getpid()) + ".rtc");
  std::ofstream(path, std::ios::binary)
      << "[General]\r\nType = \"HaldaTool\"\r\nVerMajor = \"2\"\r\nVerMinor = \"7\"\r\n";
  HalToolSub sub(tool, doc);
  std::string p = path.string();
  bool readOnly = false;
  EXPECT_FALSE(sub.OpenFile(p, readOnly));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], TextWith(826, {"@PMAJ", "2", "@PMIN", "7"}));
  EXPECT_NE(messages.shown[0].find("2.7"), std::string::npos) << messages.shown[0];
  EXPECT_FALSE(sub.HoldsDocumentLock());
  fs::remove(path);
}

TEST_F(WithoutLibrary, VersionsCannotBeMadeToAgree) {
  ToolSubHooks hooks;
  // Agrees to the downgrade, so the refusal below cannot come from a declined question.
  hooks.ShowModuleOlder = [](int16_t, int16_t, bool& downgrade) { return downgrade = true; };
  HalToolSub sub(tool, doc, hooks);
  // One program older and one newer than the 1.4 set below; both are refused and the version
  // stays.
  for (const VersionRecord program : {VersionRecord{1, 3, 0, 0}, VersionRecord{1, 5, 0, 0}}) {
    messages.shown.clear();
    VerMgr::SetVersion({1, 4, 0, 0});
    EXPECT_FALSE(VerMgr::CheckModuleVersion(program, false, sub));
    EXPECT_EQ(VerMgr::GetVersionText(VerMgr::GetVersion()), "1.4-0-0");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              TextWith(820, {"@PMAJ", std::to_string(program.major), "@PMIN", std::to_string(program.minor)}));
  }
}

}  // namespace
}  // namespace halda_test

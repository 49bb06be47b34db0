// The converter factory by extension, the phase entry of the base, and the module-file converter:
// its children and their switches, its cancel, and the lists it refuses to nest.
#include <gtest/gtest.h>

#include "catalogue.h"
#include "session_fixture.h"
#include "vekglib/intp_vekl.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// Lets converters be made outside a job run: the session gets the virtual context and is placed in
// the thread slot, through which CreateConverter finds it. Tests that call DoJobs empty the slot
// first.
class Factory : public ModuleFolder {
 protected:
  void SetUp() override {
    ModuleFolder::SetUp();
    session.quiet();
    session->SetVirtualContextHandle(context_);
    session->VirtualContext = context_;
    CClientContext::SetThreadContextSlot(&*session);
  }
  void TearDown() override {
    // Emptied before the base takes the folder down and before the session member is destroyed, so
    // the slot does not point to a dead session.
    CClientContext::SetThreadContextSlot(nullptr);
    ModuleFolder::TearDown();
  }
  RecordingRows rows;
  Session session;
};

// The extension decides without regard to case, except that a .dpe is opened: a BPac section makes
// it a block package, while a VPac section or a file that does not exist gives a variable package.
TEST_F(Factory, RowsByExtension) {
  writeFile(inModule("Block.dpe"), "{ BPac\r\n}\r\n");
  writeFile(inModule("Vars.dpe"), "{ VPac\r\n  VLn = 20\r\n}\r\n{ Variables\r\n  L a\r\n}\r\n");
  const struct {
    const char* name;
    ConverterRow row;
  } cases[] = {
      {"A.TSC", ConverterRow::CodeFile},
      {"A.dpc", ConverterRow::CodeFile},
      {"A.TSE", ConverterRow::TaskSource},
      {"A.tsx", ConverterRow::TaskSource},
      {"Mod:Block.dpe", ConverterRow::BlockDataPackage},
      {"Mod:Vars.dpe", ConverterRow::VariableDataPackage},
      {"Mod:Missing.dpe", ConverterRow::VariableDataPackage},
      {"A.txe", ConverterRow::Text},
      {"A.mdl", ConverterRow::ModuleFile},
      {"A.txt", ConverterRow::None},
      {"A", ConverterRow::None},
      {"A.ts", ConverterRow::TaskSource},
  };
  for (const auto& c : cases) EXPECT_EQ(ConverterRowOf(c.name), c.row) << c.name;
}

TEST_F(Factory, ARowWithoutItsConverterGivesNone) {
  // The row is still recognised, but with no creator registered the factory returns null, the same
  // result as for an extension without a row.
  SetConverterCreator(ConverterRow::TaskSource, nullptr);
  EXPECT_EQ(CreateConverter("Mod:A.tse"), nullptr);
  EXPECT_EQ(CreateConverter("Mod:A.txt"), nullptr);
  auto text = CreateConverter("Mod:A.txe");
  ASSERT_NE(text, nullptr);
  // The creator gets the name translated through the session's context.
  int32_t error = 0;
  EXPECT_EQ(text->fileName(), VEKTransContextVirtDrive(context_, "Mod:A.txe", 0, &error));
  EXPECT_EQ(static_cast<RecordingConverter&>(*text).given(), "Mod:A.txe");
}

TEST_F(Factory, AModuleListMakesItsChildrenWithTheirSwitches) {
  // Data and Main have no extension and get the one of their section: Data in DPac becomes
  // data.dpe.
  writeFile(inModule("Load.mdl"), "{ DPac\r\n Data /L /R\r\n}\r\n{ Task\r\n Main /F\r\n Mod:Note.txt\r\n}\r\n");
  auto made = CreateConverter("Mod:Load.mdl");
  ASSERT_NE(made, nullptr);
  auto* list = dynamic_cast<CMDLConv*>(made.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->fileName(), "Mod:Load.mdl");  // kept as given
  ASSERT_EQ(list->children().size(), 2u);       // Note.txt has no converter and is dropped
  std::string data = static_cast<RecordingConverter&>(*list->children()[0]).given();
  // The extension's letter case is not part of what is checked. The cast is needed because tolower
  // is undefined for negative char values.
  for (char& c : data) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(data, "data.dpe");
  // Switches read from a file keep a blank after each one, unlike those of the handle built in
  // memory in the next test.
  EXPECT_EQ(list->childSwitches(), (std::vector<std::string>{"/L /R ", "/F "}));
}

// Section "Other" supplies no extension, so "Stuff" cannot become a file name and is dropped. Its
// "/L" must go with it; if it stayed, Next.tse would be paired with the wrong switches, since
// children and switches correspond by index.
TEST_F(Factory, AnEntryOfAnUnknownSectionWithoutExtensionIsDroppedWithItsSwitches) {
  VEKINTPHANDLE built = VEKintpNewLoadMdlIntpHandle("Load.mdl", 0, 0, nullptr);
  VEKINTPHANDLE other = VEKintpNewVEKLSectionIntpHandle("Other", 0, 0, nullptr);
  VEKintpInsertIntpObjectLast(other, VEKintpNewVEKLFile("Stuff", "/L", nullptr));
  VEKintpInsertIntpObjectLast(other, VEKintpNewVEKLFile("Next.tse", "/R", nullptr));
  VEKintpInsertIntpHandleLast(built, other);
  VEKINTPHANDLE dpac = VEKintpNewVEKLSectionIntpHandle("DPac", 0, 0, nullptr);
  VEKintpInsertIntpObjectLast(dpac, VEKintpNewVEKLFile("Data", "/F", nullptr));
  VEKintpInsertIntpHandleLast(built, dpac);
  CMDLConv list("Mod:Load.mdl", built);
  // The handle is deleted before the children are looked at, so the list must have taken what it
  // needs in its constructor.
  VEKintpDeleteIntpHandle(&built);
  ASSERT_EQ(list.children().size(), 2u);
  EXPECT_EQ(static_cast<RecordingConverter&>(*list.children()[0]).given(), "Next.tse");
  EXPECT_EQ(static_cast<RecordingConverter&>(*list.children()[1]).given(), "Data.dpe");
  EXPECT_EQ(list.childSwitches(), (std::vector<std::string>{"/R", "/F"}));
}

TEST_F(Factory, ChildProfilesCopyTheJobsSwitchesAndAddTheirOwn) {
  writeFile(inModule("Load.mdl"), "{ DPac\r\n Data /L\r\n}\r\n{ Task\r\n Main\r\n}\r\n");
  IJob* prototype = nullptr;
  ASSERT_EQ(session->CreateJobProfile(&prototype), VEK_S_OK);
  // Debug is set on the job alone and /L on the entry Data alone, so " L Deb" on the first child
  // proves that both sources were merged.
  prototype->put_Debug(1);
  session.add("Mod:Load.mdl", prototype);
  std::vector<std::string> seen;
  Recorder::get().onPhase = [&](CConv& converter, int n) {
    // Phase 0 reaches each child once, which gives one record per child.
    if (n != 0) return;
    const CJobProfile& p = *converter.profile();
    seen.push_back(static_cast<RecordingConverter&>(converter).given() + (p.flag(CJobProfile::Load) ? " L" : "") +
                   (p.flag(CJobProfile::Debug) ? " Deb" : ""));
    // Children made by a list still belong to the job that named the list.
    EXPECT_EQ(p.job(), &session->job(0));
  };
  CClientContext::SetThreadContextSlot(nullptr);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find(" L Deb"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1].substr(seen[1].size() - 4), " Deb") << seen[1];
  // CreateJobProfile handed this reference to the test, so the test has to release it.
  prototype->Release();
}

// A phase runs through both children before the next phase begins. That is why Two has already
// logged phase 2 when One cancels in phase 3, but has no entry for phase 3. DoJobs still returns
// VEK_S_OK; the cancel shows as message 1017.
TEST_F(Factory, ACancelInTheFirstChildsPhaseThreeLeavesTheSecondUnvisited) {
  writeFile(inModule("Load.mdl"), "{ Task\r\n One\r\n Two\r\n}\r\n");
  session.add("Mod:Load.mdl");
  Recorder::get().onPhase = [&](CConv& converter, int n) {
    if (n == 3 && static_cast<RecordingConverter&>(converter).given() == "One.Tse") session->Cancel();
  };
  CClientContext::SetThreadContextSlot(nullptr);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  const auto log = Recorder::get().log(&*session);
  EXPECT_NE(std::find(log.begin(), log.end(), "One.Tse:3"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Two.Tse:2"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "Two.Tse:3"), log.end());
  EXPECT_TRUE(session.sink.saw(GetCatalogueMessage(1017), 0));
}

TEST_F(Factory, TheBaseCancelStillAnnouncesTheFileButRunsNoPhaseWork) {
  auto converter = std::make_unique<RecordingConverter>("Mod:A.tse", inModule("A.tse"));
  converter->Attach(nullptr, nullptr, &*session);
  converter->Phase(2);
  converter->Cancel();
  EXPECT_TRUE(converter->skipped());
  // Cleared so that the name found after phase 3 can only come from that call and not from phase
  // 2.
  session->CurrentFile.clear();
  converter->Phase(3);
  EXPECT_EQ(session->CurrentFile, inModule("A.tse"));  // announced
  converter->Phase(0);                                 // phase 0 clears skipped
  EXPECT_EQ(Recorder::get().log(&*session), (std::vector<std::string>{"Mod:A.tse:2", "Mod:A.tse:0"}));
  EXPECT_EQ(converter->DisplayName(), "A.tse");
}

// ---- lists that would nest without end

TEST_F(Factory, AListNamingItselfIsRefusedWithAMessage) {
  writeFile(inModule("Load.mdl"), "{ Task\r\n Mod:Load.mdl\r\n Main\r\n}\r\n");
  writeFile(inModule("A.mdl"), "{ Task\r\n Mod:B.mdl\r\n}\r\n");
  writeFile(inModule("B.mdl"), "{ Task\r\n Mod:A.mdl\r\n Leaf\r\n}\r\n");
  session.add("Mod:Load.mdl");
  session.add("Mod:A.mdl");
  CClientContext::SetThreadContextSlot(nullptr);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_TRUE(session.sink.saw(FormatCatalogueMessage(1030, "@file", translated("Mod:Load.mdl")), 0));
  EXPECT_TRUE(session.sink.saw(FormatCatalogueMessage(1030, "@file", translated("Mod:A.mdl")), 0));
  const auto log = Recorder::get().log(&*session);
  EXPECT_NE(std::find(log.begin(), log.end(), "Main.Tse:1"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Leaf.Tse:1"), log.end());
}

TEST_F(Factory, NestingStopsAtSixteenLists) {
  // Each list names the next one and a task of its own. Twenty files are written so that L16
  // exists and the chain ends at the limit, not at a file that cannot be found.
  for (int i = 0; i < 20; ++i)
    writeFile(inModule("L" + std::to_string(i) + ".mdl"),
              "{ Task\r\n Mod:L" + std::to_string(i + 1) + ".mdl\r\n T" + std::to_string(i) + "\r\n}\r\n");
  session.add("Mod:L0.mdl");
  CClientContext::SetThreadContextSlot(nullptr);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  EXPECT_TRUE(
      session.sink.saw(ReplaceInt(FormatCatalogueMessage(1031, "@file", translated("Mod:L16.mdl")), "@n", 16), 0));
  const auto log = Recorder::get().log(&*session);
  // L0 to L15 are the sixteen lists allowed, so T15 runs; L16 is refused, and T16 with it.
  EXPECT_NE(std::find(log.begin(), log.end(), "T15.Tse:1"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "T16.Tse:1"), log.end());
}

TEST_F(Factory, AListWithABadLineIsReportedWithFileAndLine) {
  // "Two" is neither a switch nor on a line of its own, which spoils the second line. Lines are
  // counted from 1, with the section header as the first.
  const std::string text = "{ Task\r\n One Two\r\n}\r\n";
  writeFile(inModule("Bad.mdl"), text);
  session.add("Mod:Bad.mdl");
  CClientContext::SetThreadContextSlot(nullptr);
  EXPECT_EQ(session->DoJobs(), VEK_S_OK);
  bool found = false;
  for (const auto& e : session.sink.events)
    if (e.text.find("line 2") != std::string::npos && e.text.find("Bad.mdl") != std::string::npos) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(readFile(inModule("Bad.mdl")), text);  // nothing written to it
}

}  // namespace

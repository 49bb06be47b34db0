// The factory's rows of data-package and text sources: the converter each file gets, and its
// cancel, which marks the image failed and leaves the converter's phases running.
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "source_converter.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// These tests make and drive converters without DoJobs, so SetUp provides what they need from a
// run: the virtual context and the session in the thread's context slot.
class SourceRows : public ModuleFolder {
 protected:
  void SetUp() override {
    ModuleFolder::SetUp();
    session.quiet();
    session->SetVirtualContextHandle(context_);
    session->VirtualContext = context_;
    CClientContext::SetThreadContextSlot(&*session);
  }
  void TearDown() override {
    // The slot holds a plain pointer to the session, which is destroyed after TearDown, so it is
    // emptied first.
    CClientContext::SetThreadContextSlot(nullptr);
    ModuleFolder::TearDown();
  }
  Session session;
};

TEST_F(SourceRows, EachSourceGetsItsConverter) {
  // Both data packages end in .dpe. Only the first word inside, BPac or VPac, tells which
  // converter is due.
  writeFile(inModule("Tab.dpe"), "{ BPac\r\n  LN = 3\r\n}\r\n{ Values\r\n( No :X A )\r\n  #1    1\r\n}\r\n");
  writeFile(inModule("Heat.dpe"), "{ VPac\r\n  LN = 20\r\n  Pages = 1\r\n}\r\n{ Variables\r\n  X a = 5\r\n}\r\n");
  writeFile(inModule("Texts.txe"), "{ Text\r\n}\r\n{ Strings\r\n  $ t = \"a\"\r\n}\r\n");
  auto block = CreateConverter("Mod:Tab.dpe");
  auto variable = CreateConverter("Mod:Heat.dpe");
  auto texts = CreateConverter("Mod:Texts.txe");
  ASSERT_TRUE(block && variable && texts);
  // The reference cast to CSourceConv throws if the factory chose another class; the pointer cast
  // gives null for the wrong core.
  EXPECT_NE(dynamic_cast<CBPacConv*>(&dynamic_cast<CSourceConv&>(*block).core()), nullptr);
  EXPECT_NE(dynamic_cast<CVPacConv*>(&dynamic_cast<CSourceConv&>(*variable).core()), nullptr);
  EXPECT_NE(dynamic_cast<CTextConv*>(&dynamic_cast<CSourceConv&>(*texts).core()), nullptr);
  EXPECT_EQ(variable->fileName(), translated("Mod:Heat.dpe"));
}

TEST_F(SourceRows, CancelMarksTheImageFailed) {
  writeFile(inModule("Heat.dpe"), "{ VPac\r\n  LN = 20\r\n  Pages = 1\r\n}\r\n{ Variables\r\n  X a = 5\r\n}\r\n");
  auto converter = CreateConverter("Mod:Heat.dpe");
  ASSERT_NE(converter, nullptr);
  void* made = nullptr;
  component::createObject<CJobProfile>(module(), nullptr, IID_IJob, &made);
  // made was filled in as an IJob pointer, so it must be read as one before the cast down to the
  // class. A direct cast from void* would skip any adjustment between the two.
  auto* profile = static_cast<CJobProfile*>(static_cast<IJob*>(made));
  profile->SetSwitchText("/L");
  converter->Attach(nullptr, profile, &*session);
  profile->Release();
  // The header checked below exists after phase 1; Cancel needs it to mark the image.
  converter->RunPhase(1);
  auto& source = dynamic_cast<CSourceConv&>(*converter);
  ASSERT_NE(source.core().header(), nullptr);
  converter->Cancel();
  EXPECT_TRUE(source.core().header()->Failed());
  EXPECT_FALSE(converter->skipped());
}

}  // namespace

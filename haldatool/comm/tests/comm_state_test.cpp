// The communication state: its initial values, the wait that keeps the loop running, the work
// folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "haldacomm/com_sub.h"
#include "test_support.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"

using namespace vek::halda;

namespace {

/// A clock that moves half a second with every turn of the loop, which it runs for real.
class SteppingClock : public WaitClock {
 public:
  explicit SteppingClock(double start) : now(start) { ComSub::SetWaitClock(this); }
  ~SteppingClock() override { ComSub::SetWaitClock(nullptr); }
  double Now() override { return now; }
  void Turn() override {
    ComSub::LibraryClock().Turn();
    now += 0.5;
    ++turns;
  }
  double now;
  int turns = 0;
};

bool timerRan = false;
void onTimer(uintptr_t, uint32_t, uint32_t, void*) { timerRan = true; }

}  // namespace

TEST(CommState, StartsSeriallyWithoutAPortAndWithEmptyTcpSettings) {
  EXPECT_EQ(ComSub::VEKcomPort, 0u);
  EXPECT_EQ(ComSub::ComKind, ComSub::kSerial);
  const TcpSettingsRecord& t = TcpSettings;
  EXPECT_FALSE(t.TcpEnabled);
  EXPECT_TRUE(t.DHCP);
  for (const std::string* s : {&t.IP, &t.Subnet, &t.Gateway, &t.FullDNS, &t.HostName, &t.Domain, &t.CurrentName,
                               &t.CurrentSN, &t.CurrentMAC, &t.CurrentDesc})
    EXPECT_EQ(*s, "");
}

TEST(CommState, WaitSecondsNeverEndsEarlyRunsTimersAndPassesMidnight) {
  // Started at 23:59:59 of a clock that counted from midnight: the wait still ends.
  SteppingClock clock(23 * 3600 + 59 * 60 + 59);
  const double start = clock.now;
  timerRan = false;
  void* timer = VEKlibSetTimer(0, 1, 1, onTimer, 1, nullptr);
  ASSERT_NE(timer, nullptr);
  ComSub::WaitSeconds(3);
  EXPECT_GT(clock.now, start + 3);
  EXPECT_LE(clock.now, start + 3.5);
  EXPECT_TRUE(timerRan);
  // A wait of none still dispatches once.
  const int turns = clock.turns;
  ComSub::WaitSeconds(0);
  EXPECT_EQ(clock.turns, turns + 1);
}

TEST(CommState, WorkFolderIsMadeOnceAndTheNameKept) {
  vek::halda::testing::isolateTemp();
  const std::string temp = ModuleCls::GetTempPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(ModuleCls::GetWorkPath(), temp);
  EXPECT_TRUE(std::filesystem::is_directory(vek::files::toHostPath(temp)));
  EXPECT_FALSE(VEKaptSub::InitWorkFolder("HaldaProgram"));
  EXPECT_EQ(VEKaptSub::WorkProjectName, "HaldaProgram");
}

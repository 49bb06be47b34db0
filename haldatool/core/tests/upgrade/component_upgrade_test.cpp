// The upgrade command as the tool makes it: the component registered by vek-register (a process
// of its own) and created by its class identifier; a GetInfo that cannot go on upgrades nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "haldacore/tool_commands.h"
#include "platform/process.h"

namespace {

using namespace vek::halda;

int runRegister(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VEK_REGISTER_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  vek::platform::ChildProcess child;
  if (vek::platform::ChildProcess::start(argv, {}, child)) return -1;
  int code = -1;
  return child.wait(60000, code) ? code : -1;
}

TEST(ComponentUpgrade, IsMadeByClassIdOnceRegistered) {
  EXPECT_EQ(NewComponentOsUpgrade(nullptr), nullptr);
  ASSERT_EQ(runRegister({VEKREALUPGRADE_LIBRARY}), 0);
  {
    std::unique_ptr<OsUpgradeIf> upgrade = NewComponentOsUpgrade(nullptr);
    ASSERT_NE(upgrade, nullptr);
    upgrade->SetModule("/nonexistent/module");
    EXPECT_FALSE(upgrade->GetInfo(false, int32_t(0x80000000u)));
    EXPECT_EQ(upgrade->GetModuleRevision(), "");
    EXPECT_EQ(upgrade->GetUpgradeRevision(), "");
  }
  runRegister({"-u", VEKREALUPGRADE_LIBRARY});
}

}  // namespace

// The communication settings button of a model without the communication dialog starts
// "Prod:\System\ChannelTool.Exe" with "/L": the product folder of this test program (given by its
// environment) holds a ChannelTool that records how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "category_fakes.h"
#include "haldamodel/sys_cfg.h"
#include "testkit/isolation.h"

using namespace vek::halda;
namespace fs = std::filesystem;

namespace {

class HaldaChannelToolStart : public halda_test::CategoryTest {};

}  // namespace

TEST_F(HaldaChannelToolStart, CommunicationSettingsStartChannelToolWithItsSwitch) {
  // The product folder: the build's, with a ChannelTool of the test's own.
  const std::string root = std::getenv("VEK_PRODUCT_DIR");
  const std::string real = std::getenv("VEK_TEST_PRODUCT_DIR");
  ASSERT_NE(root, real);
  fs::remove_all(root);
  fs::create_directories(root + "/System");
  for (const auto& entry : fs::directory_iterator(real))
    if (entry.path().filename() != "System")
      fs::create_symlink(entry.path(), root + "/" + entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(real + "/System"))
    if (entry.path().filename() != "ChannelTool")
      fs::create_symlink(entry.path(), root + "/System/" + entry.path().filename().string());
  const std::string record = std::string(std::getenv("VEK_TEST_ROOT")) + "/argv.txt";
  std::ofstream(root + "/System/ChannelTool") << "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > " << record
                                              << ".new\nmv " << record << ".new " << record << "\n";
  fs::permissions(root + "/System/ChannelTool", fs::perms::owner_all);

  catalogueParam(340, "QSystem.Model")->Value = Variant(int16_t(6801));
  SysCfg cfg;
  cfg.Init(1, "");
  MemPropList list;
  cfg.OnShow("", &list);
  EXPECT_EQ(list.PressButton(cfg, "", list.Items().Item("COMSETTINGS")), 0);
  EXPECT_TRUE(host.log.empty());  // no dialog
  // The stand-in ends at once; its record appears when it has run.
  for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(vek::testkit::readFile(record), "ChannelTool\n/L\n");
}

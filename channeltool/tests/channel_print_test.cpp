// The channel tool's printout of its channels: every line of a channel, and passwords as stars.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channeltool/channel_tool.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/printing.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/message_box.h"

using namespace vek::channeltool;
using namespace vek::toolcommon;
using namespace vek::toolcommon::editor;
namespace fs = std::filesystem;

// Writes a channel file with a TCP/IP channel and a dial-up group, both with a password, opens it
// through the tool and prints it. A recording printer stands in for the real one, and its lines
// are joined into one string that the checks search. The file is released at the end because the
// open holds it.
TEST(ChannelPrint, ChannelsPrintTheirAttributesAndPasswordsAsStars) {
  vek::testkit::ScriptedMessageBox box{vek::kIdYes};
  const std::string file =
      vek::files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(u"AllLocalUsers:\\VEKcom.Ini", 0x80000000u)));
  fs::create_directories(fs::path(file).parent_path());
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // tool opens the file.
  std::ofstream(file, std::ios::binary)
      << "[VEKcom]\r\nAutoCheck = \"5\"\r\n\r\n"
         "[Device]\r\nName = \"Net\"\r\nType = \"*TCP/IP\"\r\nHost = \"10.0.0.1\"\r\nPassword = \"secret\"\r\n\r\n"
         "[Device]\r\nName = \"Group\"\r\nType = \"*DialUpGroup\"\r\nPassword = \"ABC\"\r\nDescription = "
         "\"Office\"\r\n";
  HeadlessView view;
  ChannelTool tool;
  Editor editor{tool, view};
  editor.FormLoad();
  bool readOnly = false;
  ASSERT_TRUE(tool.OpenChannelFile(u"", readOnly));
  RecordingPrinter printer{12000, 16000, 100, 240};
  editor.PrintTarget = &printer;
  editor.PrinterDescription = [] { return Text(u"lp0"); };
  editor.PrintConfiguration();
  std::string all;
  for (int p = 1; p <= printer.pages; ++p)
    for (int l = 0; l < printer.linesOn(p); ++l) all += vek::cp::wideToAnsi(printer.lineText(p, l)) + "\n";
  EXPECT_EQ(all.find("secret"), std::string::npos) << all;
  EXPECT_EQ(all.find("ABC"), std::string::npos) << all;
  EXPECT_NE(all.find("****"), std::string::npos) << all;
  // "TCP/IP Network", "Default address" and "Dial-Up Modem Group" are not in the file, which has
  // `*TCP/IP`, `Host` and `*DialUpGroup`; finding them shows that titles are printed in place of
  // keys.
  for (const char* part : {"TCP/IP Network", "Default address", "10.0.0.1", "Dial-Up Modem Group", "Office"})
    EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
  tool.ReleaseFile();
}

// OPC server detection through the class entries of the registry store.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "settings/opc_servers.h"
#include "settings/registry_paths.h"
#include "vekglib/codepages.h"
#include "vekglib/opc_servers.h"
#include "vekglib/registry.h"
#include "vekglib/virtual_drives.h"

namespace {

// Registers made-up servers in the registry store and checks what detection, the folder lookup and
// the KEPServer drives make of them. Each test writes the class entries first and then asks;
// VEK_TEST_ROOT must be set, as its value is used unchecked.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

// Writes the two steps of a class lookup: program name to class id, then class id to command line.
// It returns void because ASSERT_TRUE requires that.
void registerServer(const char16_t* progId, const char16_t* classId, const std::u16string& commandLine) {
  ASSERT_TRUE(vek::reg::writeString(std::u16string(u"HKEY_CLASSES_ROOT\\") + progId + u"\\CLSID\\", classId));
  ASSERT_TRUE(vek::reg::writeString(std::u16string(u"HKEY_CLASSES_ROOT\\CLSID\\") + classId + u"\\LocalServer32\\",
                                    commandLine));
}

std::string trans(const char* path) {
  int32_t error = 0;
  return VEKTransVirtDrive(path, 0, &error);
}

}  // namespace

// Mapping C to the test root makes "C:\Kep" the folder created below.
TEST(OpcServers, FoldersComeFromTheServersCommandLines) {
  ::setenv("VEK_DRIVE_MAP", ("C=" + root()).c_str(), 1);
  vek::platform::makeDirectories(root() + "/Kep", 0700);
  vek::platform::makeDirectories(root() + "/Kep5", 0700);
  // Still 0 with both folders present: a folder without class entries does not count.
  EXPECT_EQ(VEKlibIsKEPServerEx4Installed(), 0);
  registerServer(u"KEPware.KEPServerEx.V4", u"{11}", u"C:\\Kep\\server_runtime.exe -OPCRUN");
  registerServer(u"KEPware.KEPServerExConfiguration.V5", u"{22}", u"C:\\Kep5\\server_runtime.exe");
  EXPECT_EQ(VEKlibIsKEPServerEx4Installed(), -1);
  EXPECT_EQ(VEKlibIsKEPServerEx5Installed(), -1);
  // The program name and its arguments are cut off, leaving the folder.
  EXPECT_EQ(vek::settings::kepServerFolder(4), std::u16string(u"C:\\Kep"));
  EXPECT_EQ(vek::settings::kepServerFolder(5), std::u16string(u"C:\\Kep5"));
  EXPECT_EQ(trans("KEPServer:\\x"), "C:\\Kep\\x");
  EXPECT_EQ(trans("KEPServer5:x"), "C:\\Kep5\\x");
}

// Covers two failures: a command line into a folder never made, and an empty one.
TEST(OpcServers, AServerWhoseFolderIsGoneIsNotInstalled) {
  registerServer(u"KEPware.KEPServerEx.V4", u"{11}", vek::cp::utf8ToUtf16(root() + "/gone/server_runtime.exe -opcrun"));
  registerServer(u"KEPware.KEPServerExConfiguration.V5", u"{22}", u"");
  EXPECT_EQ(VEKlibIsKEPServerEx4Installed(), 0);
  EXPECT_EQ(VEKlibIsKEPServerEx5Installed(), 0);
  // Without a server the drive adds nothing, and only the rest of the path remains.
  EXPECT_EQ(trans("KEPServer4:\\x"), "x");
}

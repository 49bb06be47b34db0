// The server's revision text from the four numbers of a file's version block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "debugpage/version_text.h"
#include "vekglib/version.h"

using namespace vek::server;

// Checks how four version numbers become a revision text, first from plain values, then from a
// file written to disk. In the expected texts a second number of 12 or 20 shows as 1 or 2, and a
// fourth of 105 after a zero third reads 1-05.
TEST(VersionText, FromTheFourNumbers) {
  const struct {
    int major, minor, third, fourth;
    const char* text;
  } cases[] = {{5, 1, 0, 105, "5.1-1-05"},
               {5, 12, 3, 4, "5.1-3-04"},
               {4, 3, 12, 4, "4.3-12-04"},
               {0, 0, 0, 0, "0.0-0-00"},
               {6, 20, 0, 7, "6.2-0-07"}};
  for (const auto& c : cases) EXPECT_EQ(versionText(c.major, c.minor, c.third, c.fourth), c.text);
}

TEST(VersionText, OfAProgramFileAndOfAFileWithoutOne) {
  // VEK_TEST_ROOT must be set, as a std::string cannot be built from a null pointer.
  const std::string path = std::string(std::getenv("VEK_TEST_ROOT")) + "/versioned.exe";
  VEKFixedFileInfo info{};
  info.signature = kFixedFileInfoSignature;
  info.structVersion = 0x00010000;
  info.fileVersionMS = (5u << 16) | 12u;
  info.fileVersionLS = (3u << 16) | 4u;
  // Differs from the file version, so a text taken from these fields would fail.
  info.productVersionMS = (9u << 16) | 9u;
  std::string bytes = "MZ" + std::string(126, '\0') + "VS_VERSION_INFO";
  bytes.resize(160, '\0');
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes.append(40, '\0');
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(GetVersionText(path), "5.1-3-04");
  EXPECT_EQ(GetVersionText(path + ".missing"), "0.0-0-00");
  EXPECT_EQ(byteText(255), "255");
}

// The reader of ".tarnos" resource modules: the version block and the "HEX" resource 100 are
// found in the resource section, and a damaged module is refused without reading past it.
#include <gtest/gtest.h>

#include "firstgen/tarnos_file.h"
#include "firstgen/tests/tarnos_writer.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

// TarnosFile packs the four numbers into two 32-bit words, upper half first: 2 and 1 become
// 0x00020001, 3 and 7 become 0x00030007. The expected order 2, 1, 3, 7 therefore holds only if the
// reader takes the upper half of each word first.
TEST(TarnosFile, FindsTheVersionAndTheImageText) {
  const std::string file = TarnosFile(2, 1, 3, 7, ":100000000102\r\n");
  TarnosResources r;
  ASSERT_TRUE(ReadTarnosResources(file, r));
  EXPECT_TRUE(r.hasVersion);
  EXPECT_EQ(r.version, (std::array<uint16_t, 4>{2, 1, 3, 7}));
  EXPECT_TRUE(r.hasImage);
  EXPECT_EQ(r.image, ":100000000102\r\n");
}

TEST(TarnosFile, TellsWhatIsMissing) {
  struct Case {
    const char* what;
    std::vector<WrittenResource> resources;
    bool version, image;
  } cases[] = {
      {"no version block", {{u"HEX", 0, 100, ":00"}}, false, true},
      {"another number", {{u"", 16, 1, VersionBlock(1, 0, 0, 0)}, {u"HEX", 0, 101, ":00"}}, true, false},
      {"another type", {{u"", 16, 1, VersionBlock(1, 0, 0, 0)}, {u"BIN", 0, 100, ":00"}}, true, false},
      {"a type name in lower case", {{u"hex", 0, 100, ":00"}}, false, true},
      {"a version block without its key", {{u"", 16, 1, std::string(92, 'x')}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TarnosResources r;
    // A well-formed module that lacks either resource still counts as read: the call succeeds and
    // only the flags tell what was found. The lower-case case expects an image, so type names have
    // to match without regard to case.
    ASSERT_TRUE(ReadTarnosResources(ResourceModule(c.resources), r));
    EXPECT_EQ(r.hasVersion, c.version);
    EXPECT_EQ(r.hasImage, c.image);
  }
}

TEST(TarnosFile, RefusesModulesWhoseResourcesDoNotRead) {
  const std::string good = TarnosFile(1, 2, 3, 4, ":00");
  // Damages a fresh copy each time, so no case affects the next. With two resources the data
  // entries start at 16 + 16 + 48 + 48 = 128 in the section, and 4 bytes further lies the size
  // field of the first one. The value 0x80000000 in a root entry means a subdirectory at offset 0,
  // which is the root itself.
  const auto with = [&](size_t at, uint32_t value) {
    std::string b = good;
    put32(b, at, value);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "This is not a module at all, only text."},
      {"no MZ", with(0, 0x11223344)},
      {"the header beyond the file", with(0x3C, 0x7FFFFFF0)},
      {"no resource table", with(0x44 + 20 + 96 + 16, 0)},
      {"the table outside every section", with(0x44 + 20 + 96 + 16, 0x9000)},
      {"a data entry beyond the file", with(kSectionFileOffset + 16 + 8 * 2 + 24 * 2 + 24 * 2 + 4, 0x7FFFFFFF)},
      {"a directory pointing back at itself", with(kSectionFileOffset + 16 + 4, 0x80000000u)},
      {"cut short", good.substr(0, kSectionFileOffset + 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TarnosResources r;
    EXPECT_FALSE(ReadTarnosResources(c.bytes, r));
    EXPECT_FALSE(r.hasVersion);
    EXPECT_FALSE(r.hasImage);
  }
}

TEST(TarnosFile, AMissingFileDoesNotRead) {
  TarnosResources r;
  EXPECT_FALSE(ReadTarnosFile("/nonexistent/folder/TN4710.tarnos", r));
}

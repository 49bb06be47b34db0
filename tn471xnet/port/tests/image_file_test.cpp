// Port image files: firmware images and site archives from the test writer, every refusal with
// its box, and what a failed load leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "port/image_file.h"
#include "port/pelmar.h"
#include "port/tests/image_writer.h"
#include "testkit/scripted_message_box.h"
#include "tn471xnet/net_utils.h"

using namespace vek::tn471x;
using namespace vek::tn471x::test;

namespace {

/// An image file object with a folder for its files, and the boxes it shows.
struct Images {
  // Gathers what a load shows, so a test can check the text and caption of a box or that none came
  // up.
  vek::testkit::ScriptedMessageBox boxes;
  std::string folder;
  // This object holds the one reference and gives it back with Release in the destructor, so a
  // test must not release the file itself.
  CImageFile* file = new CImageFile(tn471xModule(), nullptr);
  Images() {
    // The random number gives each object its own folder, so tests running side by side do not
    // overwrite each other's files.
    folder = (std::filesystem::temp_directory_path() / ("image_file_test_" + std::to_string(std::random_device()())))
                 .string();
    std::filesystem::create_directories(folder);
  }
  ~Images() {
    file->Release();
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Writing a name again replaces the old file. The temporary stream closes at the end of its
  // statement, so the bytes are on disk before the path is returned.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A refused file still returns VEK_S_OK from LoadImage; the outcome is in the out parameter
  // alone. It starts as 7, neither VARIANT value, so a result that was not written cannot pass for
  // success.
  bool load(const std::string& path) {
    BSTR b = vek::bstrAlloc(FromUtf8(path));
    VARIANT_BOOL ok = 7;
    EXPECT_EQ(file->LoadImage(b, &ok), VEK_S_OK);
    vek::bstrFree(b);
    return ok == VARIANT_TRUE;
  }
  // The caller names the expected result code because the version text comes back even with
  // VEK_S_FALSE.
  std::u16string version(HRESULT expected) {
    BSTR v = nullptr;
    EXPECT_EQ(file->get_Version(&v), expected);
    std::u16string s(vek::bstrView(v));
    vek::bstrFree(v);
    return s;
  }
};

struct Refusal {
  const char* what;
  std::string bytes;
  const char* reason;
  const char* caption;
};

// Flips a single bit in a copy. The length stays the same, so a refusal must come from the
// contents and not from a size check.
std::string flipped(std::string b, size_t at) {
  b[at] = char(b[at] ^ 0x10);
  return b;
}

// Sets only the two lengths; L is then written as their sum. For example with(16, 0) gives L = 16
// and a file of 36 bytes with its 20 header bytes.
FirmwareImage with(int16_t h, uint32_t image) {
  FirmwareImage f;
  f.infoLength = h;
  f.imageLength = image;
  return f;
}

}  // namespace

// Loads several images into one object in turn, so each load must also replace what the one before
// left.
TEST(ImageFile, AWellFormedFirmwareImageLoadsWithItsPartsAndVersion) {
  Images t;
  EXPECT_EQ(t.version(VEK_S_FALSE), u"0.0-0-00");
  // The default image, then one whose L is exactly the limit with the longest info block, then the
  // shortest info block without data. The last must stay last: the version check after the loop
  // expects VEK_S_FALSE from it.
  for (const FirmwareImage& f : {FirmwareImage{}, with(8192, kLongestImage - 8192), with(16, 0)}) {
    SCOPED_TRACE(f.infoLength);
    ASSERT_TRUE(t.load(t.write("ok.TcpIpPortOS", WriteFirmwareImage(f))));
    EXPECT_FALSE(t.file->isSiteArchive());
    EXPECT_EQ(t.file->infoBlock().size(), size_t(f.infoLength));
    EXPECT_EQ(t.file->imageData().size(), f.imageLength);
    VARIANT_BOOL valid = 0;
    EXPECT_EQ(t.file->get_IsValid(&valid), f.imageLength ? VEK_S_OK : VEK_S_FALSE);
    if (f.imageLength) {
      // The writer fills image byte i with i * 7 + 3, so byte 1 is 10 in plain form.
      EXPECT_EQ(uint8_t(t.file->imageData()[1]), 10);  // deciphered
    }
  }
  EXPECT_EQ(t.version(VEK_S_FALSE), u"2.1-3-07");  // the last image had no data
  EXPECT_TRUE(t.boxes.shown().empty());
}

TEST(ImageFile, EveryRefusalShowsThePathAndItsReason) {
  Images t;
  const std::string good = WriteFirmwareImage({});
  FirmwareImage wrongModel;
  wrongModel.model = 4711;
  // 32 + (kLongestImage - 31) makes L one more than the limit, the smallest length that must be
  // refused.
  FirmwareImage tooLong = with(32, kLongestImage - 32 + 1);
  const std::vector<Refusal> cases = {
      {"one byte short", good.substr(0, good.size() - 1), kImageTruncated, kImageCaption},
      {"one byte more", good + "x", kImageTruncated, kImageCaption},
      {"L above its limit", WriteFirmwareImage(tooLong), kImageIncompatible, kImageCaption},
      {"H above its limit", WriteFirmwareImage(with(8193, 10)), kImageIncompatible, kImageCaption},
      {"info block flipped after byte 3", flipped(good, 20 + 5), kImageManipulated, kImageCaption},
      {"image data flipped", flipped(good, 20 + 32 + 50), kImageManipulated, kImageDataCaption},
      {"model 4711", WriteFirmwareImage(wrongModel), kImageWrongModel, kImageCaption},
      {"WSIH with 48", WriteSiteArchive("content", 48), kImageDamaged, kImageCaption},
      {"fewer than 20 bytes", "VRUF", kImageDamaged, kImageCaption},
      {"no magic", std::string(40, 'A'), kImageDamaged, kImageCaption},
      // What would be read out of range.
      {"negative H", WriteFirmwareImage(with(-4, 10)), kImageDamaged, kImageCaption},
      {"H below 16", WriteFirmwareImage(with(12, 10)), kImageDamaged, kImageCaption},
      {"H above L",
       [] {
         // H is 64 but L is declared as 40, and the file is cut to 20 + 40 bytes. Its size then
         // agrees with L, which leaves H above L as the fault to be found.
         FirmwareImage f = with(64, 0);
         f.declaredLength = 40;
         std::string b = WriteFirmwareImage(f);
         return b.substr(0, 20 + 40);
       }(),
       kImageDamaged, kImageCaption},
      {"site archive under 64 bytes", WriteSiteArchive("").substr(0, 63), kImageDamaged, kImageCaption},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    t.boxes.clear();
    // A good image goes in first, so the empty parts checked below prove that the failed load
    // cleared them.
    ASSERT_TRUE(t.load(t.write("good", good)));
    const std::string path = t.write("bad", c.bytes);
    EXPECT_FALSE(t.load(path));
    ASSERT_EQ(t.boxes.shown().size(), 1u);
    EXPECT_EQ(t.boxes.shown()[0].text, path + c.reason);
    EXPECT_EQ(t.boxes.shown()[0].caption, c.caption);
    VARIANT_BOOL valid = 1;
    EXPECT_EQ(t.file->get_IsValid(&valid), VEK_S_FALSE);
    EXPECT_TRUE(t.file->imageData().empty());
    EXPECT_TRUE(t.file->infoBlock().empty());
  }
}

TEST(ImageFile, AFailedLoadKeepsTheFailedFilesVersion) {
  Images t;
  FirmwareImage f;
  f.version[0] = 9;
  f.version[3] = 5;
  // Offset 20 + 40 lies 8 bytes into the image data, behind the 32-byte info block, so the header
  // with its version is intact when the data is refused.
  EXPECT_FALSE(t.load(t.write("bad", flipped(WriteFirmwareImage(f), 20 + 40))));
  EXPECT_EQ(t.version(VEK_S_FALSE), u"9.1-3-05");
}

TEST(ImageFile, SiteArchivesKeepTheirContentFromOffset64) {
  Images t;
  ASSERT_TRUE(t.load(t.write("site", WriteSiteArchive("<html>page</html>"))));
  EXPECT_TRUE(t.file->isSiteArchive());
  EXPECT_EQ(t.file->imageData(), "<html>page</html>");
  EXPECT_EQ(t.version(VEK_S_OK), u"0.0-0-00");  // an archive has no version
  // An archive of just its 64 leading bytes loads, but without content it does not count as valid.
  // It also replaces the page loaded before.
  ASSERT_TRUE(t.load(t.write("empty site", WriteSiteArchive(""))));
  VARIANT_BOOL valid = 1;
  EXPECT_EQ(t.file->get_IsValid(&valid), VEK_S_FALSE);
  EXPECT_EQ(valid, VARIANT_FALSE);
  int16_t model = 1;
  EXPECT_EQ(t.file->get_ModelType(&model), VEK_S_FALSE);
  EXPECT_TRUE(t.boxes.shown().empty());
}

// Here the load fails before there are contents to judge, unlike the refusals above, which each
// show a box.
TEST(ImageFile, AMissingFileOrAFolderFailsWithoutABox) {
  Images t;
  EXPECT_FALSE(t.load(t.folder + "/missing.TcpIpPortOS"));
  EXPECT_FALSE(t.load(t.folder));
  EXPECT_TRUE(t.boxes.shown().empty());
}

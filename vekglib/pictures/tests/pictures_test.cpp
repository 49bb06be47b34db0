// Embedded pictures: formats by their first bytes, bitmap headers bounded by the data, run-length
// expansion checked against an independent decoder (ImageMagick) on sound and damaged pictures,
// "SZ" expansion checked byte for byte against the classic expander (msexpand), the capacity
// limit, metafile records, and the sizing rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pictures/tests/picture_fixtures.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "testkit/isolation.h"
#include "vekglib/pictures.h"

using namespace vek;
using namespace vek::pictures;
using namespace vek::pictures::testing;

namespace {

// A view, not a copy: the string must outlive it. A temporary passed here lasts to the end of the
// full expression, which is enough for a direct call.
std::span<const uint8_t> span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// VEK_TEST_ROOT must be set, since building a string from a null pointer is undefined. The
// platform calls convert to true on an error, so EXPECT_FALSE here means success.
std::string scratch(const std::string& name) {
  const std::string folder = std::string(std::getenv("VEK_TEST_ROOT")) + "/" + name;
  EXPECT_FALSE(platform::makeDirectories(folder, 0700));
  return folder;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // A fatal assertion in a helper leaves the helper alone; the calling test runs on with the
  // failure recorded.
  ASSERT_FALSE(platform::writeWholeFile(path, bytes, 0600)) << path;
}

// Runs a program to its end (at most 30 s) in `folder`; its exit code.
int run(const std::vector<std::string>& argv, const std::string& folder) {
  platform::ChildProcess child;
  platform::ChildProcess::Options options;
  options.workingDirectory = folder;
  // A program that cannot be started and one that ran out of time both give -1, which the callers'
  // exit code checks refuse.
  if (platform::ChildProcess::start(argv, options, child)) return -1;
  int code = -1;
  if (!child.wait(30000, code)) {
    child.kill(9);
    // Waits again after the kill so that the ended child is collected before the function returns.
    child.wait(-1, code);
    return -1;
  }
  return code;
}

// The full path of a tool from the two usual folders, or an empty string, which the tests turn
// into a failure with a hint.
std::string program(const char* name) {
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (platform::pathExists(path)) return path;
  }
  return "";
}

}  // namespace

TEST(PictureFormat, RecognisedByFirstBytes) {
  // The cases sit close to the length limits of formatOf: 13 bytes are one short of a bitmap, two
  // bytes are one short of compressed data, and the PNG has exactly the 24 bytes needed. The
  // unsigned enhanced case has the right first record type and enough bytes, so the signature
  // alone decides.
  struct Case {
    const char* name;
    std::string data;
    Format expected;
  } cases[] = {
      {"bitmap", plainBitmap8(4, 2), Format::Bitmap},
      {"bitmap of 13 bytes", std::string("BM") + std::string(11, '\0'), Format::None},
      {"compressed", "SZDD\x88\xF0\x27\x33", Format::Compressed},
      {"two bytes SZ", "SZ", Format::None},
      {"enhanced", enhancedMetafile(10, 10), Format::Enhanced},
      {"enhanced without signature", std::string(120, '\0').replace(0, 1, "\x01"), Format::None},
      {"png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, '\0'), Format::Png},
      {"nothing", "hello world", Format::None},
  };
  for (const Case& c : cases) EXPECT_EQ(formatOf(span(c.data)), c.expected) << c.name;
}

TEST(PictureFormat, PlaceableNeedsTypeAndDeclaredSize) {
  std::string s;
  put32(s, 0x9AC6CDD7);
  put16(s, 0);
  // The frame: left, top, right and bottom at offsets 6 to 13, followed by the units per inch at
  // 14.
  for (int v : {0, 0, 1440, 720}) put16(s, uint32_t(v));
  put16(s, 1440);
  put32(s, 0);
  put16(s, 0);
  // metafile header: type 1, header 9 words, version, size 12 words, objects, max record, params
  put16(s, 1);
  put16(s, 9);
  put16(s, 0x300);
  // 12 words are 24 bytes: 18 of header and 6 for the end record. With the 22 bytes in front the
  // file is exactly 46 bytes long.
  put32(s, 12);
  put16(s, 0);
  put32(s, 3);
  put16(s, 0);
  put32(s, 3);  // the end record
  put16(s, 0);
  EXPECT_EQ(formatOf(span(s)), Format::Placeable);
  EXPECT_TRUE(checkMetafileRecords(span(s)));
  int32_t w = 0, h = 0;
  // Different dpi for the two axes would reveal a mix-up: 1440 × 96 / 1440 = 96 across, 720 × 120
  // / 1440 = 60 down.
  ASSERT_TRUE(naturalSize(span(s), 96, 120, w, h));
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 60);
  // 44 bytes are still enough for both headers, so it is the declared size of 46 that refuses
  // them.
  std::string tooShort = s.substr(0, s.size() - 2);
  EXPECT_EQ(formatOf(span(tooShort)), Format::None);
  std::string badType = s;
  // Offset 22 is the low byte of the metafile type, for which 1 and 2 are accepted.
  badType[22] = 7;
  EXPECT_EQ(formatOf(span(badType)), Format::None);
  std::string hugeRecord = s;
  // Offset 40 is the first record after both headers. 255 words are 510 bytes, far past the end at
  // 46, though formatOf still accepts the picture.
  hugeRecord[40] = char(0xFF);  // the end record claims 255 words
  EXPECT_FALSE(checkMetafileRecords(span(hugeRecord)));
}

TEST(PictureFormat, EnhancedRecordsStayInsideTheData) {
  const std::string good = enhancedMetafile(99, 49);
  EXPECT_TRUE(checkMetafileRecords(span(good)));
  int32_t w = 0, h = 0;
  ASSERT_TRUE(naturalSize(span(good), 96, 96, w, h));
  // The bounds run from 0 to 99 and 0 to 49 with both ends included, and the dpi plays no part.
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // One value for each way an end record's size can be wrong: 0 and 6 are below the 8 bytes of
  // type and size, 21 is not a multiple of four, and the last reaches far past the data.
  for (uint32_t size : {0u, 6u, 21u, 0x7FFFFFF0u}) {
    const std::string bad = enhancedMetafile(99, 49, size);
    EXPECT_FALSE(checkMetafileRecords(span(bad))) << size;
  }
  // 110 bytes still pass as an enhanced metafile, but after the 108-byte header two bytes remain,
  // too few for another record.
  EXPECT_FALSE(checkMetafileRecords(span(good.substr(0, 110))));
}

TEST(BitmapHeaders, DamagedHeadersAreRefused) {
  const std::string pixels(16, '\0');
  // The huge values aim at 32-bit wrap-around: 0xFFFFFFFF colours of four bytes plus 54 would come
  // to 50, and 65536 × 65536 to 0, and both would slip through. The last case has just the 18
  // bytes needed to read a header size of 40, which then asks for 54.
  struct Case {
    const char* name;
    std::string data;
    const char* error;
  } cases[] = {
      {"colour table past the data", bitmap(4, 4, 8, 0, testColours(4), pixels, 256),
       "colour table runs past the data"},
      {"huge used-colour count", bitmap(4, 4, 8, 0, testColours(4), pixels, 0xFFFFFFFFu),
       "colour table runs past the data"},
      {"zero width", bitmap(0, 4, 8, 0, testColours(4), pixels), "empty bitmap"},
      {"too many pixels", bitmap(65536, 65536, 8, 0, testColours(4), pixels), "bitmap too large"},
      {"bit count 7", bitmap(4, 4, 7, 0, testColours(4), pixels), "unsupported bit count"},
      {"run-length of 4 bits", bitmap(4, 4, 4, 2, testColours(4), pixels), "unsupported compression"},
      {"top-down run-length", bitmap(4, -4, 8, 1, testColours(4), pixels), "unsupported compression"},
      {"header past the data", std::string("BM") + std::string(12, '\0') + bytes({0x28, 0, 0, 0}),
       "information header runs past the data"},
  };
  for (const Case& c : cases) {
    BitmapInfo info;
    std::string error;
    EXPECT_FALSE(readBitmapInfo(span(c.data), info, &error)) << c.name;
    // The text is compared as well, so that a case cannot pass by being refused for some other
    // reason.
    EXPECT_EQ(error, c.error) << c.name;
    std::vector<uint32_t> out;
    int32_t w = 0, h = 0;
    // Called without an error string, which also covers the null `error` that the readers must
    // accept.
    EXPECT_FALSE(decodeBitmap(span(c.data), out, w, h)) << c.name;
  }
}

TEST(BitmapHeaders, ColourTableAndPixelsOfEachDepth) {
  // 1, 4, 8 bits with a table; 24 bits without; rows stored from the bottom.
  const std::vector<uint32_t> two = {0x000000, 0xFF0000};
  // Each row of 3 bits fills four bytes. 0x40 is 0100 0000, so the first stored row reads 0 1 0;
  // 0xA0 is 1010 0000 and reads 1 0 1.
  const std::string one = bitmap(3, 2, 1, 0, two, bytes({0x40, 0, 0, 0, 0xA0, 0, 0, 0}));
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(decodeBitmap(span(one), px, w, h));
  ASSERT_EQ(px.size(), 6u);
  EXPECT_EQ(px[0], 0xFFFF0000u);  // top row is the second stored row: 1 0 1
  EXPECT_EQ(px[1], 0xFF000000u);
  EXPECT_EQ(px[2], 0xFFFF0000u);
  EXPECT_EQ(px[3], 0xFF000000u);  // bottom row: 0 1 0
  EXPECT_EQ(px[4], 0xFFFF0000u);
  // Stored as blue, green, red and one byte of row padding, so 11 22 33 turns into the colour
  // 332211.
  const std::string deep = bitmap(1, 1, 24, 0, {}, bytes({0x11, 0x22, 0x33, 0}));
  ASSERT_TRUE(decodeBitmap(span(deep), px, w, h));
  EXPECT_EQ(px[0], 0xFF332211u);
  // An index past a short table is black, not a read past it.
  const std::string shortTable = bitmap(2, 1, 8, 0, {0x00FF00}, bytes({0, 200, 0, 0}));
  ASSERT_TRUE(decodeBitmap(span(shortTable), px, w, h));
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_EQ(px[1], 0xFF000000u);
}

TEST(RunLength, RunsAndLiteralsStopAtTheBufferAndDataEnd) {
  // `complete` is the expected return value and `expected` the whole buffer, which is checked for
  // failing input as well: what was decoded before the damage must be kept and the rest must be
  // zero. In the end-of-line case the second line already lies past the only row, so the single
  // run that comes later finds no room. The delta case lands on 1 × 4 + 1 = 5.
  struct Case {
    const char* name;
    std::string rle;
    size_t rowSize, height;
    bool complete;
    std::string expected;
  } cases[] = {
      {"runs and end of line", bytes({2, 7, 2, 8, 0, 0, 4, 9, 0, 1}), 4, 2, true, bytes({7, 7, 8, 8, 9, 9, 9, 9})},
      {"odd literal padded", bytes({0, 3, 1, 2, 3, 0, 1, 5, 0, 1}), 4, 1, true, bytes({1, 2, 3, 5})},
      {"run past the buffer", bytes({200, 6, 0, 1}), 4, 1, false, bytes({6, 6, 6, 6})},
      {"literal past the buffer", bytes({0, 6, 1, 2, 3, 4, 5, 6, 0, 1}), 4, 1, false, bytes({1, 2, 3, 4})},
      {"literal past the data", bytes({0, 9, 1, 2}), 4, 1, false, bytes({1, 2, 0, 0})},
      {"no end mark", bytes({2, 3}), 4, 1, false, bytes({3, 3, 0, 0})},
      {"end of line past the last row", bytes({0, 0, 0, 0, 0, 0, 1, 4, 0, 1}), 4, 1, false, bytes({0, 0, 0, 0})},
      {"delta", bytes({0, 2, 1, 1, 1, 5, 0, 1}), 4, 2, true, bytes({0, 0, 0, 0, 0, 5, 0, 0})},
      {"delta past the rows", bytes({0, 2, 0, 9, 1, 5}), 4, 2, false, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(expandRle8(span(c.rle), c.rowSize, c.height, out), c.complete) << c.name;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.name;
  }
}

// Our decoding of 8-bit run-length bitmaps equals ImageMagick's on sound and damaged pictures.
TEST(RunLength, EqualsAnIndependentDecoder) {
  // The versioned program name is preferred, with plain `convert` as the fallback.
  const std::string convert = program("convert-im6.q16").empty() ? program("convert") : program("convert-im6.q16");
  ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is missing (scripts/dev.sh installs it)";
  std::string sound;
  for (int y = 0; y < 6; ++y) {
    sound += bytes({3, 10 + y, 0, 3, 1, 2, 3, 2, 200});  // 3 + 3 + 2 = 8 pixels
    sound += bytes({0, 0});
  }
  sound += bytes({0, 1});
  std::string literals;
  // Eight bytes are an even count, so these literals carry no padding byte before the end of line.
  for (int y = 0; y < 4; ++y) literals += bytes({0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
  literals += bytes({0, 1});
  // Every width is a multiple of four, so a row of indexes is as long as a row of pixels and no
  // padding enters the comparison. Pixels that a case leaves out have index 0 in our buffer, and
  // testColours makes that black.
  struct Case {
    const char* name;
    int width, height;
    std::string rle;
  } cases[] = {
      {"runs and literals", 8, 6, sound},
      {"whole-row literals", 8, 4, literals},
      {"short rows", 8, 4, bytes({2, 5, 0, 0, 1, 6, 0, 0, 8, 7, 0, 0, 0, 1})},
      {"no end-of-bitmap mark", 8, 3, bytes({8, 5, 0, 0, 8, 6})},
      {"data cut inside a run", 8, 3, bytes({8, 5, 0, 0, 4})},
      {"run past the last row", 8, 2, bytes({8, 5, 0, 0, 250, 6, 0, 1})},
      {"literal past the last row", 4, 1, bytes({0, 6, 1, 2, 3, 4, 5, 6, 0, 1})},
      {"end of line past the last row", 4, 2, bytes({4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 0, 1})},
  };
  const std::string folder = scratch("rle");
  for (const Case& c : cases) {
    const std::string file = bitmap(c.width, c.height, 8, 1, testColours(), c.rle);
    writeFile(folder + "/in.bmp", file);
    (void)platform::removeFile(folder + "/out.rgb");
    // It reports a damaged picture (exit 1) but still writes what it decoded.
    const int code = run({convert, "in.bmp", "-depth", "8", "rgb:out.rgb"}, folder);
    // Both codes mean that there is output to compare; -1 from run, for a failed start or a
    // timeout, does not pass.
    ASSERT_TRUE(code == 0 || code == 1) << c.name;
    std::string theirs;
    // The previous case's output was removed before the run, so a file found here comes from this
    // picture.
    ASSERT_FALSE(platform::readWholeFile(folder + "/out.rgb", theirs)) << c.name;
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    // Must succeed for the damaged cases too, since decodeBitmap does not pass on the failure of
    // expandRle8.
    ASSERT_TRUE(decodeBitmap(span(file), px, w, h)) << c.name;
    std::string ours;
    // The raw output has three bytes per pixel, red first and from the top row, so the alpha byte
    // is dropped and the order kept.
    for (uint32_t p : px) ours += bytes({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
    EXPECT_EQ(ours, theirs) << c.name;
  }
}

// Our expansion equals the classic expander's byte for byte on pictures the classic compressor
// made.
TEST(SzExpansion, EqualsTheClassicExpander) {
  const std::string compress = program("mscompress"), expand = program("msexpand");
  ASSERT_FALSE(compress.empty() || expand.empty()) << "mscompress is missing (scripts/dev.sh installs it)";
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(37);
  std::string noise(3000, '\0');
  for (char& c : noise) c = char(random() & 0xFF);
  std::string repeats;
  for (int i = 0; i < 2000; ++i) repeats += "abcabcab" + std::to_string(i % 17);
  // The data covers the different paths of the expansion: noise leaves little to refer back to,
  // the repeated text leads to many references, and the spaces can be matched against window
  // places that the stream has not written.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"short text", "Starting. Please wait..."},
      {"spaces (the window's fill)", std::string(300, ' ')},
      {"bitmap", plainBitmap8(64, 40)},
      {"noise", noise},
      {"repeats near the capacity", repeats.substr(0, 65000)},
  };
  const std::string folder = scratch("sz");
  for (const Case& c : cases) {
    // Separate folders keep the expander's pict.bmp apart from the original of the same name.
    const std::string in = folder + "/in", out = folder + "/out";
    ASSERT_FALSE(platform::makeDirectories(in, 0700));
    ASSERT_FALSE(platform::makeDirectories(out, 0700));
    writeFile(in + "/pict.bmp", c.data);
    // The tools get bare file names and work in the folder given to run; the compressor's result
    // carries an underscore at the end of its name.
    ASSERT_EQ(run({compress, "pict.bmp"}, in), 0) << c.name;
    std::string packed;
    ASSERT_FALSE(platform::readWholeFile(in + "/pict.bmp_", packed)) << c.name;
    writeFile(out + "/pict.bmp_", packed);
    ASSERT_EQ(run({expand, "pict.bmp_"}, out), 0) << c.name;
    std::string theirs;
    ASSERT_FALSE(platform::readWholeFile(out + "/pict.bmp", theirs)) << c.name;
    std::vector<uint8_t> ours(kUnpackCapacity);
    const size_t size = unpack(span(packed), ours.data(), ours.size());
    // Only the first `size` bytes belong to the result; the buffer has the full capacity.
    EXPECT_EQ(std::string(ours.begin(), ours.begin() + ptrdiff_t(size)), theirs) << c.name;
    // Checks the reference itself: if the tools did not restore the original, agreeing with them
    // would prove nothing.
    EXPECT_EQ(theirs, c.data) << c.name;
    CEmbeddedPicture picture;
    picture.Assign(span(packed));
    // The same data through the picture object, whose Unpack replaces the packed block by the
    // expanded one.
    picture.Unpack();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.data), picture.length), c.data) << c.name;
    (void)platform::removeFile(in + "/pict.bmp");
    (void)platform::removeFile(in + "/pict.bmp_");
    (void)platform::removeFile(out + "/pict.bmp");
    (void)platform::removeFile(out + "/pict.bmp_");
  }
}

TEST(SzExpansion, TooLargeOrDamagedEmptiesThePicture) {
  std::string header =
      "SZDD\x88\xF0\x27\x33"
      "A";
  // Appended on its own, because a string built from a literal stops at the first zero byte. It
  // fills offset 9, and the declared size follows at 10.
  header.push_back('\0');
  struct Case {
    const char* name;
    uint32_t declared;
    // Eight literals cannot fill the declared 20 bytes, and in the last case a clear control bit
    // announces a reference of which one byte is left.
    std::string stream;
  } cases[] = {
      {"declared above the capacity", 65501, std::string("\xFF") + "abcdefgh"},
      {"stream ends early", 20, std::string("\xFF") + "abcdefgh"},
      {"reference cut in half", 12, std::string("\x00\x10", 2)},
  };
  for (const Case& c : cases) {
    std::string data = header;
    put32(data, c.declared);
    data += c.stream;
    std::vector<uint8_t> out(kUnpackCapacity);
    EXPECT_EQ(unpack(span(data), out.data(), out.size()), 0u) << c.name;
    CEmbeddedPicture picture;
    picture.Assign(span(data));
    picture.Unpack();
    // A result of 0 leads Unpack to assign an empty span, which frees the packed block instead of
    // leaving it in place.
    EXPECT_TRUE(picture.empty()) << c.name;
  }
  // A full expansion one byte over the capacity: the back references would run past it.
  std::string big = header;
  put32(big, 65501);
  big += "\x01";
  big += "a";
  while (big.size() < 20000)
    big += std::string("\x00\xF0\x00\xF0\x00\xF0\x00\xF0\x00\xF0\x00\xF0\x00\xF0\x00\xF0\x00", 17);
  // The 100 spare bytes lie beyond the capacity passed to unpack, so a write past the limit would
  // hit memory the test owns and change the 0xEE mark.
  std::vector<uint8_t> out(kUnpackCapacity + 100, 0xEE);
  EXPECT_EQ(unpack(span(big), out.data(), kUnpackCapacity), 0u);
  EXPECT_EQ(out[kUnpackCapacity], 0xEE);
  // The export says how much it wrote, 0 when it failed.
  CEmbeddedPicture picture;
  picture.Assign(span(big));
  // In and out: the export takes the capacity from `size` and puts the number of bytes written
  // there.
  unsigned size = unsigned(kUnpackCapacity);
  _1VEKlibEmbedPicUnpack(&picture, out.data(), &size);
  EXPECT_EQ(size, 0u);
}

// The first two letters are enough for formatOf to call this compressed, but 13 bytes are fewer
// than the 14 of the header, so unpack copies them unchanged.
TEST(SzExpansion, DataWithoutTheWholeHeaderStaysAsItIs) {
  const std::string data = "SZ plain text";
  std::vector<uint8_t> out(64);
  ASSERT_EQ(unpack(span(data), out.data(), out.size()), data.size());
  EXPECT_EQ(std::string(out.begin(), out.begin() + ptrdiff_t(data.size())), data);
}

TEST(Measure, FreeSidesFollowTheRules) {
  // Sides are in the order left, top, right, bottom, and the picture is 200 × 100 at 96 dpi. With
  // one free side the other dimension follows the ratio: 100 wide gives 50 high, so a bottom at
  // 500 puts the top at 450. A width of 101 gives 50.5, cut to 50.
  struct Case {
    const char* name;
    Rect given;
    bool result;
    Rect expected;
  } cases[] = {
      {"all sides given", {1, 2, 3, 4}, true, {1, 2, 3, 4}},
      {"top and bottom free", {0, kFreeSide, 100, kFreeSide}, false, {0, kFreeSide, 100, kFreeSide}},
      {"left and right free", {kFreeSide, 0, kFreeSide, 10}, false, {kFreeSide, 0, kFreeSide, 10}},
      {"natural size from the top left", {10, 20, kFreeSide, kFreeSide}, true, {10, 20, 210, 120}},
      {"natural size from the bottom right", {kFreeSide, kFreeSide, 300, 200}, true, {100, 100, 300, 200}},
      {"width given, bottom free", {0, 0, 100, kFreeSide}, true, {0, 0, 100, 50}},
      {"width given, top free", {0, kFreeSide, 100, 500}, true, {0, 450, 100, 500}},
      {"height given, right free", {0, 0, kFreeSide, 25}, true, {0, 0, 50, 25}},
      {"truncated toward zero", {0, 0, 101, kFreeSide}, true, {0, 0, 101, 50}},
  };
  for (const Case& c : cases) {
    Rect r = c.given;
    EXPECT_EQ(measure(r, 200, 100, 96, 96), c.result) << c.name;
    // The sides are compared after a refusal too, since measure must then leave the rectangle as
    // it was.
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
  // Sides that would not fit a coordinate are not computed.
  Rect tall{0, 0, 100000000, kFreeSide};
  EXPECT_FALSE(measure(tall, 1, 1000, 96, 96));
  EXPECT_EQ(tall.bottom, kFreeSide);
  // 2147483600 + 200 passes the largest coordinate, 2147483647. The bottom alone would fit, yet it
  // must stay free as well.
  Rect corner{2147483600, 0, kFreeSide, kFreeSide};
  EXPECT_FALSE(measure(corner, 200, 100, 96, 96));
  EXPECT_EQ(corner.right, kFreeSide);
  EXPECT_EQ(corner.bottom, kFreeSide);
  // Pixels that are not square: twice as many per inch down as across.
  Rect r{0, 0, 100, kFreeSide};
  ASSERT_TRUE(measure(r, 200, 100, 96, 192));
  EXPECT_EQ(r.bottom, 100);
}

TEST(EmbeddedPicture, LoadReadsTheWholeFileOrNothing) {
  const std::string folder = scratch("load");
  const std::string picture = plainBitmap8(8, 8);
  writeFile(folder + "/p.bmp", picture);
  CEmbeddedPicture p;
  p.Load(folder + "/p.bmp");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.length), picture);
  // Loading into a picture that already holds one: the old block is freed first, so a failed load
  // leaves the picture empty, not with its former content.
  p.Load(folder + "/missing.bmp");
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.length, 0u);
  ASSERT_NE(__1VEKlibMorvaneLogo, nullptr);
  int32_t w = 0, h = 0;
  // The logo is a PNG, whose size comes straight from its header, so the dpi values have no effect
  // on the 80 × 60.
  EXPECT_TRUE(naturalSize(__1VEKlibMorvaneLogo->bytes(), 96, 96, w, h));
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 60);
}

// The ".exml" listing: its hex dump, the columns of the disassembly lines and the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/code_test_support.h"

using namespace vek::vekl;
using namespace vek::vekl::testing;

namespace {

// A line with `text` put at the given columns, the rest blank up to the last text.
std::string Columns(std::initializer_list<std::pair<int, std::string>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    // The line grows but is not cut, so parts may come in any order. The replaced stretch is as
    // long as the text, which keeps later columns in place.
    if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
  }
  return line + "\n";
}

std::vector<uint8_t> Image(std::initializer_list<uint8_t> code) {
  // The code starts at offset 7 and may take at most 121 bytes, as the copy does not check for
  // room. The zeros behind it would read as NOOPs, so the cases end their code with 0x1A.
  std::vector<uint8_t> image(128, 0);
  std::copy(code.begin(), code.end(), image.begin() + 7);
  return image;
}

}  // namespace

TEST(Listing, LinesShowTheirBytesOffsetMnemonicAndOperands) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    std::vector<std::string> lines;
  };
  // The first byte of a line stands at column 29 and later ones to its left, so 06 42 shows as "42
  // 06"; a 16-bit value is shown as one number, 10 00 as "0010". The count byte 03 of RMEAN is
  // listed as 04, its number of variables, while SWITCH shows its 02 unchanged for three targets.
  // In VPAC[ 5:5:1 ] the byte 0x45 holds 5 and a quotient of 1, so the element is 240 + 0x3D =
  // 301, which is 5 * 60 + 1.
  const Case cases[] = {
      {"END of TSK first", Image({0x1A}), {Columns({{29, "1A"}, {34, "0007"}, {44, "END of TSK"}})}},
      {"XPUSH APac 1:2",
       Image({0x06, 0x42, 0x1A}),
       {Columns({{26, "42 06"}, {34, "0007"}, {40, "X"}, {44, "PUSH"}, {56, "APAC[ 1:2 ]"}}),
        Columns({{29, "1A"}, {34, "0009"}, {44, "END of TSK"}})}},
      {"SWITCH of three targets",
       Image({0x37, 0x02, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x1A}),
       {Columns({{26, "02 37"}, {34, "0007"}, {44, "SWITCH"}}),
        Columns({{27, "0010"}, {34, "0009"}, {56, "ADR[ 0010 ]"}}),
        Columns({{27, "0020"}, {34, "000B"}, {56, "ADR[ 0020 ]"}}),
        Columns({{27, "0030"}, {34, "000D"}, {56, "ADR[ 0030 ]"}}),
        Columns({{29, "1A"}, {34, "000F"}, {44, "END of TSK"}})}},
      {"RMEAN over four variables",
       Image({0x82, 0x03, 0x7C, 0x01, 0x42, 0xFD, 0x43, 0xBC, 0x45, 0x3D, 0x1A}),
       {Columns({{26, "04 82"}, {34, "0007"}, {40, "R"}, {44, "MEAN"}}),
        Columns({{26, "01 7C"}, {34, "0009"}, {56, "Loc[ 1 ]"}}),
        Columns({{29, "42"}, {34, "000B"}, {56, "APAC[ 1:2 ]"}}),
        Columns({{26, "43 FD"}, {34, "000C"}, {56, "Ind.APAC[ 1:3 ]"}}),
        Columns({{23, "3D 45 BC"}, {34, "000E"}, {56, "VPAC[ 5:5:1 ]"}}),
        Columns({{29, "1A"}, {34, "0011"}, {44, "END of TSK"}})}},
      {"prefix, jump, word, float and string constant",
       Image({0xC7, 0x03, 0x12, 0x34, 0x12, 0x0C, 0xFE, 0xFF, 0x0D, 0x00, 0x00, 0xC0, 0x3F, 0x5E, 0x85, 0x00, 0x01,
              0x1A}),
       {Columns({{27, "03C7"}, {34, "0007"}, {44, "CRCCCITTAdd"}}),
        Columns({{24, "1234 12"}, {34, "0009"}, {44, "JZ"}, {56, "ADR[ 1234 ]"}}),
        Columns({{24, "FFFE 0C"}, {34, "000C"}, {44, "PUSH 2b"}, {56, "[ -2 ]"}}),
        Columns({{20, "3FC00000 0D"}, {34, "000F"}, {44, "PUSH 4b"}, {56, "[ 1.5 ]"}}),
        Columns({{21, "0100 85 5E"}, {34, "0014"}, {40, "$"}, {44, "PUSH ABS"}, {56, "Ind.From Right ADR[ 0100 ]"}}),
        Columns({{29, "1A"}, {34, "0018"}, {44, "END of TSK"}})}},
      {"long VPac, I/O, segment forms and a remote transfer",
       Image({0x02, 0xBF, 0x05, 0x10, 0x27, 0x02, 0xFE, 0x87, 0x00, 0x02, 0xFC, 0x01, 0x04,
              0xFE, 0xFF, 0x02, 0xFC, 0x09, 0x2F, 0x03, 0x80, 0x01, 0x02, 0x05, 0x1A}),
       {Columns({{18, "2710 05 BF 02"}, {34, "0007"}, {40, "X"}, {44, "POP"}, {56, "Ind.VPAC[ 5:10000 ]"}}),
        Columns({{21, "0087 FE 02"}, {34, "000C"}, {40, "X"}, {44, "POP"}, {56, "I/O[ 193:0 ]"}}),
        Columns({{15, "FFFE 04 01 FC 02"}, {34, "0010"}, {40, "X"}, {44, "POP"}, {56, "VPac[4:-2 ]"}}),
        Columns({{23, "09 FC 02"}, {34, "0016"}, {40, "X"}, {44, "POP"}, {56, "???"}}),
        Columns({{14, "05 02 01 80 03 2F"},
                 {34, "0019"},
                 {40, "$"},
                 {44, "SET"},
                 {56, "ELA[ 3 ]  Ind.$VP[ 1 ]To Left $VP[ 5 ]"}}),
        Columns({{29, "1A"}, {34, "001F"}, {44, "END of TSK"}})}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = DisassembleImage(c.image);
    // Fatal on purpose, since the loop below indexes both lists by the same number.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << c.what << " line " << i;
  }
}

TEST(Listing, DecodingStopsAtTheEndOfTheImage) {
  // There is no END of TSK in this image, so nothing but its size can end the decoding.
  std::vector<uint8_t> image(16, 0);
  image[15] = 0x10;  // a JUMP whose address lies past the end
  const std::vector<std::string> lines = DisassembleImage(image);
  ASSERT_EQ(lines.size(), 9u);  // 8 NOOPs from offset 7, then the cut JUMP
  EXPECT_EQ(lines[0].substr(34, 4), "0007");
  // The cut JUMP still gets its line, at offset 15; what it shows as operand is not checked.
  EXPECT_EQ(lines.back().substr(34, 4), "000F");
}

TEST(Listing, HexDumpOfTheBlocks) {
  std::vector<uint8_t> image(256, 0);
  image[0] = 0x7F;
  image[1] = 0x1F;
  image[2] = 'A';
  // Ends the listing after three lines; without it the zeros up to offset 255 would be listed as
  // NOOPs.
  image[9] = 0x1A;
  // Offset 143 is 0x8F, the last column of row 0080. That row is lines[8], because 128 / 16 = 8.
  image[128 + 15] = 0xFF;
  const std::string text = FormatExmlListing(image, 2);
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sixteen dump rows, two blank lines and at least four more, which covers the fixed indexes used
  // below.
  ASSERT_GE(lines.size(), 16u + 2 + 4);
  // 0x1F lies below the blank and is shown as a dot, while 0x7F and 0xFF appear as they are. The
  // escape \x7F ends at the dot because that is not a hexadecimal digit.
  EXPECT_EQ(lines[0], "0000: 7F 1F 41 00 00 00 00 00   00 1A 00 00 00 00 00 00   \x7F.A..... ........");
  EXPECT_EQ(lines[8], "0080: 00 00 00 00 00 00 00 00   00 00 00 00 00 00 00 FF   ........ .......\xFF");
  EXPECT_EQ(lines[15].substr(0, 6), "00F0: ");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], "");
  EXPECT_EQ(lines[18].substr(34, 4), "0007");  // two NOOPs, then END of TSK at 9
  EXPECT_EQ(lines[20].substr(44), "END of TSK");
  // The line feed of the last listing line and two empty lines after it.
  EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

TEST(Listing, TheFileLiesBesideTheTaskWithTheExmlExtension) {
  // Taking the address of `folder` inside its own initialiser is allowed, as its value is not
  // read. Seed and address together make it unlikely that two runs share a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("vekl_listing_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       std::to_string(reinterpret_cast<uintptr_t>(&folder)));
  std::filesystem::create_directories(folder);
  const std::string source = (folder / "Pump.src").string();
  const std::vector<uint8_t> image = Image({0x1A});
  WriteExmlListing(source.c_str(), image, 1);
  // Opened in binary mode so that no line feed is translated before the comparison with the
  // formatted text.
  std::ifstream in(folder / "Pump.exml", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), FormatExmlListing(image, 1));

  // A folder that does not exist: nothing is written and nothing is reported.
  WriteExmlListing((folder / "missing" / "Pump.src").string().c_str(), image, 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  std::filesystem::remove_all(folder);
}

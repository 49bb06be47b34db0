// The output window's settings in the user's VEKapt.ini, and the placement of later windows.
#include "vekload/ui/output_settings.h"

#include <gtest/gtest.h>

#include "vekglib/intp_api.h"

namespace vek::load {
namespace {

std::string stored(const std::string& key) {
  return VEKintpGetProfileString(kOutputSettingsFile, kOutputSettingsSection, key.c_str(), "<none>");
}

TEST(OutputSettings, DefaultsAsTheTableGivesThem) {
  const struct {
    OutputStyle style;
    const char* face;
    uint32_t effects;
    uint32_t color;
  } cases[] = {{OutputStyle::InfoMsg, "Arial", 0, 0},
               {OutputStyle::ErrMsg, "Arial", 0, 128},
               {OutputStyle::FileName, "Arial", kEffectItalic, 0},
               {OutputStyle::ErrLine, "Lucida Console", 0, 0}};
  for (const auto& c : cases) {
    // The keys must be absent for these values to come from the table. Of the four styles, ErrLine
    // alone takes the face passed in here.
    const CharFormat f = ReadCharFormat(c.style, DefaultCharFormat(c.style, "Lucida Console"));
    EXPECT_EQ(f.faceName, c.face) << StyleKeyName(c.style);
    EXPECT_EQ(f.effects, c.effects) << StyleKeyName(c.style);
    EXPECT_EQ(f.textColor, c.color) << StyleKeyName(c.style);
    // 180 twips are 9 points, at 20 twips to the point.
    EXPECT_EQ(f.height, 180);
    EXPECT_EQ(f.charSet, 0);
    EXPECT_EQ(f.pitchAndFamily, 0);
  }
  EXPECT_FALSE(ReadWindowRect().sized);
}

TEST(OutputSettings, EffectsAreReadHexadecimalAfterAnXElseDecimal) {
  const struct {
    const char* text;
    uint32_t value;
  } cases[] = {{"0x00000002", 2}, {"0x2", 2}, {"2", 2}, {"0X1f", 31}, {"10", 10}, {"0x10", 16}, {"", 7}};
  // The 7 is the fallback and comes back for empty text. The same digits differ by prefix: 10
  // gives ten, 0x10 gives sixteen.
  for (const auto& c : cases) EXPECT_EQ(ParseEffects(c.text, 7), c.value) << c.text;
  EXPECT_EQ(FormatEffects(2), "0x00000002");
}

TEST(OutputSettings, AStyleIsWrittenAsItsSixKeysAndReadBack) {
  // Blue fills the high byte of the colour, so 0x00FF0000 is stored as 255 * 65536 = 16711680;
  // bold 1 and italic 2 join to effects 3.
  CharFormat f{"Courier New", kEffectBold | kEffectItalic, 200, 1, 49, 0x00FF0000};
  std::string error;
  ASSERT_TRUE(WriteCharFormat(OutputStyle::ErrMsg, f, error)) << error;
  EXPECT_EQ(stored("ErrMsgFaceName"), "Courier New");
  EXPECT_EQ(stored("ErrMsgEffects"), "0x00000003");
  EXPECT_EQ(stored("ErrMsgHeight"), "200");
  EXPECT_EQ(stored("ErrMsgCharSet"), "1");
  EXPECT_EQ(stored("ErrMsgPitchAndFamily"), "49");
  EXPECT_EQ(stored("ErrMsgTextColor"), "16711680");
  // The default face x appears in no stored key, so an equal result has to come from the file.
  EXPECT_EQ(ReadCharFormat(OutputStyle::ErrMsg, DefaultCharFormat(OutputStyle::ErrMsg, "x")), f);
  // Effects written by hand in either form.
  for (const char* text : {"0x2", "2"}) {
    VEKintpSetProfileString(kOutputSettingsFile, kOutputSettingsSection, "ErrMsgEffects", text, VEKINTP_SET_CREATE);
    EXPECT_EQ(ReadCharFormat(OutputStyle::ErrMsg, CharFormat{}).effects, 2u) << text;
  }
}

TEST(OutputSettings, AFaceTheFileCannotHoldIsRefusedAndNothingIsWritten) {
  CharFormat good{"Arial", 0, 180, 0, 0, 0};
  std::string error;
  ASSERT_TRUE(WriteCharFormat(OutputStyle::InfoMsg, good, error));
  // A line break in the face would start a key line of its own in the file.
  for (const char* face : {"Evil\nInfoMsgHeight=1", "", "A face name longer than thirty-one characters"}) {
    CharFormat bad = good;
    bad.faceName = face;
    // The height changes too, so a write that stopped halfway would show as 400 instead of 180.
    bad.height = 400;
    error.clear();
    EXPECT_FALSE(WriteCharFormat(OutputStyle::InfoMsg, bad, error)) << face;
    EXPECT_NE(error.find("cannot be stored"), std::string::npos);
    EXPECT_EQ(stored("InfoMsgFaceName"), "Arial");
    EXPECT_EQ(stored("InfoMsgHeight"), "180");
  }
}

TEST(OutputSettings, TheRectangleIsKeptInTwips) {
  std::string error;
  ASSERT_TRUE(WriteWindowRect({150, 300, 4950, 7050, true}, error));
  const TwipsRect r = ReadWindowRect();
  EXPECT_TRUE(r.sized);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(r.width, 4950);
  EXPECT_EQ(r.height, 7050);
  EXPECT_EQ(TwipsToPixels(4950, 96), 330);
  EXPECT_EQ(PixelsToTwips(330, 96), 4950);
  EXPECT_EQ(PixelsToTwips(330, 120), 3960);
  // Without a height the rectangle counts as not stored.
  VEKintpSetProfileString(kOutputSettingsFile, kOutputSettingsSection, "ErrWinHeight", nullptr, 0);
  EXPECT_FALSE(ReadWindowRect().sized);
}

TEST(OutputPlacement, TheGeneratorDropsItsFirstSevenValues) {
  // x = x * 214013 + 2531011 from 0: the 8th value is the first one used.
  uint32_t x = 0;
  // Indexes 0 to 6 are the dropped values; 7 and 8 must match the first two calls of next.
  int values[9];
  for (int& v : values) {
    x = x * 214013u + 2531011u;
    v = int((x >> 16) & 0x7FFF);
  }
  PlacementRandom random(0);
  EXPECT_EQ(random.next(), values[7]);
  EXPECT_EQ(random.next(), values[8]);
}

TEST(OutputPlacement, ALaterWindowLiesInsideTheWorkArea) {
  const PixelRect work{100, 50, 800, 600};
  for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    PlacementRandom random(seed);
    const PixelRect r = RandomPlacement(330, 470, work, random);
    EXPECT_EQ(r.width, 330);
    EXPECT_EQ(r.height, 470);
    EXPECT_GE(r.left, 100);
    EXPECT_GE(r.top, 50);
    EXPECT_LE(r.left + r.width, 900);
    EXPECT_LE(r.top + r.height, 650);
  }
  PlacementRandom random(7);
  const PixelRect big = RandomPlacement(2000, 2000, work, random);
  // A window larger than the work area is cut to its size, which leaves no room to move, so it
  // sits at the area's corner.
  EXPECT_EQ(big.width, 800);
  EXPECT_EQ(big.height, 600);
  EXPECT_EQ(big.left, 100);
  EXPECT_EQ(big.top, 50);
}

}  // namespace
}  // namespace vek::load

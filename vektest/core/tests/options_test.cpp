// The result display options: section [Options] of VEKtest.ini and the options dialog's choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_file.h"
#include "vektest/grid.h"
#include "vektest/options.h"

namespace vek::vektest {
namespace {

using tests::SettingsFile;

// The order is background before foreground for each kind of result, the same as in kDefaults
// below, since the two vectors are compared position by position.
std::vector<uint32_t> colors() {
  return {NormalBG, NormalFG, EvalErrBG, EvalErrFG, AnswerBG, AnswerFG,
          ModErrBG, ModErrFG, ComErrBG,  ComErrFG,  RunCurBG, RunCurFG};
}

// The colours hold red in the lowest byte, then green, then blue: 0xFF is red, 0xFFFF yellow and
// 0xFFFF00 cyan.
const std::vector<uint32_t> kDefaults = {0xC0C0C0, 0, 0xC0C0C0, 0xFF, 0xC0C0C0, 0, 0xFFFF, 0, 0xFF, 0, 0xFFFF00, 0};

/// Every colour set to something of no default.
void scramble() {
  // The entries of ResultKinds point at the colour globals themselves, so this changes what
  // colors() reads. It keeps a test from passing on defaults that were already there.
  for (const ResultKind& k : ResultKinds()) *k.Background = *k.Foreground = 0x123456;
}

TEST(Options, WithoutTheSectionTheDefaultColoursAndDecimalOnly) {
  SettingsFile file;
  scramble();
  // Both flags start as the opposite of what is expected, so the call has to write each of them.
  bool decimal = false, hex = true;
  GetOptionsSetting(decimal, hex);
  EXPECT_EQ(colors(), kDefaults);
  EXPECT_TRUE(decimal);
  EXPECT_FALSE(hex);
}

TEST(Options, FormatFlagsOfTheSettingsFile) {
  // With both forms switched off decimal output comes back on, so there is some form left to show.
  // "Yes" is accepted in any case of letters. A null decimal leaves the key out of the file, and
  // the result shows that a missing DecimalOutput counts as on.
  const struct {
    const char* decimal;
    const char* hex;
    bool decimalOutput;
    bool hexOutput;
  } cases[] = {
      {"No", "No", true, false},
      {"No", "Yes", false, true},
      {"yes", "YES", true, true},
      {nullptr, "Yes", true, true},
  };
  for (const auto& c : cases) {
    SettingsFile file;
    std::string text = "[Options]\r\n";
    if (c.decimal) text += std::string("DecimalOutput=") + c.decimal + "\r\n";
    text += std::string("HexOutput=") + c.hex + "\r\n";
    file.put(text);
    bool decimal = false, hex = false;
    GetOptionsSetting(decimal, hex);
    EXPECT_EQ(decimal, c.decimalOutput) << text;
    EXPECT_EQ(hex, c.hexOutput) << text;
  }
}

TEST(Options, ColoursAreWrittenInHexadecimalAndReadBack) {
  SettingsFile file;
  bool decimal = true, hex = false;
  // The colours are globals that earlier tests may have changed. Reading a settings file without
  // the section first sets them to the defaults, and the VtModErrBG expected below relies on that.
  GetOptionsSetting(decimal, hex);
  NormalFG = 0;
  NormalBG = 0xC0C0C0;
  // Values with the top bit set name a system colour instead of a red, green and blue mixture.
  // They must pass through the file as unsigned 32-bit numbers to come back unchanged.
  RunCurBG = 0x80000005;
  ModErrFG = 0x80000012;
  SaveOptionsSetting(decimal, hex);
  EXPECT_EQ(file.value("Options", "VtNormalFG"), "0x0");
  EXPECT_EQ(file.value("Options", "VtNormalBG"), "0xC0C0C0");
  EXPECT_EQ(file.value("Options", "VtRunCurBG"), "0x80000005");
  EXPECT_EQ(file.value("Options", "VtModErrBG"), "0xFFFF");
  EXPECT_EQ(file.value("Options", "DecimalOutput"), "Yes");
  EXPECT_EQ(file.value("Options", "HexOutput"), "No");
  const std::vector<uint32_t> saved = colors();
  scramble();
  GetOptionsSetting(decimal, hex);
  EXPECT_EQ(colors(), saved);
  EXPECT_EQ(RunCurBG, 0x80000005u);

  // The keys stand in the order they were written.
  const std::string text = file.text();
  size_t at = 0;
  for (const char* key :
       {"VtAnswerBG", "VtAnswerFG", "VtComErrBG", "VtComErrFG", "VtEvalErrBG", "VtEvalErrFG", "VtModErrBG",
        "VtModErrFG", "VtNormalBG", "VtNormalFG", "VtRunCurBG", "VtRunCurFG", "HexOutput", "DecimalOutput"}) {
    // Each search starts behind the place where the key before was found, so a key written too
    // early is not found and the test stops there.
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in\n" << text;
    at = found + 1;
  }
}

TEST(OptionsDialogState, ColourTableHasTwentyDifferentEntries) {
  const auto& table = ColorTable();
  EXPECT_EQ(std::u16string(table[0].Name), u"Black");
  EXPECT_EQ(table[6].Value, 0x0080FFu);  // orange: red 255, green 128
  EXPECT_EQ(table[1].Value, 0x800000u);  // blue 128
  EXPECT_EQ(std::u16string(table[16].Name), u"Window Background");
  EXPECT_EQ(table[16].Value, 0x80000005u);
  EXPECT_EQ(table[17].Value, 0x80000008u);
  EXPECT_EQ(table[18].Value, 0x8000000Fu);
  EXPECT_EQ(table[19].Value, 0x80000012u);
  // Each pair of entries is compared once. The dialog finds the entry of a colour by its value, so
  // two equal values would leave one of them unreachable.
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].Value, table[j].Value) << i << " " << j;
}

TEST(OptionsDialogState, RestoreToDefaultThenOkGivesTheDefaultColours) {
  scramble();
  bool decimal = false, hex = true;
  OptionsDialogState dialog(decimal, hex);
  EXPECT_FALSE(dialog.Decimal);
  EXPECT_TRUE(dialog.Hex);
  // A kind other than the first is selected beforehand, to show that restoring the defaults also
  // moves the selection back to 0.
  dialog.SelectKind(3);
  dialog.SetDefaultColors();
  EXPECT_EQ(dialog.SelectedKind(), 0);
  EXPECT_EQ(dialog.SampleBackground(), 0xC0C0C0u);
  dialog.Ok();
  // The globals still held the scrambled colours up to Ok; restoring alone changes only the
  // dialog's own choices. The output flags are not part of the restoring and keep their values.
  EXPECT_EQ(colors(), kDefaults);
  EXPECT_FALSE(decimal);
  EXPECT_TRUE(hex);
}

TEST(OptionsDialogState, AColourOfNoEntryShowsAsBlackWhichOkStores) {
  SettingsFile file;
  file.put("[Options]\r\nVtNormalBG=0x123456\r\n");
  bool decimal = true, hex = false;
  GetOptionsSetting(decimal, hex);
  ASSERT_EQ(NormalBG, 0x123456u);
  {
    // This dialog ends without Ok. It shows entry 0, black, for the unknown colour, but the global
    // keeps 0x123456, as checked after the block.
    OptionsDialogState cancelled(decimal, hex);
    EXPECT_EQ(cancelled.BackIndex(0), 0);
    EXPECT_EQ(cancelled.ForeIndex(0), 0);
    EXPECT_EQ(cancelled.BackIndex(3), 14);  // yellow
    EXPECT_EQ(cancelled.BackIndex(5), 11);  // light cyan
  }
  EXPECT_EQ(NormalBG, 0x123456u);
  OptionsDialogState dialog(decimal, hex);
  dialog.Ok();
  // Ok writes the colours of all kinds from their table entries, changed or not, so the unknown
  // colour is replaced by black. A colour that has an entry, such as the red of EvalErrFG, comes
  // through unchanged.
  EXPECT_EQ(NormalBG, 0u);
  EXPECT_EQ(EvalErrFG, 0xFFu);
}

TEST(OptionsDialogState, ChoicesFollowTheSelectedKindAndOkKeepsOneFormat) {
  bool decimal = true, hex = false;
  GetOptionsSetting(decimal, hex);
  OptionsDialogState dialog(decimal, hex);
  EXPECT_EQ(dialog.SelectedKind(), 0);
  dialog.SelectKind(4);  // "Communication error"
  EXPECT_EQ(dialog.SampleBackground(), 0xFFu);
  // The choice applies to the selected kind, here 4. Entry 16 is the window background 0x80000005
  // and entry 15 is white.
  dialog.ChooseBackground(16);
  dialog.ChooseForeground(15);
  EXPECT_EQ(dialog.SampleBackground(), 0x80000005u);
  EXPECT_EQ(dialog.SampleForeground(), 0xFFFFFFu);
  // Choosing another kind changes the sample but must not lose what was chosen for kind 4; Ok
  // stores that choice further down.
  dialog.SelectKind(0);
  EXPECT_EQ(dialog.SampleBackground(), 0xC0C0C0u);
  dialog.Decimal = false;
  dialog.Hex = false;
  // With neither form chosen Ok turns decimal on. It writes the result back into the two variables
  // given to the constructor, so they have to outlive the dialog.
  dialog.Ok();
  EXPECT_TRUE(dialog.Decimal);
  EXPECT_TRUE(decimal);
  EXPECT_FALSE(hex);
  EXPECT_EQ(ComErrBG, 0x80000005u);
  EXPECT_EQ(ComErrFG, 0xFFFFFFu);
}

TEST(OptionsDialogState, DefaultColoursFindTheirDefaultEntries) {
  bool decimal = true, hex = false;
  SettingsFile file;
  GetOptionsSetting(decimal, hex);
  OptionsDialogState dialog(decimal, hex);
  // The default colours and the default entry numbers are stated separately for each kind. This
  // catches one being changed without the other, or the colour table being put in another order.
  for (size_t k = 0; k < kResultKinds; ++k) {
    EXPECT_EQ(dialog.BackIndex(int32_t(k)), ResultKinds()[k].DefaultBackIndex) << k;
    EXPECT_EQ(dialog.ForeIndex(int32_t(k)), ResultKinds()[k].DefaultForeIndex) << k;
  }
}

}  // namespace
}  // namespace vek::vektest

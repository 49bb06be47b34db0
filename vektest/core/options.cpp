// The result colours and the numeric result format in section [Options] of VEKtest.ini, and the
// options dialog's chosen colours.
#include "vektest/options.h"

#include <cstdio>

#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vektest/columns.h"
#include "vektest/grid.h"

namespace vek::vektest {

namespace {

// Moves the result colours and number-format flags between the ini section, a set of colour
// variables, and the options dialog. GetOptionsSetting fills the variables and flags from the ini,
// and SaveOptionsSetting writes them back. In between, OptionsDialogState works on indexes into
// ColorTable, so picks stay inside the dialog object until Ok copies them to the variables. Saving
// therefore has to follow Ok for a new choice to reach the ini. ColorTable and ResultKinds are
// tied by position, since the default indexes of the second point into the first.
constexpr const char* kSection = "Options";

// Red sits in the lowest byte, so Orange, rgb(255, 128, 0), is 255 + 256 * 128 = 33023, or 0x80FF.
// The hex defaults below use the same layout: 0xFF is red and 0xFFFF00 is cyan.
constexpr uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) { return red + 256 * green + 65536 * blue; }

/// A colour key and the colour it holds, with its default.
struct ColorKey {
  const char* Key;
  // Points at the variable the rest of the program reads, so loading and saving need no copy of
  // their own.
  uint32_t* Color;
  uint32_t Default;
};

/// The keys in the order they are read; `kWriteOrder` gives the order they are written in.
const std::array<ColorKey, 12>& colorKeys() {
  static const std::array<ColorKey, 12> keys = {{
      {"VtAnswerBG", &AnswerBG, 0xC0C0C0},
      {"VtAnswerFG", &AnswerFG, 0},
      {"VtComErrBG", &ComErrBG, 0xFF},
      {"VtComErrFG", &ComErrFG, 0},
      {"VtEvalErrBG", &EvalErrBG, 0xC0C0C0},
      {"VtEvalErrFG", &EvalErrFG, 0xFF},
      {"VtModErrBG", &ModErrBG, 0xFFFF},
      {"VtModErrFG", &ModErrFG, 0},
      {"VtRunCurBG", &RunCurBG, 0xFFFF00},
      {"VtRunCurFG", &RunCurFG, 0},
      {"VtNormalBG", &NormalBG, 0xC0C0C0},
      {"VtNormalFG", &NormalFG, 0},
  }};
  return keys;
}
// Indexes into colorKeys(). The Normal pair (10, 11) is written before the run cursor pair (8, 9),
// so inserting a key there means renumbering here.
constexpr size_t kWriteOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 8, 9};

void write(const char* key, const std::u16string& value) {
  VEKintpSetProfileString(toolcommon::toAnsi(kVEKtestIni).c_str(), kSection, key, toolcommon::toAnsi(value).c_str(),
                          VEKINTP_SET_NO_TEST);
}

}  // namespace

// The order is part of the contract: dialog picks and the defaults in ResultKinds are positions in
// this table, so a new entry belongs at the end.
const std::array<ColorEntry, kColorEntries>& ColorTable() {
  static const std::array<ColorEntry, kColorEntries> table = {{
      {u"Black", rgb(0, 0, 0)},
      {u"Blue", rgb(0, 0, 128)},
      {u"Green", rgb(0, 128, 0)},
      {u"Cyan", rgb(0, 128, 128)},
      {u"Red", rgb(128, 0, 0)},
      {u"Magenta", rgb(128, 0, 128)},
      {u"Orange", rgb(255, 128, 0)},
      {u"Light Gray", rgb(192, 192, 192)},
      {u"Gray", rgb(128, 128, 128)},
      {u"Light Blue", rgb(0, 0, 255)},
      {u"Light Green", rgb(0, 255, 0)},
      {u"Light Cyan", rgb(0, 255, 255)},
      {u"Light Red", rgb(255, 0, 0)},
      {u"Light Magenta", rgb(255, 0, 255)},
      {u"Yellow", rgb(255, 255, 0)},
      {u"White", rgb(255, 255, 255)},
      {u"Window Background", kSystemColor + 5},
      {u"Window Text", kSystemColor + 8},
      {u"Button Face", kSystemColor + 15},
      {u"Button Text", kSystemColor + 18},
  }};
  return table;
}

// The last two numbers are default background and foreground positions in ColorTable. Evaluation
// error has 7 and 12, Light Gray and Light Red, which equal the defaults 0xC0C0C0 and 0xFF in
// colorKeys; change both places together.
const std::array<ResultKind, kResultKinds>& ResultKinds() {
  static const std::array<ResultKind, kResultKinds> kinds = {{
      {u"Normal", &NormalBG, &NormalFG, 7, 0},
      {u"Evaluation error", &EvalErrBG, &EvalErrFG, 7, 12},
      {u"Correct answer", &AnswerBG, &AnswerFG, 7, 0},
      {u"Error message", &ModErrBG, &ModErrFG, 14, 0},
      {u"Communication error", &ComErrBG, &ComErrFG, 12, 0},
      {u"Run Cursor", &RunCurBG, &RunCurFG, 11, 0},
  }};
  return kinds;
}

// The longest result, "0xFFFFFFFF", takes 11 characters with its terminator and fits the buffer.
// Black gives "0x0", without padding.
std::u16string ColorText(uint32_t color) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", unsigned(color));
  return toolcommon::fromAnsi(text);
}

void GetOptionsSetting(bool& DecimalOutput, bool& HexOutput) {
  const std::string file = toolcommon::toAnsi(kVEKtestIni);
  for (const ColorKey& k : colorKeys())
    *k.Color = uint32_t(VEKintpGetProfileInt(file.c_str(), kSection, k.Key, int32_t(k.Default)));
  DecimalOutput = VEKintpGetProfileLogic(file.c_str(), kSection, "DecimalOutput", 1) != 0;
  HexOutput = VEKintpGetProfileLogic(file.c_str(), kSection, "HexOutput", 0) != 0;
  // At least one format must stay on, or numeric answers would show as empty text; Ok keeps the
  // same rule.
  if (!DecimalOutput && !HexOutput) DecimalOutput = true;
}

void SaveOptionsSetting(bool DecimalOutput, bool HexOutput) {
  for (size_t i : kWriteOrder) write(colorKeys()[i].Key, ColorText(*colorKeys()[i].Color));
  write("HexOutput", HexOutput ? u"Yes" : u"No");
  write("DecimalOutput", DecimalOutput ? u"Yes" : u"No");
}

// Keeps references to the caller's two flags, which must outlive this object because Ok writes
// through them.
OptionsDialogState::OptionsDialogState(bool& DecimalOutput, bool& HexOutput)
    : decimalOutput_(DecimalOutput), hexOutput_(HexOutput) {
  FindColorIndexes();
  SelectKind(0);
  Decimal = DecimalOutput;
  Hex = HexOutput;
}

void OptionsDialogState::FindColorIndexes() {
  const auto& table = ColorTable();
  for (size_t k = 0; k < kResultKinds; ++k) {
    // The last entry of the colour's value wins; a colour of none of them shows as "Black".
    back_[k] = fore_[k] = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].Value == *ResultKinds()[k].Background) back_[k] = int32_t(i);
      if (table[i].Value == *ResultKinds()[k].Foreground) fore_[k] = int32_t(i);
    }
  }
}

void OptionsDialogState::SelectKind(int32_t kind) {
  // An index out of range, such as -1, keeps the previous kind, so kind_ can index back_ and fore_
  // without another check.
  if (kind >= 0 && kind < int32_t(kResultKinds)) kind_ = kind;
}

void OptionsDialogState::ChooseBackground(int32_t index) {
  if (index >= 0 && index < int32_t(kColorEntries)) back_[size_t(kind_)] = index;
}

void OptionsDialogState::ChooseForeground(int32_t index) {
  if (index >= 0 && index < int32_t(kColorEntries)) fore_[size_t(kind_)] = index;
}

// Resets the picks of all kinds, not just the selected one. The colour variables stay as they are
// until Ok.
void OptionsDialogState::SetDefaultColors() {
  for (size_t k = 0; k < kResultKinds; ++k) {
    back_[k] = ResultKinds()[k].DefaultBackIndex;
    fore_[k] = ResultKinds()[k].DefaultForeIndex;
  }
  SelectKind(0);
}

// Copies every kind's picks, including those not touched, and then the flags. The ini is not
// written here.
void OptionsDialogState::Ok() {
  for (size_t k = 0; k < kResultKinds; ++k) {
    *ResultKinds()[k].Background = ColorTable()[size_t(back_[k])].Value;
    *ResultKinds()[k].Foreground = ColorTable()[size_t(fore_[k])].Value;
  }
  if (!Decimal && !Hex) Decimal = true;
  decimalOutput_ = Decimal;
  hexOutput_ = Hex;
}

}  // namespace vek::vektest

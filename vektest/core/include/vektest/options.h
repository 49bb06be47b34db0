// The result display options: the twelve result colours and the numeric result format, kept in
// section [Options] of VEKtest.ini, and the options dialog's logic without a window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vek::vektest {

/// A colour value that stands for a system colour: this bit plus the colour's index.
inline constexpr uint32_t kSystemColor = 0x80000000u;

/// An entry of the dialog's colour table.
struct ColorEntry {
  const char16_t* Name;
  uint32_t Value;
};
inline constexpr size_t kColorEntries = 20;
/// The twenty colours the dialog offers, "Black" to "Button Text"; they differ from each other.
const std::array<ColorEntry, kColorEntries>& ColorTable();

/// The six kinds of line display in the dialog's order, with their two colours.
inline constexpr size_t kResultKinds = 6;
struct ResultKind {
  const char16_t* Name;  ///< "Normal" ... "Run Cursor"
  uint32_t* Background;  ///< NormalBG ...
  uint32_t* Foreground;  ///< NormalFG ...
  int32_t DefaultBackIndex;
  int32_t DefaultForeIndex;
};
const std::array<ResultKind, kResultKinds>& ResultKinds();

/// "0x" and the value in upper-case hexadecimal without leading zeros ("0x0", "0xC0C0C0").
std::u16string ColorText(uint32_t color);

/// Reads the colours of [Options] into the result colours and the format into the two flags (at
/// least one of them comes back True).
void GetOptionsSetting(bool& DecimalOutput, bool& HexOutput);
/// Writes the twelve colours, HexOutput and DecimalOutput.
void SaveOptionsSetting(bool DecimalOutput, bool HexOutput);

/// The options dialog while it is open: a chosen background and foreground index into the
/// colour table per result kind, the selected kind, the two format boxes and the sample.
class OptionsDialogState {
 public:
  /// The state as the dialog opens on the process's result colours and the given format flags,
  /// which OK changes.
  OptionsDialogState(bool& DecimalOutput, bool& HexOutput);

  int32_t SelectedKind() const { return kind_; }
  /// Selects a result kind (0 "Normal" ... 5 "Run Cursor"): its indexes go into the two lists.
  void SelectKind(int32_t kind);
  int32_t BackIndex(int32_t kind) const { return back_[size_t(kind)]; }
  int32_t ForeIndex(int32_t kind) const { return fore_[size_t(kind)]; }
  /// The entries chosen in the two lists for the selected kind.
  void ChooseBackground(int32_t index);
  void ChooseForeground(int32_t index);
  /// The sample label's colours.
  uint32_t SampleBackground() const { return ColorTable()[size_t(back_[size_t(kind_)])].Value; }
  uint32_t SampleForeground() const { return ColorTable()[size_t(fore_[size_t(kind_)])].Value; }

  bool Decimal = true;  ///< "&Decimal"
  bool Hex = false;     ///< "&Hex"

  /// "Restore to default": the default indexes, then "Normal" selected.
  void SetDefaultColors();
  /// OK: the result colours from the chosen indexes; without a format box ticked "&Decimal" is.
  void Ok();

 private:
  void FindColorIndexes();

  bool& decimalOutput_;
  bool& hexOutput_;
  std::array<int32_t, kResultKinds> back_{};
  std::array<int32_t, kResultKinds> fore_{};
  int32_t kind_ = 0;
};

}  // namespace vek::vektest

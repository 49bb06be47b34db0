// The output window's settings in "User:\VEKapt.ini", section "VEKload": its rectangle in twips
// and its four character formats; the conversions and the placement of windows after the first.
#pragma once

#include <cstdint>
#include <string>

#include "vekload/ui/output_window.h"

namespace vek::load {

inline constexpr const char* kOutputSettingsFile = "User:\\VEKapt.ini";
inline constexpr const char* kOutputSettingsSection = "VEKload";

/// Effects bits of a character format.
inline constexpr uint32_t kEffectBold = 1, kEffectItalic = 2, kEffectUnderline = 4, kEffectStrikeOut = 8;

/// A character format as the settings keep it.
struct CharFormat {
  std::string faceName;
  uint32_t effects = 0;
  int32_t height = 180;  ///< twips
  int32_t charSet = 0;
  int32_t pitchAndFamily = 0;
  uint32_t textColor = 0;  ///< 0x00BBGGRR
  bool operator==(const CharFormat&) const = default;
};

/// "InfoMsg", "ErrMsg", "FileName", "ErrLine".
const char* StyleKeyName(OutputStyle style);
/// The default of a style; `errLineFace` is the face the context line takes by default
/// ("Lucida Console" where the system has it).
CharFormat DefaultCharFormat(OutputStyle style, const std::string& errLineFace);

/// Effects as read: hexadecimal when the second character is "x" or "X", else decimal.
uint32_t ParseEffects(const std::string& text, uint32_t def);
/// Effects as written: "0x%.8x".
std::string FormatEffects(uint32_t effects);

/// The style's six keys, each missing one from `def`.
CharFormat ReadCharFormat(OutputStyle style, const CharFormat& def);
/// Writes the style's six keys. A value the file cannot hold (a face name that is empty, too
/// long or holds a line break) is refused before anything is written: false with `error` set.
bool WriteCharFormat(OutputStyle style, const CharFormat& format, std::string& error);

/// The stored rectangle in twips; `sized` only when both ErrWinWidth and ErrWinHeight are there.
struct TwipsRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool sized = false;
};
TwipsRect ReadWindowRect();
bool WriteWindowRect(const TwipsRect& rect, std::string& error);

inline int32_t TwipsToPixels(int32_t twips, int dpi) { return int32_t(int64_t(twips) * dpi / 1440); }
inline int32_t PixelsToTwips(int32_t pixels, int dpi) { return dpi > 0 ? int32_t(int64_t(pixels) * 1440 / dpi) : 0; }

/// The generator that places the windows after the first: x = x * 214013 + 2531011, each value
/// (x >> 16) & 0x7FFF.
class PlacementRandom {
 public:
  /// Seeded with `seed` (the tick count); the first seven values are dropped.
  explicit PlacementRandom(uint32_t seed);
  int next();

 private:
  uint32_t x_;
};

struct PixelRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
/// A window after the first: its size limited to `workArea`, placed at random inside it (the
/// top drawn first).
PixelRect RandomPlacement(int32_t width, int32_t height, const PixelRect& workArea, PlacementRandom& random);

}  // namespace vek::load

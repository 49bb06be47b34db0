// The output window's settings: styles and rectangle in "User:\VEKapt.ini", and the placement
// of windows after the first.
#include "vekload/ui/output_settings.h"

#include <cstdio>
#include <cstdlib>

#include "vekglib/intp_api.h"

namespace vek::load {
namespace {

// Turns the four character formats and the window rectangle into text keys of one settings
// section, and back. A read starts from a default, and a missing key leaves that default alone;
// the marker here is what tells a missing key from one stored empty. Writes go key by key and stop
// at the first failure, with the reason in `error`. Windows after the first get their place from
// RandomPlacement, which draws two numbers from a PlacementRandom and keeps the rectangle inside
// the work area.
constexpr const char* kMissing = "\x01";

// The value, or nothing when the key is missing.
bool readValue(const std::string& key, std::string& value) {
  const char* text = VEKintpGetProfileString(kOutputSettingsFile, kOutputSettingsSection, key.c_str(), kMissing);
  value = text ? text : kMissing;
  return value != kMissing;
}

// A missing key leaves `value` as it was, so a caller sets the default first and may ignore the
// result. Text that is no number reads as 0.
bool readInt(const std::string& key, int32_t& value) {
  std::string text;
  if (!readValue(key, text)) return false;
  value = int32_t(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

bool writeValue(const std::string& key, const std::string& value, std::string& error) {
  // Here -1 means the value was written; any other result becomes the error text.
  if (VEKintpSetProfileString(kOutputSettingsFile, kOutputSettingsSection, key.c_str(), value.c_str(),
                              VEKINTP_SET_CREATE) == -1)
    return true;
  error = "The setting " + key + " could not be written to " + std::string(kOutputSettingsFile) + ".";
  return false;
}

}  // namespace

const char* StyleKeyName(OutputStyle style) {
  switch (style) {
    case OutputStyle::InfoMsg: return "InfoMsg";
    case OutputStyle::ErrMsg: return "ErrMsg";
    case OutputStyle::FileName: return "FileName";
    case OutputStyle::ErrLine: return "ErrLine";
  }
  return "InfoMsg";
}

CharFormat DefaultCharFormat(OutputStyle style, const std::string& errLineFace) {
  CharFormat format;
  format.faceName = style == OutputStyle::ErrLine ? errLineFace : "Arial";
  if (style == OutputStyle::FileName) format.effects = kEffectItalic;
  if (style == OutputStyle::ErrMsg) format.textColor = 128;
  return format;
}

uint32_t ParseEffects(const std::string& text, uint32_t def) {
  if (text.empty()) return def;
  // The second character alone decides the base: "0x00000012" is read from its third character in
  // base 16 and gives 18, while "18" is read in base 10.
  const bool hex = text.size() > 1 && (text[1] == 'x' || text[1] == 'X');
  return uint32_t(std::strtoul(hex ? text.c_str() + 2 : text.c_str(), nullptr, hex ? 16 : 10));
}

std::string FormatEffects(uint32_t effects) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%.8x", effects);
  return text;
}

CharFormat ReadCharFormat(OutputStyle style, const CharFormat& def) {
  const std::string name = StyleKeyName(style);
  CharFormat format = def;
  std::string text;
  // A face name stored empty counts as missing, since a format needs some face.
  if (readValue(name + "FaceName", text) && !text.empty()) format.faceName = text;
  if (readValue(name + "Effects", text)) format.effects = ParseEffects(text, def.effects);
  readInt(name + "Height", format.height);
  readInt(name + "CharSet", format.charSet);
  readInt(name + "PitchAndFamily", format.pitchAndFamily);
  if (readValue(name + "TextColor", text)) format.textColor = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
  return format;
}

bool WriteCharFormat(OutputStyle style, const CharFormat& format, std::string& error) {
  // A face name is one line of at most 31 characters, as a font's face name can be.
  if (format.faceName.empty() || format.faceName.size() > 31 ||
      format.faceName.find_first_of("\r\n") != std::string::npos) {
    error = "The font name \"" + format.faceName + "\" cannot be stored in " + std::string(kOutputSettingsFile) + ".";
    return false;
  }
  const std::string name = StyleKeyName(style);
  // The chain stops at the first key that fails, so `error` names that key.
  return writeValue(name + "FaceName", format.faceName, error) &&
         writeValue(name + "Effects", FormatEffects(format.effects), error) &&
         writeValue(name + "Height", std::to_string(format.height), error) &&
         writeValue(name + "CharSet", std::to_string(format.charSet), error) &&
         writeValue(name + "PitchAndFamily", std::to_string(format.pitchAndFamily), error) &&
         writeValue(name + "TextColor", std::to_string(format.textColor), error);
}

TwipsRect ReadWindowRect() {
  TwipsRect rect;
  int32_t width = 0, height = 0;
  // The size needs both keys; with either missing the position is not read at all and the caller
  // sees `sized` false.
  rect.sized = readInt("ErrWinHeight", height) && readInt("ErrWinWidth", width);
  if (!rect.sized) return rect;
  rect.width = width;
  rect.height = height;
  readInt("ErrWinLeft", rect.left);
  readInt("ErrWinTop", rect.top);
  return rect;
}

bool WriteWindowRect(const TwipsRect& rect, std::string& error) {
  return writeValue("ErrWinHeight", std::to_string(rect.height), error) &&
         writeValue("ErrWinWidth", std::to_string(rect.width), error) &&
         writeValue("ErrWinTop", std::to_string(rect.top), error) &&
         writeValue("ErrWinLeft", std::to_string(rect.left), error);
}

PlacementRandom::PlacementRandom(uint32_t seed) : x_(seed) {
  // Seeds one apart differ by only about 3 in their first result (214013 / 65536); the discarded
  // steps spread that difference.
  for (int i = 0; i < 7; ++i) next();
}

int PlacementRandom::next() {
  // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. Results run from 0 to
  // 32767: from x_ = 0 the next state is 2531011 and the result 38.
  x_ = x_ * 214013u + 2531011u;
  return int((x_ >> 16) & 0x7FFF);
}

PixelRect RandomPlacement(int32_t width, int32_t height, const PixelRect& workArea, PlacementRandom& random) {
  PixelRect rect;
  rect.width = width < workArea.width ? width : workArea.width;
  rect.height = height < workArea.height ? height : workArea.height;
  // The draw is scaled to the free space: 600 spare pixels and a draw of 16384 give an offset of
  // 300, and 32767 gives the full 600. The product is taken in 64 bits because it could pass 32
  // bits on a very large area.
  rect.top = workArea.top + int32_t(int64_t(random.next()) * (workArea.height - rect.height) / 32767);
  rect.left = workArea.left + int32_t(int64_t(random.next()) * (workArea.width - rect.width) / 32767);
  return rect;
}

}  // namespace vek::load

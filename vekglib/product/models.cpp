// Controller models through their definition files, product descriptions and serial numbers.
#include "product/serial_numbers.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interp/profiles/profile_intp.h"
#include "paths/virtual_drives.h"
#include "platform/filesystem.h"
#include "runtime/tls_manager.h"
#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"

namespace vek {
namespace {

// Finds controller models in the .mdd definition files under SLib:, reads product descriptions
// from Products.dir and converts serial numbers to floats and back. The functions without
// sub-numbers read the model name straight from the file as a key. Those with sub-numbers load the
// file into a profile object, so that they can also search its table of sub-model names. Both
// searches by name walk definitionFiles(), compare without spaces and tabs, and stop at the first
// match; with no match, the name itself is read as a number.
constexpr size_t kNameBuffer = 132;  // model names of at most 131 characters
// Default handed to the reader, so that a missing key can be told from one that is present but
// empty.
constexpr const char* kMissing = "~U~F";
constexpr const char* kDisplayPrefix = "Controller Definition Directory (MDD) ";
constexpr uint32_t kSilent = 0x80000000u;

template <class C>
std::basic_string<C> packed(std::basic_string_view<C> text) {
  std::basic_string<C> out;
  for (C c : text)
    if (c != C(' ') && c != C('\t')) out.push_back(c);
  return out;
}

std::string translated(const std::string& path) {
  int32_t error = 0;
  return cp::wideToAnsi(paths::TransVirtDrive(cp::ansiToWide(path), 0, error));
}

// The definition files of the system library, in the order the folder lists them.
struct DefinitionFile {
  std::string path;      // the library's form
  std::string baseName;  // the model number as text
};

std::vector<DefinitionFile> definitionFiles() {
  std::string folder = translated("SLib:\\");
  std::vector<std::string> names;
  std::vector<DefinitionFile> files;
  // A nonzero result gives an empty list, and a search by name then has only the name's own digits
  // to go by.
  if (platform::listDirectory(files::toHostPath(folder), names)) return files;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (const std::string& name : names) {
    const std::string ansi = cp::utf8ToAnsi(name);
    // More than four characters are needed so that something is left once the extension is cut:
    // "1756.mdd" gives the base name "1756", while ".mdd" alone is passed over.
    if (ansi.size() <= 4 || !wildcardMatch("*.mdd", ansi, false)) continue;
    files.push_back({folder + ansi, ansi.substr(0, ansi.size() - 4)});
  }
  return files;
}

// Section "Model", key "Name" read as the system's profile routine reads it.
std::string modelNameIn(const std::string& path, const std::string& def) {
  std::string name;
  settings::ProfileFile(files::toHostPath(path)).getString("Model", "Name", def, kNameBuffer, name);
  return name;
}

// A definition file read silently through the profile reader into wide parameters; null when it
// does not open.
std::unique_ptr<CProfileIntpHandle> readDefinition(const std::string& path, const std::string& shownPath) {
  CProfileIntpHandle* read = nullptr;
  const std::string shown = kDisplayPrefix + shownPath;
  intp::readProfileFile(path.c_str(), &read, nullptr, kSilent | 0x400000u, nullptr, shown.c_str(), nullptr);
  // The reader hands back a raw pointer; from here the caller owns the profile and it is deleted
  // with the unique_ptr.
  return std::unique_ptr<CProfileIntpHandle>(read);
}

// The value of a parameter of a definition file, when it has the section and the parameter.
std::optional<std::u16string> definitionValue(CProfileIntpHandle& profile, const char* section,
                                              const std::string& key) {
  // The same profile may be searched more than once, as modelNumbersToName() does, so each search
  // begins with a reset of the profile and then of the section.
  profile.Reset(1);
  CIntpHandle2D* s = profile.GetByName(section);
  if (!s) return std::nullopt;
  s->Reset(1);
  IIntpObjectHandle* parameter = s->GetByName(key.c_str());
  std::u16string value;
  // Item 0 of an entry is its key and item 1 its value, so an entry with fewer than two items has
  // no value to give.
  if (!parameter || parameter->GetSize() < 2 || !parameter->GetByNum(1, value)) return std::nullopt;
  return value;
}

// Only the name from the file is packed here; the caller must pass packedName with its spaces and
// tabs already removed.
bool sameModelName(const std::u16string& fromFile, const std::u16string& packedName) {
  // A file name that is a lone ellipsis matches whatever is searched for. U+0085 is accepted too,
  // since byte 0x85 is the ellipsis in Windows-1252 and keeps that value when widened unconverted.
  if (fromFile.size() == 1 && (fromFile[0] == u'\u2026' || fromFile[0] == u'\u0085')) return true;
  return equalNoCaseW(packed<char16_t>(fromFile), packedName);
}

// atoi reads the leading digits and gives 0 when there are none, so "12ab" is 12 and "abc" is 0.
int32_t wideNumber(const std::u16string& text) { return std::atoi(cp::utf16ToUtf8(text).c_str()); }

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A model number given as text names a file in the system library only when it is a plain name.
bool plainFileName(std::string_view name) {
  return name.find_first_of("\\/:") == std::string_view::npos && name != "..";
}

}  // namespace

bool serialToFloat(const char* serial, float& value) {
  value = 0;
  std::string_view s(serial ? serial : "");
  if (s.size() >= 3 && s.size() <= 8) {
    // The short form is an optional letter, leading zeros and a number: "A0012" gives 12. If only
    // zeros follow, nothing is left for allDigits() and the serial is refused.
    const char first = s[0];
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    if (!allDigits(s)) return false;
    value = float(int32_t(std::strtoul(std::string(s).c_str(), nullptr, 10)));
    return true;
  }
  // The long form has 12 characters, or 11 without the first. After the cut, positions 1 to 6 hold
  // year, month and day and positions 8 to 10 the sequence number; positions 0 and 7 are not
  // examined.
  if (s.size() == 12) s.remove_prefix(1);
  if (s.size() != 11) return false;
  if (!allDigits(s.substr(1, 6)) || !allDigits(s.substr(8, 3))) return false;
  auto number = [&](size_t at, size_t n) { return std::atoi(std::string(s.substr(at, n)).c_str()); };
  // Month and day share one number, 32 to a month, which leaves room for day 31. "991512310001"
  // has year 15, month 12, day 31 and sequence 1: 15000000 + (11 * 32 + 31) * 1000 + 1 = 15383001.
  const long double v = (long double)number(1, 2) * 1000000.0L +
                        (long double)((number(3, 2) - 1) * 32 + number(5, 2)) * 1000.0L + (long double)number(8, 3);
  value = float(v);
  return true;
}

std::string floatToSerial(float value) {
  // Smaller values are written as plain numbers, matching the short form. NaN fails this
  // comparison and goes on to the conversion below.
  if (value < 1000000.0f) return FloatToCString(value);
  // Values that are not numbers or do not fit 32 bits have no serial: they are written as the
  // nearest that does.
  const double d = std::isnan(value) ? 0.0 : std::fmin(double(value) + 0.1, 4294967295.0);
  std::string digits = std::to_string(uint32_t(d));
  // Only NaN, taken as 0, comes here with fewer than seven digits; without the padding the substr
  // calls below would start before the text.
  if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
  const int dayCode = std::atoi(digits.substr(digits.size() - 6, 3).c_str());
  // Eight digits carry a two-digit year and seven a one-digit year: 1001001 gives "01".
  const std::string year = digits.size() == 8 ? digits.substr(0, 2) : "0" + digits.substr(0, 1);
  // Adding 101 makes the month count from 1 and, once the leading 1 is dropped, keeps two digits:
  // 383 / 32 = 11 becomes 112, then "12". The day follows the same way: 383 % 32 = 31 becomes 131,
  // then "31".
  const std::string month = std::to_string(dayCode / 32 + 101).substr(1);
  const std::string day = std::to_string(dayCode % 32 + 100).substr(1);
  return "xx" + year + month + day + "0" + digits.substr(digits.size() - 3);
}

int32_t modelNameToNumber(std::string_view name) {
  std::string result = packed<char>(name);
  for (const auto& file : definitionFiles()) {
    if (locale::equal(packed<char>(modelNameIn(file.path, "")).c_str(), result.c_str())) {
      result = file.baseName;
      break;
    }
  }
  // After a match this reads the file's base name, otherwise the packed name itself, so "1756"
  // gives 1756 even without a file and other text gives 0.
  return std::atoi(result.c_str());
}

bool modelNameToNumbers(std::u16string_view name, int32_t& number, int32_t& subNumber) {
  subNumber = 0;
  const std::u16string wanted = packed<char16_t>(name);
  std::u16string result = wanted;
  bool matched = false;
  for (const auto& file : definitionFiles()) {
    std::unique_ptr<CProfileIntpHandle> profile = readDefinition(file.path, file.path);
    if (!profile) continue;
    // The model's own name is tried first and leaves subNumber at 0. Only when it does not match
    // is the sub-model table of the same file searched, after the reset in the comma expression.
    if (auto model = definitionValue(*profile, "Model", "Name"); model && sameModelName(*model, wanted)) {
      matched = true;
    } else if (CIntpHandle2D* subModels = (profile->Reset(1), profile->GetByName("ASM Model Names"))) {
      subModels->Reset(0);
      while (IIntpObjectHandle* entry = subModels->GetNext()) {
        std::u16string key, value;
        if (entry->GetSize() < 2 || !entry->GetByNum(0, key) || !entry->GetByNum(1, value)) continue;
        if (!sameModelName(value, wanted)) continue;
        // In the sub-model table the key is the sub-number and the value the name.
        subNumber = wideNumber(key);
        matched = true;
        break;
      }
    }
    if (matched) {
      result = cp::ansiToWide(file.baseName);
      break;
    }
  }
  number = wideNumber(result);
  // A name that is itself a number counts as found, though no file carries it.
  return matched || number != 0;
}

std::string modelNumberToName(const std::string& number) {
  if (!plainFileName(number)) return number;
  // The number also serves as the default, so it comes back unchanged when the file gives no name.
  return modelNameIn(translated("SLib:\\" + number + ".mdd"), number);
}

// Tries the sub-model name, then the model name, then the number as text. An empty result is
// possible only for number 0.
std::u16string modelNumbersToName(int32_t number, int32_t subNumber) {
  const std::string path = translated("SLib:\\" + std::to_string(number) + ".mdd");
  std::u16string result;
  if (std::unique_ptr<CProfileIntpHandle> profile = readDefinition(path, path)) {
    if (subNumber != 0) {
      if (auto sub = definitionValue(*profile, "ASM Model Names", std::to_string(subNumber)); sub && !sub->empty())
        result = *sub;
    }
    if (result.empty()) {
      if (auto model = definitionValue(*profile, "Model", "Name"); model && !model->empty()) result = *model;
    }
  }
  if (result.empty() && number != 0) result = cp::ansiToWide(std::to_string(number));
  return result;
}

std::string productVersionDescription(const char* key) {
  const std::string path = translated("Prod:\\System\\Products.dir");
  const settings::ProfileReader reader(path.c_str());
  std::string result = reader.GetStringA("VersionDescription", key, kMissing);
  // Without a version description the text is built from the key and its entry under "Products".
  // The key must not be null here; the export passes empty text instead.
  if (locale::equal(result.c_str(), kMissing))
    result = std::string(key) + " " + reader.GetStringA("Products", key, kMissing);
  settings::FlushProfileCache(reader);
  return result;
}

void modelSelfTest() {
  // These give 1001001, 9383001 and 15383001, which covers both the seven-digit and the
  // eight-digit path of floatToSerial().
  for (const char* serial : {"990101010001", "990912310001", "991512310001"}) {
    float value = 0;
    serialToFloat(serial, value);
    (void)floatToSerial(value);
  }
  std::unique_ptr<char[]> block(new char[3]);
}

}  // namespace vek

// Data-package images: value texts into bytes or tagged cells, the limits, and the .DPC writer.
#include "vekload/dpac_image.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "vekglib/file_api.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/vekfile.h"

namespace vek::load {
namespace {

// The largest finite float, held as a double, so that a value can be compared before it is
// narrowed.
constexpr double kRealLimit = 3.4028234663852886e38;

std::string trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the start of `text` ("-" allowed when `signed`); false when text is left
// after it or no digit came. Large numbers saturate, so that they fall outside every range.
bool readDecimal(const std::string& text, long long& value) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  const size_t digits = at;
  long long result = 0;
  // Digits are still consumed after the value stops growing, so that the end check works. The
  // result stays at or below 9999999999999 and cannot overflow.
  for (; at < text.size() && isDigit(text[at]); ++at)
    if (result < 1000000000000LL) result = result * 10 + (text[at] - '0');
  value = negative ? -result : result;
  // A lone "-" fails for want of a digit and "12a" for the rest behind it, though value then
  // already holds 12.
  return at > digits && at == text.size();
}

// The type must be exactly one character, and the letter must be given in lower case.
bool sameLetter(const std::string& type, char letter) {
  return type.size() == 1 && std::tolower(static_cast<unsigned char>(type[0])) == letter;
}

}  // namespace

CDPacImage::CDPacImage(int sizeL, int sizeX, int sizeI, int sizeR, int limit, int pageSize, int bytesPerUnit,
                       SourceSite& site)
    : pla(site.ModulePla()),
      ela(site.ModuleEla()),
      site_(site),
      sizeL_(sizeL),
      sizeX_(sizeX),
      sizeI_(sizeI),
      sizeR_(sizeR),
      limit_(limit),
      pageSize_(pageSize),
      bytesPerUnit_(bytesPerUnit) {
  // Bytes that no value reaches are written to the code file as blanks.
  pages_.fill(0x20);
}

// A bad value is reported but still stored, and the cursor moves on, so the values after it keep
// their places. A value past the limit is not stored. True means that nothing was reported.
bool CDPacImage::AddValue(const ValueOwner& owner, const std::string& type, const std::string& valueText,
                          const std::string& unit, const std::string& count) {
  std::string value = trimmed(valueText);
  // The marker for an undefined attribute counts as an empty text, which is stored as zero or
  // false.
  if (value == VEKintp_UndefinedAttr) value.clear();
  bool reported = false;
  auto report = [&](uint32_t number, bool withValue) {
    CodeFileMessage message{number, 0, {}};
    if (withValue) message.placeholders.emplace_back("@val", value);
    if (number == 20010) message.placeholders.emplace_back("@type", type);
    message.placeholders.emplace_back("@var", owner.name);
    message.placeholders.emplace_back("@unit", unit);
    message.placeholders.emplace_back("@count", count);
    site_.Report(message);
    reported = true;
  };
  // The size is counted in cursor units; an unknown type gets 0, so it is reported below without
  // moving the cursor.
  const int size = sameLetter(type, 'l')   ? sizeL_
                   : sameLetter(type, 'x') ? sizeX_
                   : sameLetter(type, 'i') ? sizeI_
                   : sameLetter(type, 'r') ? sizeR_
                                           : 0;
  // A value that would pass the limit finds the image as full as one at the limit: its pages
  // could not be counted in a load request.
  if (cursor_ >= limit_ || cursor_ + size > limit_) {
    // The flag lets the overflow be reported once; further refused values just return false.
    if (overflowPending_) {
      site_.Report({20023, 0, {}});
      overflowPending_ = false;
    }
    return false;
  }
  // A keyword expression, or a decimal number when the text begins like one.
  auto number = [&](bool startsNumber, long long& result, uint32_t notNumber) {
    if (value.empty()) {
      result = 0;
      return true;
    }
    if (startsNumber) {
      // The comma operator reports first and then yields false, which also keeps the callers'
      // range check from reporting the same value twice.
      if (!readDecimal(value, result)) return report(notNumber, true), false;
      return true;
    }
    int16_t resolved = 0;
    if (!site_.ResolveAddressKeyword(value, resolved)) return report(notNumber, true), false;
    result = resolved;
    return true;
  };
  if (sameLetter(type, 'l')) {
    bool on = false;
    if (value == "1")
      on = true;
    else if (!value.empty() && value != "0")
      report(20016, true);
    PutLogical(on);
  } else if (sameLetter(type, 'x')) {
    long long result = 0;
    if (number(!value.empty() && isDigit(value[0]), result, 20017) && (result < 0 || result > 255))
      report(20006, false);
    // A value out of range is stored by its low byte: 300 is reported and becomes 44.
    PutByte(uint8_t(result & 0xFF));
  } else if (sameLetter(type, 'i')) {
    long long result = 0;
    if (number(!value.empty() && (isDigit(value[0]) || value[0] == '-'), result, 20018) &&
        (result < -32768 || result > 32767))
      report(20007, false);
    // The low 16 bits are kept: -32768 passes unchanged, while 40000 is reported and stored as
    // -25536.
    PutInt(int16_t(uint16_t(result & 0xFFFF)));
  } else if (sameLetter(type, 'r')) {
    double result = 0.0;
    if (!value.empty()) {
      const char* end = value.data() + value.size();
      // Does not depend on the locale, so the decimal sign is a point.
      const auto read = std::from_chars(value.data(), end, result);
      if (read.ec == std::errc::result_out_of_range) {
        result = 0.0;
        report(20008, false);
      } else if (read.ec != std::errc() || read.ptr != end || result != result) {
        result = 0.0;
        // Catches what fits a double but not a float, such as 1e39, and also an infinity that was
        // read from text.
        report(20019, true);
      } else if (result < -kRealLimit || result > kRealLimit) {
        result = 0.0;
        report(20008, false);
      }
    }
    PutReal(float(result));
  } else {
    report(20010, false);
  }
  // Moved after the Put call, which writes at the cursor.
  cursor_ += size;
  // A page counts once a value reaches into it: with pages of 120, a cursor of 120 still needs one
  // page and 122 needs two. One step is enough as long as a value is no larger than a page.
  if (cursor_ > pageCount_ * pageSize_) ++pageCount_;
  return !reported;
}

bool CDPacImage::WriteCodeFile(const std::string& fileName, uint16_t kind, int headPla, int headEla, int copies) {
  const int total = cursor_ * bytesPerUnit_;
  const int last = total < 120 ? total : 120;
  int n = pageCount_;
  if (copies == 1) {
    // Compares the bytes on the last page with those on the first. For 150 bytes on 2 pages that
    // is 150 - 240 + 120 = 30 against 120, so the kind changes; 100 bytes on one page keep it.
    if (kind == kKindVPac && ((total - n * 120 + 120) & 0xFFFF) != last) kind = kKindVPacOneCopy;
  } else {
    // With several copies the header counts copies, and the first page is written that many times
    // below.
    n = copies;
  }
  CodeFileHeader header = CodeFileHeader::Default(kind);
  // Wipes what Default has set, so each field the file needs must be written again below.
  header.bytes.fill(0x20);
  std::memcpy(header.bytes.data(), "CODEFILE!", 9);
  header.bytes[9] = 0x1A;
  header.SetWord(10, 120);
  header.SetWord(12, uint16_t(headPla));
  header.SetWord(14, uint16_t(headEla));
  header.SetWord(16, loadNumber);
  header.SetWord(18, uint16_t(n));
  header.SetWord(20, kind);
  header.SetWord(22, 0);
  header.SetWord(24, 0);
  header.SetWord(26, uint16_t(last));
  std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), kCodePageSize);
  if (copies == 1) {
    // An image without pages still gets one page in the file, while the header's count stays 0.
    for (int i = 0; i < (n == 0 ? 1 : n); ++i) bytes.append(reinterpret_cast<const char*>(page(i)), kCodePageSize);
  } else {
    for (int i = 0; i < n; ++i) bytes.append(reinterpret_cast<const char*>(page(0)), kCodePageSize);
  }
  return ReplaceCodeFile(fileName, bytes, site_);
}

bool ReplaceCodeFile(const std::string& fileName, const std::string& bytes, SourceSite& site) {
  // The new content is written beside the old file and takes its name at the end, so a failed
  // write leaves the old file in place.
  const std::string beside = fileName + ".new";
  VEKFILE file = nullptr;
  uint32_t error = 0;
  const uint32_t flags =
      files::kModeWrite | files::kModeCreate | files::kShareExclusive | files::kFileNoBackup | files::kFileQuiet;
  if (!VEKfileOpenWrite(beside.c_str(), &file, flags, &error, nullptr)) {
    if (file) VEKfileClose(&file);
    site.Report({20021, 0, {{"@file", fileName}}});
    return false;
  }
  // The flush belongs to the test: the old file is replaced only after the data was written out
  // without an error.
  const bool written =
      VEKfileWriteBuffer(file, bytes.data(), uint32_t(bytes.size()), files::kFileQuiet, &error) == VEK_TRUE &&
      VEKfileFlush(file) == VEK_TRUE;
  // Closed before the rename, since the file was opened for exclusive use.
  VEKfileClose(&file);
  error = 0;
  if (!written ||
      !VEKfileRename(beside.c_str(), fileName.c_str(), files::kFileQuiet | files::kFileNoBackup, &error, nullptr)) {
    // Removes the unfinished file, so that a failure does not leave it behind.
    VEKfileRemove(beside.c_str(), files::kFileQuiet, &error, nullptr);
    site.Report({20022, 0, {{"@file", fileName}}});
    return false;
  }
  return true;
}

// ---- block packages: bytes in order

void CBPacImage::PutReal(float value) {
  uint32_t bits = 0;
  // Copying the bytes is the defined way to get at a float's bits; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t* p = at(cursor());
  // Lowest byte first, whatever the machine's own order: 1.0 is 0x3F800000 and is stored as 00 00
  // 80 3F.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(bits >> (8 * i));
}

void CBPacImage::PutInt(int16_t value) {
  // Lowest byte first here too: 300 is 0x012C and is stored as 2C 01.
  uint8_t* p = at(cursor());
  p[0] = uint8_t(uint16_t(value) & 0xFF);
  p[1] = uint8_t(uint16_t(value) >> 8);
}

void CBPacImage::PutByte(uint8_t value) { *at(cursor()) = value; }
// A logical value takes a whole byte; values are not packed into bits.
void CBPacImage::PutLogical(bool value) { *at(cursor()) = value ? 1 : 0; }

// ---- variable packages: tagged cells

void CVPacImage::PutReal(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // The cursor counts cells of two bytes, hence the factor 2. A real fills six bytes, that is
  // three cells: the tag, four value bytes and a closing zero.
  uint8_t* p = at(2 * cursor());
  p[0] = 0x94;
  for (int i = 0; i < 4; ++i) p[1 + i] = uint8_t(bits >> (8 * i));
  p[5] = 0;
}

void CVPacImage::PutInt(int16_t value) {
  // Four bytes, two cells: the tag, the value with its low byte first and a zero.
  uint8_t* p = at(2 * cursor());
  p[0] = 0x8C;
  p[1] = uint8_t(uint16_t(value) & 0xFF);
  p[2] = uint8_t(uint16_t(value) >> 8);
  p[3] = 0;
}

void CVPacImage::PutByte(uint8_t value) {
  // Tag and value fill one cell.
  uint8_t* p = at(2 * cursor());
  p[0] = 0xA4;
  p[1] = value;
}

void CVPacImage::PutLogical(bool value) {
  uint8_t* p = at(2 * cursor());
  // The value sits in the lowest bit of the tag itself, 0xC5 for true and 0xC4 for false; the
  // second byte stays zero.
  p[0] = uint8_t(0xC4 | (value ? 1 : 0));
  p[1] = 0;
}

void CVPacImage::PutFiller() {
  // The filler bypasses AddValue, so it has to check the limit and advance the cursor itself; at
  // the limit it does nothing.
  if (cursor() >= limit()) return;
  PutByte(0);
  advance(1);
}

}  // namespace vek::load

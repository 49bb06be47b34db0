// Reading a procedure library's ".lib" file for the task that imports it.
#include "library_file.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"

namespace vek::load {
namespace {

// Parses the text of a procedure library strictly from top to bottom and lays out the initial
// values of its locals. ReadProcLibrary takes the types line, the exports up to "}", one Base64
// line and then a profile text, so each part begins where the reader stopped in the part before.
// Types, counts and the closing "}" decide the result. Bad export lines, initial values or
// checksum parameters are dropped and the rest is still used. FillLocalTable relies on the types
// that were checked here.
constexpr size_t kMostTypes = 69;
constexpr long kLocalCells = 60;

/// The text as the import reads it: lines, then the rest.
class LineReader {
 public:
  // Holds a reference only, so the text must outlive the reader.
  explicit LineReader(const std::string& text) : text_(text) {}
  bool Line(std::string& line) {
    if (at_ >= text_.size()) return false;
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // After a last line without a line feed this lies one past the end, which is why Line and Rest
    // both compare with >= size.
    at_ = end + 1;
    return true;
  }
  std::string Rest() const { return at_ < text_.size() ? text_.substr(at_) : std::string(); }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool wholeInt(const std::string& t, long& value) {
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be used up: "12" reads, "12x", "+12" and an empty text do not.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

/// Decimal, "0x" hexadecimal or, with a leading "0", octal; empty is 0.
uint32_t unsignedValue(const std::string& t) { return t.empty() ? 0 : uint32_t(std::strtoul(t.c_str(), nullptr, 0)); }

int cellsOf(char type) { return type == '2' ? 2 : type == '3' ? 3 : 1; }

}  // namespace

// A cell is 2 bytes. Types "13" put 0xA4 at byte 0 and 0x94 at byte 2, and the real takes bytes 2
// to 7. Bytes after the last type keep what the caller had there.
void ProcLibraryFile::FillLocalTable(std::array<uint8_t, 120>& table) const {
  static constexpr uint8_t kCodes[] = {0xC4, 0xA4, 0x8C, 0x94};
  size_t at = 0;
  for (char type : types) {
    const size_t bytes = size_t(cellsOf(type)) * 2;
    if (type < '0' || type > '3' || at + bytes > table.size()) break;
    std::fill(table.begin() + long(at), table.begin() + long(at + bytes), 0);
    table[at] = kCodes[type - '0'];
    at += bytes;
  }
  if (!initialValues.empty() && initialValues.size() <= table.size())
    std::memcpy(table.data(), initialValues.data(), initialValues.size());
}

bool ReadProcLibrary(const std::string& text, ProcLibraryFile& out) {
  out = ProcLibraryFile();
  LineReader reader(text);

  // The first line: the local type string, ended by a blank, the cell count and the zero area.
  std::string line;
  if (!reader.Line(line)) return false;
  const size_t blank = line.find_first_of(" \t");
  out.types = line.substr(0, blank);
  // A line that begins with a blank gives an empty type string, which is valid with a cell count
  // of 0. A line without a blank has no counts and is refused below.
  const std::vector<std::string> counts = words(blank == std::string::npos ? std::string() : line.substr(blank));
  long cells = 0, zero = 0;
  if (out.types.size() > kMostTypes || counts.size() < 2 || !wholeInt(counts[0], cells) || !wholeInt(counts[1], zero))
    return false;
  long sum = 0;
  for (char c : out.types) {
    if (c < '0' || c > '3') return false;
    sum += cellsOf(c);
  }
  // The types "0123" need 1 + 1 + 2 + 3 = 7 cells, so only a count of 7 passes. The limit of 60
  // cells is exactly the 120 bytes of the local table.
  if (sum != cells || cells > kLocalCells) return false;
  out.cells = int32_t(cells);
  out.zeroArea = int32_t(zero);

  // The exports up to the "}" line; other lines are passed over.
  bool closed = false;
  while (reader.Line(line)) {
    if (!line.empty() && line[0] == '}') {
      closed = true;
      break;
    }
    const char letter = line.empty() ? ' ' : line[0];
    const bool function = letter == 'F' || letter == 'f';
    if (!function && letter != 'P' && letter != 'p') continue;
    const std::vector<std::string> w = words(line);
    // A function line has one word more, its result type, before the low and high address bytes
    // and the signature.
    if (w.size() < (function ? 6u : 5u)) continue;
    ProcLibraryFile::Export e;
    e.function = function;
    e.name = w[1];
    if (!e.name.empty() && e.name.back() == '(') e.name.pop_back();
    e.name = cp::wideToAnsi(cp::toWide(e.name, cp::oemCodePage()));
    long result = 0, low = 0, high = 0;
    const size_t a = function ? 3 : 2;
    if (function && !wholeInt(w[2], result)) continue;
    if (!wholeInt(w[a], low) || !wholeInt(w[a + 1], high)) continue;
    e.result = int32_t(result);
    // Low byte 16 and high byte 2 give address 528.
    e.address = int32_t(((high & 0xFF) << 8) | (low & 0xFF));
    e.signature = w[a + 2];
    out.exports.push_back(std::move(e));
  }
  if (!closed) return false;

  // The initial values, Base64 on the next line (empty without locals).
  std::string encoded;
  // The line after "}" is used up even when it is blank, so the profile text starts one line
  // later.
  if (reader.Line(line)) {
    const std::vector<std::string> w = words(line);
    if (!w.empty()) encoded = w[0];
  }
  std::string decoded;
  try {
    CryptoPP::StringSource(encoded, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  } catch (const CryptoPP::Exception&) {
    decoded.clear();
  }
  if (decoded.size() <= 120) out.initialValues = decoded;

  // The rest is a profile text with the checksum parameters.
  const std::string rest = reader.Rest() + "\r\n";
  const std::string undefined = VEKintpGetUndefinedAttr();
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  VEKintpReadProfileString(rest.c_str(), &profile, nullptr, 0, &status, "procedure library");
  if (profile) {
    VEKINTPHANDLE parameters = VEKintpGetProfileSectionByName(profile, "Parameters", nullptr, nullptr, 0);
    if (parameters) {
      const char* value = nullptr;
      VEKintpGetProfileParamByName(parameters, "Checksum", &value, nullptr, "", nullptr, 0);
      out.checksum = unsignedValue(value && undefined != value ? value : "");
      value = nullptr;
      VEKintpGetProfileParamByName(parameters, "ChecksumOffset", &value, nullptr, "0", nullptr, 0);
      out.checksumOffset = unsignedValue(value && undefined != value ? value : "");
    }
    VEKintpDeleteIntpHandle(&profile);
  }
  const uint32_t inBlock = out.checksumOffset % 128;
  // Offset 300 is byte 44 of its block and stays; 256 is byte 0 and clears both values. A missing
  // offset reads as 0 and ends the same way.
  if (out.checksumOffset > 0x7FFF || inBlock < 7 || inBlock > 123) {
    out.checksum = 0;
    out.checksumOffset = 0;
  }
  return true;
}

}  // namespace vek::load

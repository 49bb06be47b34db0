// The declaration sections of a task source: local variables and constants, the data packages
// and texts it refers to, and the procedure library it imports.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "client_context.h"
#include "library_file.h"
#include "task_conv.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"
#include "vekglib/vekfile.h"
#include "vekglib/virtual_drives.h"
#include "vekl/builtins.h"
#include "vekl/symbols.h"
#include "vekl/tokens.h"
#include "vekl/variable_definitions.h"

namespace vek::load {
namespace {

// Cells are two bytes wide in the local table. The same figure also serves as the threshold in
// ReadPackageRefs that separates small packages from large ones.
constexpr int kLocalCells = 60;

bool same(const std::string& a, const char* b) { return locale::equal(a.c_str(), b); }

// Turns both a null pointer and the library's marker for an undefined attribute into an empty
// string, so that callers need to test for empty only.
std::string text(const char* s, const std::string& undefined) { return s && undefined != s ? s : ""; }

/// The cells a type text takes (L and X 1, I 2, R 3); 0 for any other.
int cellsOf(const std::string& type) {
  // DP and T count as one cell here although typeOf gives 0 for them, so a type with a cell size
  // need not be one that can declare a variable symbol.
  if (same(type, "L") || same(type, "X") || same(type, "DP") || same(type, "T")) return 1;
  if (same(type, "I")) return 2;
  if (same(type, "R")) return 3;
  return 0;
}

/// The value type of a local's or package variable's type text, 0 for another.
int32_t typeOf(const std::string& type) {
  if (same(type, "L")) return vekl::kTypeL;
  if (same(type, "X")) return vekl::kTypeX;
  if (same(type, "I")) return vekl::kTypeI;
  if (same(type, "R")) return vekl::kTypeR;
  return 0;
}

/// The array form of a declared name: "A(0)" declares the array A, "A(3)" an element of it
/// without a symbol of its own.
struct ArrayForm {
  std::string symbolName;
  bool array = false;
  // False for an element such as "A(3)": its initial value is still stored, but no symbol is
  // created.
  bool declares = true;
};

// Takes the number after "(" as the index. "A" gives a plain symbol A, "A(0)" the array A, and
// "A(3)" has declares false. An index that cannot be read leaves -1 and is therefore treated like
// an element.
ArrayForm arrayForm(const std::string& name) {
  ArrayForm form{name};
  const size_t open = name.find('(');
  if (open == std::string::npos) return form;
  long index = -1;
  const char* first = name.data() + open + 1;
  std::from_chars(first, name.data() + name.size(), index);
  form.symbolName = name.substr(0, open);
  form.array = index == 0;
  form.declares = index == 0;
  return form;
}

/// Tabs become blanks and runs of blanks one blank.
std::string collapsed(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\t') c = ' ';
    // A blank is dropped only when the last character kept is a blank, so a leading run shrinks to
    // one blank and is not trimmed away. Non-empty input therefore stays non-empty, which
    // ReadValue relies on when it looks at value[0].
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// "0x" followed by hexadecimal digits: the digits' value and where they end.
bool hexNumber(const std::string& t, unsigned long long& value, size_t& end) {
  // "0x1F" gives 31 with end 4. The end is returned instead of being checked here, so that the
  // caller can refuse trailing text with its own report.
  if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
  const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), value, 16);
  if (r.ptr == t.data() + 2) return false;
  end = size_t(r.ptr - t.data());
  // from_chars leaves the value untouched on overflow. Setting all bits makes the caller's
  // upper-limit test refuse the number instead of seeing an old value.
  if (r.ec == std::errc::result_out_of_range) value = ~0ull;
  return true;
}

/// Leading decimal digits.
void decimalNumber(const std::string& t, size_t from, unsigned long long& value, size_t& end) {
  // The caller must have seen a digit at `from`. Without one, nothing is consumed, `end` equals
  // `from` and the value stays as it was.
  const auto r = std::from_chars(t.data() + from, t.data() + t.size(), value, 10);
  end = size_t(r.ptr - t.data());
  if (r.ec == std::errc::result_out_of_range) value = ~0ull;
}

/// The definitions of a declaration section through the interpretation library's cursor.
class SectionDefinitions : public vekl::IVarDefSource {
 public:
  // The read position belongs to the section handle, not to this object. A second
  // SectionDefinitions on the same handle goes on where the first stopped unless the handle is
  // reset in between.
  explicit SectionDefinitions(VEKINTPHANDLE section) : section_(section), undefined_(VEKintpGetUndefinedAttr()) {}
  bool Next(vekl::CVarDef& def) override {
    const char *name = nullptr, *value = nullptr, *comment = nullptr, *type = nullptr;
    int32_t cell = -1, length = -1;
    if (!VEKintpGetNextVEKLVarDef(section_, &name, &value, &comment, &type, &cell, &length, nullptr)) return false;
    // A missing or undefined name ends the reading just as the end of the section does; other
    // undefined attributes merely become empty.
    if (!name || undefined_ == name) return false;
    def.name = name;
    def.initialValue = text(value, undefined_);
    def.comment = text(comment, undefined_);
    def.type = text(type, undefined_);
    def.cell = cell;
    def.stringLength = length;
    return true;
  }

 private:
  VEKINTPHANDLE section_;
  std::string undefined_;
};

/// The declared names of a section (file names of references, libraries).
bool nextDeclaration(VEKINTPHANDLE section, const std::string& undefined, std::string& name) {
  const char* n = nullptr;
  const char* comment = nullptr;
  if (!VEKintpGetNextVEKLDecl(section, &n, &comment, nullptr) || !n || undefined == n) return false;
  name = n;
  return true;
}

/// A package head's number: decimal or "0x" hexadecimal, the whole text, 0 to 255.
bool headByte(const std::string& t, long& value) {
  // On failure `value` is left alone, so the caller's default stands. "64" and "0x40" both give
  // 64, while "300", "-1", "0x" and "12a" are refused.
  if (t.empty()) return false;
  const bool hex = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const char* first = t.data() + (hex ? 2 : 0);
  const char* last = t.data() + t.size();
  long v = 0;
  const auto r = std::from_chars(first, last, v, hex ? 16 : 10);
  if (r.ec != std::errc() || r.ptr != last || first == last || v < 0 || v > 255) return false;
  value = v;
  return true;
}

// `real` is used for type R alone and `value` for the rest, matching how ReadValue delivers its
// two results. %g shows a float with up to six significant digits.
std::string decimalText(int32_t type, int32_t value, float real) {
  if (type == vekl::kTypeR) {
    char shown[48];
    std::snprintf(shown, sizeof shown, "%g", double(real));
    return shown;
  }
  return std::to_string(value);
}

}  // namespace

// ---- values

bool CTaskConv::ResolveKeywordValue(const std::string& value, int32_t& result) {
  int16_t resolved = 0;
  if (!context_ || !context_->ResolveAddressKeyword(value, resolved)) return false;
  // The 16-bit result is widened with its sign, so a keyword can yield a negative number. That is
  // why ReadValue tests the lower limit as well as the upper one.
  result = resolved;
  return true;
}

bool CTaskConv::ConstantValue(const char* type, int32_t kind, const std::string& name, const std::string& value,
                              int32_t& result, float& real) {
  // The lookup sees what has been declared up to now, so a constant has to be read before a value
  // that names it. An unknown name gives 10004, a name that is not a constant 10003. In both cases
  // the results keep what the caller put there.
  const vekl::CSymbol* symbol = taskTables_.Lookup(value, 0, kind);
  if (!symbol) {
    ReportErrorNumber(10004, 0, {{"@type", type}, {"@Name", name}, {"@ValSym", value}});
    return false;
  }
  if (!symbol->IsConstant(nullptr)) {
    ReportErrorNumber(10003, 0, {{"@Name", name}, {"@ValSym", value}});
    return false;
  }
  switch (kind) {
    case vekl::kTypeL: result = symbol->BoolValue(nullptr) ? 1 : 0; break;
    case vekl::kTypeX: result = symbol->ByteValue(nullptr); break;
    case vekl::kTypeI: result = symbol->ShortValue(nullptr); break;
    default: real = symbol->FloatValue(nullptr); break;
  }
  return true;
}

void CTaskConv::ReadValue(const std::string& type, const std::string& name, std::string value, int32_t& result,
                          float& real, bool constant) {
  // Both results start at zero and stay so after any refusal. Nothing is returned to signal an
  // error, so callers carry on with 0 once the report is out.
  result = 0;
  real = 0;
  const std::string undefined = VEKintpGetUndefinedAttr();
  // A definition without an initial value is legal and means 0; nothing is reported.
  if (value == undefined || value.empty()) return;
  const auto notNumber = [&] { ReportErrorNumber(10006, 0, {{"@Name", name}, {"@Val", value}}); };
  const auto outside = [&] { ReportErrorNumber(10007, 0, {{"@Name", name}, {"@Val", value}}); };
  if (same(type, "L")) {
    // The text must be exactly "0" or "1". Blanks have not been collapsed at this point, and
    // anything else is looked up as the name of an L constant.
    if (value == "0" || value == "1")
      result = value == "1";
    else
      ConstantValue("L", vekl::kTypeL, name, value, result, real);
    return;
  }
  value = collapsed(value);
  unsigned long long n = 0;
  size_t end = 0;
  if (same(type, "X") || same(type, "DP") || same(type, "T")) {
    // Hexadecimal has to be tried first, because "0x1F" also starts with a digit and would read as
    // decimal 0 with text left over. The comma expression makes the decimal branch count as taken
    // once the first character is a digit.
    if (hexNumber(value, n, end) || (isDigit(value[0]) && (decimalNumber(value, 0, n, end), true))) {
      const bool hex = value.size() > 1 && (value[1] == 'x' || value[1] == 'X');
      // In a constant, "5: abc" gives 5 and warning 10520. This branch comes before the range test
      // and keeps the low eight bits, so "300:" gives 44. For a local the same text is refused
      // with 10006.
      if (constant && !hex && end < value.size() && (value[end] == ' ' || value[end] == ':')) {
        ReportWarningNumber(10520, 0, {{"@Name", name}});
        result = int32_t(n & 0xFF);
      } else if (end != value.size()) {
        notNumber();
      } else if (n > 255) {
        outside();
      } else {
        result = int32_t(n);
      }
      return;
    }
    int32_t resolved = 0;
    if (ResolveKeywordValue(value, resolved)) {
      if (resolved < 0 || resolved > 255) return outside();
      result = resolved;
      return;
    }
    ConstantValue("X", vekl::kTypeX, name, value, result, real);
    return;
  }
  if (same(type, "I")) {
    if (hexNumber(value, n, end)) {
      if (end != value.size()) return notNumber();
      // Hexadecimal is taken as a 16-bit pattern, so the whole range to 0xFFFF is allowed and the
      // upper half becomes negative: 0x8000 gives -32768 and 0xFFFF gives -1.
      if (n > 0xFFFF) return outside();
      result = int16_t(uint16_t(n));
      return;
    }
    const bool negative = value[0] == '-';
    // A lone "-" or a "-" before a letter is not a number and falls through to the keyword and
    // constant lookups.
    if (isDigit(value[0]) || (negative && value.size() > 1 && isDigit(value[1]))) {
      decimalNumber(value, negative ? 1 : 0, n, end);
      if (end != value.size()) return notNumber();
      // The sign has been set aside, so the test is on the magnitude: decimal literals run from
      // -32767 to 32767, and -32768 has to be written as 0x8000.
      if (n > 32767) return outside();
      result = negative ? -int32_t(n) : int32_t(n);
      return;
    }
    int32_t resolved = 0;
    if (ResolveKeywordValue(value, resolved)) {
      if (resolved < -32768 || resolved > 32767) return outside();
      result = resolved;
      return;
    }
    ConstantValue("I", vekl::kTypeI, name, value, result, real);
    return;
  }
  if (same(type, "R")) {
    if (isDigit(value[0]) || value[0] == '-' || value[0] == '.') {
      const bool negative = value[0] == '-';
      const char* first = value.data() + (negative ? 1 : 0);
      double v = 0;
      // The fixed format knows no exponent. "1.5e3" stops at the "e", the end check then fails and
      // 10006 is reported.
      const auto r = std::from_chars(first, value.data() + value.size(), v, std::chars_format::fixed);
      if (r.ptr == first || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
          r.ptr != value.data() + value.size())
        return notNumber();
      // The number is parsed as a double, so one that fits a double but not a float, such as a 1
      // followed by 39 zeros, is caught here and not turned into infinity by the cast.
      if (r.ec == std::errc::result_out_of_range || std::fabs(v) > double(FLT_MAX)) return outside();
      real = float(negative ? -v : v);
      return;
    }
    ConstantValue("R", vekl::kTypeR, name, value, result, real);
  }
}

// ---- local variables and constants

void CTaskConv::ReadLocals(VEKINTPHANDLE section) {
  if (localsRead_) {
    ReportErrorNumber(10542, 0);
    return;
  }
  // Set before anything is checked, so a Locals section that is refused halfway still counts as
  // the one allowed.
  localsRead_ = true;
  SectionDefinitions defs(section);
  vekl::CVarDef def;
  // The symbols first, so that a value may name a local declared after it.
  while (defs.Next(def)) {
    // This pass writes no table bytes, so leaving here keeps the local table as it was. Symbols
    // added for earlier definitions remain.
    if (def.cell < 0 || def.cell >= kLocalCells) {
      ReportErrorNumber(10008, 0);
      return;
    }
    const ArrayForm form = arrayForm(def.name);
    const int32_t type = typeOf(def.type);
    if (type == 0) {
      if (def.type == "$")
        ReportErrorNumber(10013, 0);
      else
        ReportErrorNumber(10014, 0, {{"@type", def.type}, {"@Name", def.name}});
      continue;
    }
    // An array element gets no symbol, but the second pass still stores its initial value in its
    // own cell.
    if (!form.declares) continue;
    vekl::CSymbol* symbol = vekl::NewLocalVariable(form.symbolName, type, form.array, def.cell);
    // A table that takes the symbol keeps it; a refused symbol still belongs to this method and
    // has to be deleted.
    if (symbol && !taskTables_.AddSymbol(symbol)) {
      ReportErrorNumber(10501, 0, {{"@name", form.symbolName}});
      delete symbol;
    }
  }

  // The first pass left the section's cursor at the end. Without this reset the second pass would
  // find no definitions and store no values.
  VEKintpResetIntpHandlePos(section, 0, 0);
  SectionDefinitions values(section);
  // The length is held in bytes and counted here in cells. Starting from the present length means
  // that a section without definitions leaves it unchanged.
  int32_t running = int32_t(image_.localTableLength / 2);
  image_.localTypes.fill(0);
  size_t typeCount = 0;
  // Listing lines are written only while the image is free of errors, so the listing stops at the
  // first failure. The test is repeated at each line for that reason.
  if (!image_.error) context_->WriteListLine("{ Locals");
  while (values.Next(def)) {
    const int cells = cellsOf(def.type);
    if (cells == 0 || same(def.type, "T")) {
      ReportErrorNumber(10005, 0, {{"@type", def.type}, {"@Name", def.name}});
      continue;
    }
    // A value that would pass the table's last cell is not stored: the section is refused.
    if (def.cell + cells > kLocalCells) {
      ReportErrorNumber(10008, 0);
      return;
    }
    int32_t value = 0;
    float real = 0;
    ReadValue(def.type, def.name, def.initialValue, value, real, false);
    // Two bytes per cell: cell 3 starts at byte 6. The check above ensures that the bytes written
    // below stay within the 60 cells.
    uint8_t* at = image_.localTable.data() + def.cell * 2;
    char typeChar = '1';
    if (same(def.type, "L")) {
      // The value is the low bit of the first byte: true gives C5 00, false C4 00.
      at[0] = uint8_t(0xC4 | (value & 1));
      at[1] = 0;
      typeChar = '0';
    } else if (cells == 1) {
      // The value follows its leading byte: 10 is stored as A4 0A.
      at[0] = 0xA4;
      at[1] = uint8_t(value);
    } else if (cells == 2) {
      // Two cells, low byte first: 300 (0x012C) is stored as 8C 2C 01 00, and -2 as 8C FE FF 00.
      at[0] = 0x8C;
      at[1] = uint8_t(value & 0xFF);
      at[2] = uint8_t((value >> 8) & 0xFF);
      at[3] = 0;
      typeChar = '2';
    } else {
      // The leading byte, the four bytes of the float as they lie in memory and a closing zero
      // make six bytes, which is the three cells cellsOf counts for R.
      at[0] = 0x94;
      std::memcpy(at + 1, &real, 4);
      at[5] = 0;
      typeChar = '3';
    }
    // The last element is left at the zero set by the fill, so the type characters always end in a
    // zero. Characters beyond that are dropped.
    if (typeCount + 1 < image_.localTypes.size()) image_.localTypes[typeCount++] = typeChar;
    // The table length follows the definition read last: an R at cell 5 gives 8 cells, or 16
    // bytes.
    running = def.cell + cells;
    if (!image_.error) {
      char line[400];
      // Type, name and value are cut to the buffer. The comment is appended to the string
      // afterwards and is not limited by it.
      std::snprintf(line, sizeof line, "%2d: %s %s = %s", def.cell, def.type.c_str(), def.name.c_str(),
                    decimalText(typeOf(def.type) ? typeOf(def.type) : vekl::kTypeX, value, real).c_str());
      std::string shown = line;
      if (!def.comment.empty()) shown += " ; " + def.comment;
      context_->WriteListLine(shown);
    }
  }
  // Each stored definition ends within the 60 cells, so this can fail only through a length that
  // was there before and that no definition has replaced.
  if (running > kLocalCells) {
    ReportErrorNumber(10008, 0);
  } else {
    image_.localTableLength = uint32_t(running * 2);
  }
  if (!image_.error) context_->WriteListLine("} ; Locals");
}

void CTaskConv::ReadConstants(VEKINTPHANDLE section) {
  if (!image_.error) context_->WriteListLine("{ Const");
  SectionDefinitions defs(section);
  vekl::CVarDef def;
  while (defs.Next(def)) {
    int32_t kind = 0;
    if (same(def.type, "L"))
      kind = vekl::kTypeL;
    else if (same(def.type, "X") || same(def.type, "DP") || same(def.type, "T"))
      kind = vekl::kTypeX;
    else if (same(def.type, "I"))
      kind = vekl::kTypeI;
    else if (same(def.type, "R"))
      kind = vekl::kTypeR;
    else if (def.type == "$")
      kind = vekl::kTypeS;
    // Unlike ReadLocals, this accepts T (as X) and "$" (as a string); only a type outside all of
    // these is refused.
    if (kind == 0) {
      ReportErrorNumber(10005, 0, {{"@type", def.type}, {"@Name", def.name}});
      continue;
    }
    int32_t value = 0;
    float real = 0;
    // A string constant keeps its text as declared. For the other kinds a refused value comes back
    // as 0 and the constant is declared all the same, so later uses of the name find a symbol.
    if (kind != vekl::kTypeS) ReadValue(def.type, def.name, def.initialValue, value, real, true);
    vekl::CSymbol* symbol = nullptr;
    switch (kind) {
      case vekl::kTypeL: symbol = new vekl::CConstant<bool, vekl::kTypeL>(def.name, value != 0); break;
      case vekl::kTypeX: symbol = new vekl::CConstant<uint8_t, vekl::kTypeX>(def.name, uint8_t(value)); break;
      case vekl::kTypeI: symbol = new vekl::CConstant<short, vekl::kTypeI>(def.name, short(value)); break;
      case vekl::kTypeR: symbol = new vekl::CConstant<vekl::VEKfloat, vekl::kTypeR>(def.name, real); break;
      default: symbol = new vekl::CConstant<vekl::COemStr, vekl::kTypeS>(def.name, def.initialValue); break;
    }
    if (!taskTables_.AddSymbol(symbol)) {
      // A name that is already taken is tolerated if it is a constant of the same kind whose every
      // reading (bool, byte, short, float, string) equals the new one. Anything else is reported
      // as 10501.
      const vekl::CSymbol* existing = vekl::FindInChain(taskTables_.declarations.Find(def.name), 0, kind);
      const bool sameValue = existing && existing->IsConstant(nullptr) &&
                             symbol->BoolValue(nullptr) == existing->BoolValue(nullptr) &&
                             symbol->ByteValue(nullptr) == existing->ByteValue(nullptr) &&
                             symbol->ShortValue(nullptr) == existing->ShortValue(nullptr) &&
                             symbol->FloatValue(nullptr) == existing->FloatValue(nullptr) &&
                             symbol->StringValue(nullptr) == existing->StringValue(nullptr);
      if (!sameValue) ReportErrorNumber(10501, 0, {{"@name", def.name}});
      // The new symbol is needed for the comparison above and can be deleted only now. The
      // existing one stays in the table, and an equal repetition still appears in the listing.
      delete symbol;
      if (!sameValue) continue;
    }
    if (!image_.error) {
      const std::string shown = kind == vekl::kTypeS ? def.initialValue : decimalText(kind, value, real);
      std::string line = "  " + def.type + " " + def.name + " = " + shown;
      if (!def.comment.empty()) line += " ; " + def.comment;
      context_->WriteListLine(line);
    }
  }
  if (!image_.error) context_->WriteListLine("} ; Const");
}

// ---- data-package and text references

std::string CTaskConv::LocateReferencedFile(const std::string& name, const char* extension) const {
  std::string path = name;
  const char* present = VEKlibGetExtension(path.c_str());
  // "Foo" becomes "Foo.DPE" when ".DPE" is passed, while a name with an extension keeps its own.
  // The register path is resolved before the drive translation, which works on the complete path.
  if (!present || !*present) path += extension;
  context_->ResolveRegisterPath(path);
  int32_t error = 0;
  const char* translated = VEKTransContextVirtDrive(context_->VirtualContext, path.c_str(), 0, &error);
  // If the translation yields nothing, the untranslated path is used, and a file that is not there
  // is then reported by the caller's open.
  return translated ? std::string(translated) : path;
}

// The reference readers switch the file shown with messages to the referenced one. They must come
// back through here when done with it, or later errors in the task would be shown under the wrong
// file.
void CTaskConv::RestoreErrorContext() { context_->SetFile(fileName_, profile_); }

// The kind is not used: the package's own head and its number decide how its variables are
// declared. A paged package that passes the checks gets a slot in the image and symbols tied to
// that slot; all others go through the Define functions with their package number.
void CTaskConv::ReadPackageRefs(VEKINTPHANDLE section, int) {
  const std::string undefined = VEKintpGetUndefinedAttr();
  std::string declared;
  while (nextDeclaration(section, undefined, declared)) {
    const std::string path = LocateReferencedFile(declared, ".DPE");
    // The set belongs to the converter and holds translated paths, so a package named in several
    // sections or under different spellings of one path is read once.
    if (!packageFiles_.insert(path).second) continue;
    SetDataPackageContext(context_->DisplayName(path));
    VEKINTPHANDLE file = nullptr;
    if (!context_->OpenDataFileCached(path, &file, 0, nullptr)) {
      ReportErrorNumber(10091, 0, {{"@name", path}});
      RestoreErrorContext();
      continue;
    }
    // These defaults hold when the head is wrong or lacks a usable number. 255 with one page leads
    // to the last branch below, for numbers from 192 up.
    long number = 255, pages = 1;
    std::string packageName;
    const char* sectionName = nullptr;
    VEKINTPHANDLE head = VEKintpGetNextVEKLSection(file, &sectionName, nullptr);
    const std::string headName = text(sectionName, undefined);
    if (!head || !(same(headName, "VPac") || same(headName, "QPac"))) {
      ReportErrorNumber(10083, 0);
    } else {
      // The file may come from the cache with this section already read, so its parameters have to
      // be read from the start.
      VEKintpResetIntpHandlePos(head, 0, 0);
      for (;;) {
        const char *n = nullptr, *v = nullptr;
        if (!VEKintpGetNextVEKLHeadParam(head, &n, &v, nullptr) || !n || undefined == n) break;
        const std::string param = n;
        const std::string value = text(v, undefined);
        long parsed = 0;
        if (same(param, "Ln") || same(param, "VLn") || same(param, "QLn")) {
          if (headByte(value, parsed)) number = parsed;
        } else if (same(param, "Pages")) {
          if (headByte(value, parsed)) pages = parsed;
        } else if (same(param, "Name")) {
          packageName = value;
        }
      }
    }
    int registered = 0;
    // A number registered for this path takes precedence over the one in the package head.
    if (context_->GetRegisteredLn(path, registered)) number = registered;
    VEKINTPHANDLE variables = VEKintpGetNextVEKLSection(file, &sectionName, nullptr);
    if (!variables || !same(text(sectionName, undefined), "Variables")) {
      ReportErrorNumber(10090, 0, {{"@name", path}});
      RestoreErrorContext();
      continue;
    }
    // A package read before in this run comes from the cache with its cursors where they stood.
    VEKintpResetIntpHandlePos(variables, 0, 0);
    int32_t size = 0;
    {
      SectionDefinitions defs(variables);
      vekl::CVarDef def;
      while (defs.Next(def)) size = def.cell + cellsOf(def.type == "$" ? std::string() : def.type);
    }
    VEKintpResetIntpHandlePos(variables, 0, 0);

    bool attached = false;
    // The slot is the index in the image's table, taken before the count goes up. The symbols
    // carry this slot, and the actual package number is found through image_.apac.
    const uint8_t slot = uint8_t(image_.apacCount);
    if (pages > 1 && number < 192) {
      // The first condition that applies gives the single report: a package of 70 cells with
      // number 80 gets 10536, not 10537. After a refusal `attached` stays false and the variables
      // are declared by number further down.
      int32_t refusal = 0;
      if (size > kLocalCells)
        refusal = 10536;
      else if (number >= 64)
        refusal = 10537;
      else if (image_.apacCount >= int32_t(image_.apac.size()))
        refusal = 10538;
      else if (packageName.empty())
        refusal = 10064;
      else if (image_.library)
        refusal = 10087;
      if (refusal) {
        ReportErrorNumber(refusal, 0);
      } else {
        auto* symbol = new vekl::CConstant<uint8_t, vekl::kTypePackageNumber>(packageName, slot);
        if (!packageTables_.AddSymbol(symbol)) {
          // A duplicate name is reported, but the slot is still filled and the package's variables
          // are declared with it.
          ReportErrorNumber(10502, 0, {{"@name", packageName}});
          delete symbol;
        }
        image_.apac[slot] = uint8_t(number);
        ++image_.apacCount;
        attached = true;
      }
    } else if (!packageName.empty()) {
      vekl::CSymbol* known =
          vekl::FindInChain(packageTables_.declarations.Find(packageName), 0, vekl::kTypeWeakPackageName);
      // A name known already is marked through its flag and not added again. A new name that the
      // table refuses is dropped without a report.
      if (auto* weak = dynamic_cast<vekl::CAPacNameWeak*>(known)) {
        weak->flag = 1;
      } else {
        auto* symbol = new vekl::CAPacNameWeak(packageName);
        if (!packageTables_.AddSymbol(symbol)) delete symbol;
      }
    }

    SectionDefinitions defs(variables);
    if (attached) {
      using Factory = vekl::CSymbol* (*)(const std::string&, uint8_t, uint8_t);
      // The row is the type code minus one and the column is 1 for an array. This needs the four
      // codes typeOf returns to be 1 to 4, with the rows in that order; the zero case is skipped
      // before the lookup.
      static constexpr Factory kFactories[4][2] = {{vekl::NewAPacVarSymbol2, vekl::NewAPacVarSymbol},
                                                   {vekl::NewAPacVarSymbol4, vekl::NewAPacVarSymbol3},
                                                   {vekl::NewAPacVarSymbol6, vekl::NewAPacVarSymbol5},
                                                   {vekl::NewAPacVarSymbol8, vekl::NewAPacVarSymbol7}};
      vekl::CVarDef def;
      while (defs.Next(def)) {
        // This keeps the cell within 0 to 59, so the narrowing to one byte below loses nothing. An
        // outlier ends the reading of this package, and the variables declared so far remain.
        if (def.cell < 0 || def.cell >= kLocalCells) {
          ReportErrorNumber(10084, 0, {{"@name", path}});
          break;
        }
        const int32_t type = typeOf(def.type);
        if (type == 0) {
          if (def.type == "$")
            ReportErrorNumber(10013, 0);
          else
            ReportErrorNumber(10014, 0, {{"@type", def.type}, {"@Name", def.name}});
          continue;
        }
        const ArrayForm form = arrayForm(def.name);
        if (!form.declares) continue;
        vekl::CSymbol* symbol = kFactories[type - 1][form.array ? 1 : 0](form.symbolName, slot, uint8_t(def.cell));
        if (!taskTables_.AddSymbol(symbol)) {
          ReportErrorNumber(10501, 0, {{"@name", form.symbolName}});
          delete symbol;
        }
      }
    } else if (number < 192) {
      // Above 60 cells the large layout with a limit of 15600 is used, otherwise the one limited
      // to 60. A size of exactly 60 still takes the small one. The split at 192 chooses between
      // the two pairs of functions.
      const bool ok = size > kLocalCells ? vekl::DefineVPacVariables2(*this, defs, uint8_t(number), 15600)
                                         : vekl::DefineVAPacVariables(*this, defs, uint8_t(number), kLocalCells);
      if (!ok) ReportErrorNumber(10089, 0, {{"@name", path}});
    } else {
      const bool ok = size > kLocalCells ? vekl::DefineVPacVariables(*this, defs, uint8_t(number), 15600)
                                         : vekl::DefineQPacVariables(*this, defs, uint8_t(number), kLocalCells);
      if (!ok) ReportErrorNumber(10093, 0, {{"@name", path}});
    }
    RestoreErrorContext();
  }
}

void CTaskConv::ReadTextRefs(VEKINTPHANDLE section) {
  const std::string undefined = VEKintpGetUndefinedAttr();
  // This set lasts for one section, unlike packageFiles_: a text repeated within the section is
  // skipped, but another Text section reads it again.
  std::set<std::string> named;
  std::string declared;
  while (nextDeclaration(section, undefined, declared)) {
    const std::string path = LocateReferencedFile(declared, ".TXE");
    if (!named.insert(path).second) continue;
    SetDataPackageContext(context_->DisplayName(path));
    VEKINTPHANDLE file = nullptr;
    if (!context_->OpenDataFileCached(path, &file, 0, nullptr)) {
      ReportErrorNumber(10099, 0, {{"@name", path}});
      RestoreErrorContext();
      continue;
    }
    const char* sectionName = nullptr;
    VEKINTPHANDLE first = VEKintpGetNextVEKLSection(file, &sectionName, nullptr);
    // A wrong first section is reported, yet reading goes on, so one file can produce both 10096
    // and a report about its second section.
    if (!first || !same(text(sectionName, undefined), "Text")) ReportErrorNumber(10096, 0, {{"@name", path}});
    VEKINTPHANDLE next = VEKintpGetNextVEKLSection(file, &sectionName, nullptr);
    const std::string nextName = text(sectionName, undefined);
    if (next && (same(nextName, "Variables") || same(nextName, "Strings"))) {
      // A file from the cache may have been read to the end before, so the cursor is put back
      // first.
      VEKintpResetIntpHandlePos(next, 0, 0);
      SectionDefinitions defs(next);
      if (!vekl::DefineTextVariables(*this, defs, 0, vekl::kTextCount)) ReportErrorNumber(10097, 0, {{"@name", path}});
    } else {
      ReportErrorNumber(10098, 0, {{"@name", path}});
    }
    RestoreErrorContext();
  }
}

// ---- the procedure library

namespace {

// An empty file counts as a success with empty content. On a short read the result is false, and
// `out` holds just the bytes that arrived.
bool readWholeFile(const std::string& path, std::string& out) {
  VEKFILE file = nullptr;
  uint32_t error = 0;
  if (!VEKfileOpenReadOnly(path.c_str(), &file, files::kFileQuiet | files::kFileNoMissingMessage, &error, nullptr) ||
      !file)
    return false;
  const uint32_t length = VEKfileGetFileLength(file);
  out.assign(length, '\0');
  const uint32_t read = length ? VEKfileReadBuffer(file, out.data(), length, 0, &error) : 0;
  VEKfileClose(&file);
  out.resize(read);
  return read == length;
}

}  // namespace

void CTaskConv::ImportProcLibrary(VEKINTPHANDLE section) {
  // The library supplies the whole local table, so one that already has a length is reported.
  // Reading goes on after that report, whereas a source that is itself a library is turned away
  // below.
  if (image_.localTableLength != 0) ReportErrorNumber(10072, 0);
  if (image_.library) {
    ReportErrorNumber(10073, 0);
    return;
  }
  const std::string undefined = VEKintpGetUndefinedAttr();
  std::string declared;
  while (nextDeclaration(section, undefined, declared)) {
    // Any folder in the declared name is dropped and the extension replaced: "Sub\Foo.x" is looked
    // for as "Mod:\Foo.lib".
    std::string path = VEKlibGetFilePart(declared.c_str());
    path = VEKlibSetExtension(path.c_str(), "lib");
    path = VEKlibAttachDefaultDir(path.c_str(), "Mod:\\");
    int32_t error = 0;
    const char* translated = VEKTransContextVirtDrive(context_->VirtualContext, path.c_str(), 0, &error);
    if (translated) path = translated;
    if (!libraries_.insert(path).second) continue;
    SetDataPackageContext(context_->DisplayName(path));
    // The set holds distinct paths across all Proc sections. Naming the same library again is
    // harmless, but a second one gives 10527 and is not read.
    if (libraries_.size() > 1) {
      ReportErrorNumber(10527, 0);
      continue;
    }
    std::string content;
    if (!readWholeFile(path, content)) continue;
    ProcLibraryFile file;
    if (!ReadProcLibrary(content, file)) {
      // Nothing of a library that does not read is declared.
      RestoreErrorContext();
      ReportErrorNumber(10071, 0, {{"@fname", path}});
      return;
    }
    image_.localTableLength = uint32_t(file.cells * 2);
    // A size of zero or more that is already set is kept. Otherwise the library's figure is stored
    // as its complement, so 20 becomes -21 and the field stays negative.
    if (image_.zeroAreaSize < 0) image_.zeroAreaSize = ~file.zeroArea;
    file.FillLocalTable(image_.localTable);
    for (const ProcLibraryFile::Export& e : file.exports) {
      // The cast gives both branches of the conditional a common type. Only a function carries a
      // result type; both kinds keep their signature and address.
      vekl::CSymbol* symbol =
          e.function ? static_cast<vekl::CSymbol*>(new vekl::CUserFuncSymbol(e.name, e.result, e.signature, e.address))
                     : new vekl::CUserStatSymbol(e.name, e.signature, e.address);
      if (!taskTables_.AddSymbol(symbol)) {
        ReportErrorNumber(10501, 0, {{"@name", e.name}});
        delete symbol;
      }
    }
    image_.libraryChecksum = file.checksum;
    image_.libraryChecksumOffset = file.checksumOffset;
  }
  RestoreErrorContext();
}

// ---- what the compiler asks of the name service

bool CTaskConv::ResolveAddressKeyword(const std::string& name, const std::vector<int32_t>& indexPositions,
                                      vekl::CVariableResolution& out) {
  if (!context_) return false;
  CompoundVariableAddress found;
  if (!context_->ResolveCompoundVariable(name, indexPositions, found)) return false;
  out.type = found.type;
  out.kind = found.size;
  // The name service's names differ from the compiler's: its size becomes the kind and its segment
  // the load number. The casts keep the low 8 bits, or 16 for the cell.
  out.loadNumber = uint8_t(found.segment);
  out.pla = uint8_t(found.pla);
  out.ela = uint8_t(found.ela);
  out.cell = uint16_t(found.cell);
  out.strides.clear();
  // The compiler gets exactly one stride for each index position. Where the name service gives
  // fewer steps the missing ones are 0: two positions with one cell step give the second a cell
  // stride of 0.
  for (size_t i = 0; i < indexPositions.size(); ++i) {
    vekl::CVariableResolution::Stride s;
    s.loadNumber = i < found.segmentSteps.size() ? found.segmentSteps[i] : 0;
    s.cell = i < found.cellSteps.size() ? found.cellSteps[i] : 0;
    s.pla = i < found.plaSteps.size() ? found.plaSteps[i] : 0;
    s.ela = i < found.elaSteps.size() ? found.elaSteps[i] : 0;
    out.strides.push_back(s);
  }
  return true;
}

}  // namespace vek::load

// The import of controller-language files: the library's readers walked into grid rows of read
// commands, every cell through the process's column numbers.
#include "vektest/import.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/message_box.h"
#include "vektest/document.h"
#include "vektest/grid.h"
#include "vektest/module1.h"

namespace vek::vektest::Import {

namespace {

using namespace vek::toolcommon;

constexpr const char* kCaller = "VEKtest";
constexpr uint32_t kQuiet = 0x80000000u;
constexpr uint32_t kTaskLocals = 0x80008000u;
constexpr uint32_t kTableParts = 0x3C00u;  // the head, the ruler and the values

std::function<void(bool)>& busyPointer() {
  static std::function<void(bool)> pointer;
  return pointer;
}

/// A reader's handle, deleted however the procedure ends.
struct Handle {
  VEKINTPHANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Delete(); }
  void Delete() {
    if (h) VEKintpDeleteIntpHandle(&h);
    h = nullptr;
  }
};

/// The busy pointer and suspended repainting for the length of an import.
class Busy {
 public:
  explicit Busy(Grid& grid) : grid_(grid) {
    if (busyPointer()) busyPointer()(true);
    grid_.SetReDraw(false);
  }
  ~Busy() {
    grid_.SetReDraw(true);
    if (busyPointer()) busyPointer()(false);
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  Grid& grid_;
};

/// The text of a reader, empty where it gave the undefined marker.
std::u16string defined(const std::u16string& text) {
  static const std::u16string undefined = VEKintpDLL::GetUndefinedAttr();
  return text == undefined ? std::u16string() : text;
}

/// Appends the rows of an import to the grid.
class Rows {
 public:
  Rows(Grid& grid, const std::u16string& path)
      : grid_(grid), file_(VEKlibDLL::RemoveExtension(VEKlibDLL::GetFilePart(path))) {}

  /// No rows and no current row.
  void Empty() {
    grid_.SetMaxRows(0);
    grid_.SetRow(0);
    row_ = 0;
  }
  /// An empty row after the last one, made the current row. The rows are counted here: a grid
  /// may refuse a current row beyond its rows, so the row count grows first.
  int32_t Append() {
    ++row_;
    grid_.SetMaxRows(row_);
    grid_.SetRow(row_);
    return row_;
  }
  /// A row reading one variable of the current controller.
  void Line(const std::u16string& command, const std::u16string& variable, const std::u16string& value,
            const std::u16string& description) {
    const int32_t row = Append();
    grid_.SetText(ColCommand, row, command);
    grid_.SetText(ColModule, row, std::u16string());
    grid_.SetText(ColFile, row, file_);
    grid_.SetText(ColVariable, row, variable);
    grid_.SetText(ColValue, row, value);
    grid_.SetText(ColDescription, row, description);
  }

 private:
  Grid& grid_;
  std::u16string file_;
  int32_t row_ = 0;
};

struct Declaration {
  std::u16string name, value, comment, type;
};

/// The declarations of the section, in file order (at most `limit` when it is not below 0).
std::vector<Declaration> declarations(VEKINTPHANDLE section, int32_t limit = -1) {
  std::vector<Declaration> out;
  VEKINTPPOS position = nullptr;
  Declaration d;
  while ((limit < 0 || int32_t(out.size()) < limit) &&
         VEKintpDLL::GetNextVEKLVarDef(section, d.name, d.value, d.comment, d.type, position))
    out.push_back({defined(d.name), defined(d.value), defined(d.comment), defined(d.type)});
  return out;
}

VEKINTPHANDLE section(VEKINTPHANDLE file, const char* name) {
  VEKINTPPOS position = nullptr;
  return VEKintpGetVEKLSectionByName(file, name, &position, kQuiet);
}

/// A record number: a whole number, optionally signed; False for anything else.
bool recordNumber(const std::u16string& text, int64_t& number) {
  const std::u16string t = TrimBlanks(text);
  size_t i = t.empty() || (t[0] != u'-' && t[0] != u'+') ? 0 : 1;
  if (i >= t.size() || t.size() - i > 12) return false;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    value = value * 10 + (t[i] - u'0');
  }
  number = t[0] == u'-' ? -value : value;
  return true;
}

/// The keyword of the first block of a controller-language file ("Foo" of "{ Foo"), for a file
/// that the data reader refused; empty when the file does not begin with a block.
std::u16string firstBlockKeyword(const std::u16string& path) {
  std::ifstream in(files::toHostPath(toAnsi(VEKlibDLL::TransVirtDrive(path, 0))), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(" \t\r");
    if (at == std::string::npos || line[at] == ';') continue;
    if (line[at] != '{') return {};
    const size_t start = line.find_first_not_of(" \t", at + 1);
    if (start == std::string::npos) return {};
    const size_t end = line.find_first_of(" \t\r;", start);
    return fromAnsi(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return {};
}

bool isDataKind(const std::u16string& upper) {
  return upper == u"VPAC" || upper == u"QPAC" || upper == u"TEXT" || upper == u"BPAC";
}

void cantHandle(const std::u16string& kind) {
  showMessageBox(toAnsi(u"Can't handle " + kind + u" files"), kCaller, kMbOk);
}

}  // namespace

void SetBusyPointer(std::function<void(bool busy)> pointer) { busyPointer() = std::move(pointer); }

void ImportDataPackage(Grid& grid, const std::u16string& path, int32_t maxLinesToImport) {
  Busy busy(grid);
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadVEKLDataFile(toAnsi(path).c_str(), &file.h, kQuiet, &status, kCaller)) {
    // The reader takes only the four kinds; a file of another kind is told so, as one whose
    // first section is of another kind.
    const std::u16string keyword = firstBlockKeyword(path);
    if (!keyword.empty() && !isDataKind(UpperCase(keyword))) cantHandle(keyword);
    return;
  }
  std::u16string name;
  VEKINTPPOS position = nullptr;
  VEKINTPHANDLE first = VEKintpDLL::GetNextVEKLSection(file.h, name, position);
  if (!first) return;
  const std::u16string kind = UpperCase(name);
  if (kind == u"VPAC" || kind == u"QPAC") {
    std::u16string pages;
    VEKINTPPOS at = nullptr;
    if (VEKintpDLL::GetVEKLHeadParamByName(first, u"Pages", pages, at, kQuiet))
      ImportPagedVariables(grid, path, int32_t(NumericValue(pages)));
  } else if (kind == u"TEXT") {
    ImportTexts(grid, path);
  } else if (kind == u"BPAC") {
    ImportValueTable(grid, path, maxLinesToImport);
  } else {
    cantHandle(name);
  }
}

void ImportPagedVariables(Grid& grid, const std::u16string& path, int32_t pages) {
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadVEKLVarDefFile(toAnsi(path).c_str(), &file.h, kQuiet, &status, kCaller)) return;
  VEKINTPHANDLE variables = section(file.h, "Variables");
  if (!variables) return;
  const int32_t count = int32_t(declarations(variables).size());
  // The first reading has been walked through: the declarations are kept from a second one.
  file.Delete();
  if (!VEKintpOpenReadVEKLVarDefFile(toAnsi(path).c_str(), &file.h, kQuiet, &status, kCaller)) return;
  variables = section(file.h, "Variables");
  if (!variables) return;
  const std::vector<Declaration> table = declarations(variables, count);
  Rows rows(grid, path);
  rows.Empty();
  for (int32_t p = 0; p < pages; ++p) {
    const std::u16string prefix = pages > 1 && p != 0 ? u"Pages(" + Utf16(std::to_string(p)) + u")." : std::u16string();
    for (const Declaration& d : table) rows.Line(u"RV", prefix + d.name, d.value, d.comment);
    if (p < pages - 1) rows.Append();
  }
}

void ImportValueTable(Grid& grid, const std::u16string& path, int32_t maxLinesToImport) {
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadBPacFile(toAnsi(path).c_str(), &file.h, kTableParts, &status, kCaller)) return;

  // The defaults of the four numeric types, "0" where the head leaves one out.
  std::u16string defaults[4];
  if (VEKINTPHANDLE head = section(file.h, "BPac")) {
    const char16_t* names[] = {u"Def_L", u"Def_X", u"Def_I", u"Def_R"};
    for (int i = 0; i < 4; ++i) {
      VEKINTPPOS at = nullptr;
      if (!VEKintpDLL::GetVEKLHeadParamByName(head, names[i], defaults[i], at, kQuiet)) defaults[i] = u"0";
    }
  }

  // Without a ruler the columns have no names: nothing is imported.
  VEKINTPHANDLE ruler = section(file.h, "Ruler");
  if (!ruler) return;
  struct Column {
    std::u16string name, fallback;
  };
  std::vector<Column> columns;
  const int32_t count = VEKintpGetIntpObjectSize(ruler);
  columns.reserve(size_t(count > 0 ? count : 0));
  VEKINTPPOS at = nullptr;
  std::u16string name, type;
  for (int32_t k = 0; k < count && VEKintpDLL::GetNextBPacElement(ruler, name, type, at); ++k) {
    const std::u16string letter = UpperCase(defined(type));
    const int kind = letter == u"L" ? 0 : letter == u"X" ? 1 : letter == u"I" ? 2 : letter == u"R" ? 3 : -1;
    columns.push_back({defined(name), kind < 0 ? std::u16string() : defaults[kind]});
  }

  VEKINTPHANDLE values = section(file.h, "Values");
  if (!values) return;
  VEKINTPPOS position = nullptr;
  VEKintpGetNextIntpObject(values, &position);  // the types row
  VEKintpGetNextIntpObject(values, &position);  // the names row
  VEKINTPOBJECT record = VEKintpGetNextIntpObject(values, &position);
  const int32_t n = record ? VEKintpGetIntpObjectSize(record) : 0;

  Rows rows(grid, path);
  rows.Empty();
  int64_t expected = 0;
  int32_t made = 0;
  std::vector<std::u16string> cells(columns.size());
  for (; record && made < maxLinesToImport; record = VEKintpGetNextIntpObject(values, &position)) {
    std::u16string text;
    int64_t number = expected;
    // A record without a number, or with one that is no whole number, is the next expected one.
    if (VEKintpDLL::GetAttributeByNum(record, 0, text) && !recordNumber(defined(text), number)) number = expected;
    for (size_t k = 0; k < columns.size(); ++k) {
      const int32_t a = int32_t(k) + 1;
      cells[k].clear();
      if (a <= n - 3 && VEKintpDLL::GetAttributeByNum(record, a, text)) cells[k] = defined(text);
      if (cells[k] == u"*") cells[k] = columns[k].fallback;
    }
    std::u16string recordName, comment;
    if (VEKintpDLL::GetAttributeByNum(record, n - 2, text)) recordName = defined(text);
    if (VEKintpDLL::GetAttributeByNum(record, n - 1, text)) comment = defined(text);

    for (int64_t r = expected; r <= number; ++r) {
      const std::u16string records = u"Records(" + Utf16(std::to_string(r)) + u").";
      for (size_t k = 0; k < columns.size(); ++k) {
        if (made >= maxLinesToImport) return;
        ++made;
        if (r != number) {
          rows.Line(u"RV", records + columns[k].name, {}, {});
        } else {
          const std::u16string variable =
              recordName.empty() ? records + columns[k].name : recordName + u"." + columns[k].name;
          rows.Line(u"RV", variable, cells[k], k == 0 ? comment : std::u16string());
        }
      }
    }
    if (number >= expected) expected = number + 1;
  }
}

void ImportTaskLocals(Grid& grid, const std::u16string& path) {
  Busy busy(grid);
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadVEKLTaskFile(toAnsi(path).c_str(), &file.h, nullptr, kTaskLocals, &status, kCaller)) return;
  VEKINTPHANDLE locals = section(file.h, "Local");
  if (!locals) return;
  Rows rows(grid, path);
  rows.Empty();
  for (const Declaration& d : declarations(locals)) {
    const std::u16string letter = UpperCase(d.type);
    const std::u16string command = letter == u"L"   ? u"RLL"
                                   : letter == u"X" ? u"RXL"
                                   : letter == u"I" ? u"RIL"
                                   : letter == u"R" ? u"RRL"
                                                    : std::u16string();
    rows.Line(command, d.name, d.value, d.comment);
  }
}

void ImportTexts(Grid& grid, const std::u16string& path) {
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadVEKLVarDefFile(toAnsi(path).c_str(), &file.h, kQuiet, &status, kCaller)) return;
  VEKINTPHANDLE strings = section(file.h, "Strings");
  if (!strings) return;
  Rows rows(grid, path);
  rows.Empty();
  for (const Declaration& d : declarations(strings)) rows.Line(u"RV", d.name, d.value, d.comment);
}

bool ImportFile(ImportKind kind, frmDocument& document, const std::u16string& path) {
  Grid& grid = document.vaSpread1();
  switch (kind) {
    case ImportKind::DataPackage: ImportDataPackage(grid, path, MaxLinesToImport); break;
    case ImportKind::TaskSource: ImportTaskLocals(grid, path); break;
    case ImportKind::Text: ImportTexts(grid, path); break;
  }
  return true;
}

}  // namespace vek::vektest::Import

// The default values of the controller program's packages: the manager's cache by package name,
// the data packages by data class and the BPac tables of records and fields.
#include "haldamodel/def_val_mgr.h"

#include <cmath>
#include <optional>

#include "haldamodel/value.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/message_box.h"

namespace vek::halda {

namespace {

using toolcommon::fromAnsi;
using toolcommon::toAnsi;
namespace VEKintpDLL = toolcommon::VEKintpDLL;

constexpr uint32_t kQuiet = 0x80000000u;
constexpr const char* kInternalError = "Internal Error";

void internalError(const std::string& text) { showMessageBox(text, kInternalError, kMbOk); }

// The marker is converted once, at the first call, and then reused.
const std::string& undefinedAttr() {
  static const std::string marker = toAnsi(VEKintpDLL::GetUndefinedAttr());
  return marker;
}

/// Attribute `number` of an object when it has one that is defined.
bool definedAttribute(VEKINTPOBJECT object, uint16_t number, std::string& text) {
  std::u16string wide;
  if (!VEKintpDLL::GetAttributeByNum(object, number, wide)) return false;
  // An undefined attribute still puts the marker into text, while a missing one leaves text
  // untouched.
  text = toAnsi(wide);
  return text != undefinedAttr();
}

/// 0 to 3 for the numeric type letters "L", "X", "I" and "R" (of either case), else -1.
int numericType(const std::string& letter) {
  // The order of the letters matters: the result indexes typeDefaults_, which Load fills in the
  // same order. "x" gives 1, like "X".
  static const char kLetters[] = "LXIR";
  if (letter.size() != 1) return -1;
  for (int i = 0; i < 4; ++i)
    if (letter[0] == kLetters[i] || letter[0] == kLetters[i] + ('a' - 'A')) return i;
  return -1;
}

/// A number text taken to the nearest integer; none when it is no number or far out of range.
std::optional<int32_t> wholeNumber(const std::string& text) {
  const std::optional<double> v = readDouble(text, Separator::Point);
  // The limit keeps the later cast within 32 bits: 2000000000 would still fit but is refused, and
  // 3000000000 would not fit.
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e9) return std::nullopt;
  return int32_t(roundHalfEven(*v, 0));
}

/// The folder of a file path, without its last separator; empty when it has none.
std::string dirPart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// ---- BPac

BPac::~BPac() {
  // Only the file handle is deleted here; the sections looked up in it are not kept as members.
  if (file_) VEKintpDeleteIntpHandle(&file_);
}

// The name has to be set before Load, which joins folder, name and ".dpe" directly. The folder
// must therefore end with a separator.
void BPac::Init(const std::string& folder, const std::string& name) {
  Name = name;
  Load(folder);
}

// With no records left, GetDefaultValue gives an empty text without a message. The cells keep
// their old texts but are out of reach.
void BPac::dropTable() {
  fields_.clear();
  fieldCount_ = 0;
  recordCount_ = 0;
}

// The number found indexes both fields_ and the first dimension of table_; -1 means there is no
// such field.
int BPac::fieldNumber(const std::string& name) const {
  for (size_t f = 0; f < fields_.size(); ++f)
    if (KeysEqual(fields_[f].name, name)) return int(f);
  return -1;
}

void BPac::Load(const std::string& folder) {
  const std::string file = folder + Name + ".dpe";
  if (VEKintpOpenReadBPacFile(file.c_str(), &file_, kQuiet, nullptr, "") != VEK_TRUE) {
    if (file_) VEKintpDeleteIntpHandle(&file_);
    return;
  }
  VEKINTPHANDLE head = VEKintpGetVEKLSectionByName(file_, "BPac", nullptr, kQuiet);
  if (!head) return;
  static const char* const kDefaultNames[] = {"Def_L", "Def_X", "Def_I", "Def_R"};
  // Index i is the number numericType gives for the letter, so "I" finds Def_I at 2. A default
  // missing from the head becomes "0".
  for (size_t i = 0; i < 4; ++i) {
    std::u16string value;
    typeDefaults_[i] =
        VEKintpDLL::GetVEKLHeadParamByName(head, fromAnsi(kDefaultNames[i]), value, kQuiet) ? toAnsi(value) : "0";
  }

  VEKINTPHANDLE ruler = VEKintpGetVEKLSectionByName(file_, "Ruler", nullptr, kQuiet);
  if (!ruler) {
    internalError("Ruler not found in BPac " + file);
    return;
  }
  const int32_t columns = VEKintpGetIntpObjectSize(ruler);
  // The table holds 15 fields; a wider package cannot be held and is refused like a missing body.
  if (columns > kMaxFields) {
    internalError("Body not found in BPac " + file);
    return;
  }
  VEKINTPPOS position = nullptr;
  VEKintpResetIntpHandlePos(ruler, 0, 0);
  while (VEKINTPOBJECT column = VEKintpGetNextIntpObject(ruler, &position)) {
    Field field;
    definedAttribute(column, 0, field.name);
    definedAttribute(column, 1, field.type);
    const int type = numericType(field.type);
    if (type >= 0)
      field.def = typeDefaults_[size_t(type)];
    else
      internalError("Unknown field type in BPac " + file);
    // A column of unknown type is kept, with an empty default. Dropping it would shift the later
    // columns against the row attributes.
    fields_.push_back(field);
  }
  fieldCount_ = int16_t(fields_.size());

  VEKINTPHANDLE values = VEKintpGetVEKLSectionByName(file_, "Values", nullptr, kQuiet);
  if (!values) {
    internalError("Body not found in BPac " + file);
    return;
  }
  // Iteration over the values starts afresh; the position still belongs to the ruler.
  position = nullptr;
  VEKintpResetIntpHandlePos(values, 0, 0);
  // The first two objects are the ruler's type and name rows.
  for (int skip = 0; skip < 2; ++skip)
    if (!VEKintpGetNextIntpObject(values, &position)) return;
  // The record number for a row that states none: one more than that of the row before, or 0 for
  // the first.
  int32_t next = 0;
  int32_t count = 0;
  while (VEKINTPOBJECT row = VEKintpGetNextIntpObject(values, &position)) {
    std::string number;
    int32_t r = next;
    if (definedAttribute(row, 0, number)) {
      const std::optional<int32_t> read = wholeNumber(number);
      // A number that is present but unreadable becomes -1, which the range check below refuses.
      r = read.value_or(-1);
    }
    // Records 0 to 99 fit the table; any other number would write outside it.
    if (r < 0 || r >= kMaxRecords) {
      internalError("Body not found in BPac " + file);
      // One bad row discards the whole table, including the rows already read.
      dropTable();
      return;
    }
    static const std::string kFieldDefault = "*";
    // Fills a gap in the numbering with "*" as well: if 2 is next and the row says 5, records 2 to
    // 5 are set. If the row says 1, only record 1 is reset.
    for (int32_t record = std::min(next, r); record <= r; ++record)
      for (int f = 0; f < fieldCount_; ++f) table_[size_t(f)][size_t(record)].assign(kFieldDefault);
    for (int f = 0; f < fieldCount_; ++f) {
      std::string cell;
      // Attribute 0 holds the record number, so field f stands in attribute f + 1. An undefined
      // cell keeps its "*".
      if (definedAttribute(row, uint16_t(f + 1), cell)) table_[size_t(f)][size_t(r)] = cell;
    }
    next = r + 1;
    // The count does not shrink when a later row has a lower number.
    count = std::max(count, next);
  }
  recordCount_ = int16_t(count);
}

// Splits at the first dot: "Tab(3).Temp" gives record 3 and field "Temp". The text before the
// bracket is not checked, and field may already be set when the result is false.
bool BPac::ParseName(const std::string& variable, int32_t& record, std::string& field) {
  const size_t dot = variable.find('.');
  if (dot == std::string::npos) return false;
  field = variable.substr(dot + 1);
  const std::string before = variable.substr(0, dot);
  const size_t open = before.find('(');
  if (open == std::string::npos) return false;
  const size_t close = before.find(')', open + 1);
  if (close == std::string::npos) return false;
  const std::optional<int32_t> number = wholeNumber(before.substr(open + 1, close - open - 1));
  if (!number) return false;
  record = *number;
  return true;
}

void BPac::GetDefaultValue(const std::string& variable, std::string& value) {
  value.clear();
  int32_t record = 0;
  std::string field;
  if (!ParseName(variable, record, field)) {
    internalError("Syntax error in " + variable);
    return;
  }
  if (record < recordCount_) {
    const int f = fieldNumber(field);
    // A negative record number passes the comparison above and is stopped here, before it can
    // index the table.
    if (f < 0 || record < 0) {
      internalError("Cannot find BPac field " + field);
      return;
    }
    const std::string& cell = table_[size_t(f)][size_t(record)];
    // A "*" stands for the default of the field's type, taken from the package head.
    value = cell == "*" ? fields_[size_t(f)].def : cell;
  } else if (recordCount_ > 0) {
    internalError("BPac record not found for " + variable);
  }
}

// ---- DPac

DPac::~DPac() {
  if (file_) VEKintpDeleteIntpHandle(&file_);
}

// Name and class are stored first: the open methods build the path from the name, and
// GetDefaultValue later chooses by the class.
void DPac::Init(const std::string& folder, const std::string& name, int16_t dataClass) {
  Name = name;
  dataClass_ = dataClass;
  switch (dataClass) {
    case kVPac: OpenVPac(folder); break;
    case kBPac:
      bpac_ = std::make_unique<BPac>();
      bpac_->Init(folder, name);
      break;
    case kTextPac: OpenTextPac(folder); break;
    default: break;
  }
}

// If the file cannot be opened section_ is not set; the getters test it before they search.
void DPac::open(const std::string& path, const char* section) {
  if (VEKintpOpenReadVEKLVarDefFile(path.c_str(), &file_, kQuiet, nullptr, "") != VEK_TRUE) {
    if (file_) VEKintpDeleteIntpHandle(&file_);
    return;
  }
  section_ = VEKintpGetVEKLSectionByName(file_, section, nullptr, kQuiet);
}

void DPac::OpenVPac(const std::string& folder) { open(folder + Name + ".dpe", "Variables"); }

void DPac::OpenTextPac(const std::string& folder) { open(folder + Name + ".txe", "Strings"); }

// A package of class kNoPackage answers "0", an unknown class an empty text.
std::string DPac::GetDefaultValue(const std::string& variable) {
  switch (dataClass_) {
    case kVPac: return GetVPacDefaultValue(variable);
    case kNoPackage: return "0";
    case kBPac: {
      std::string value;
      if (bpac_) bpac_->GetDefaultValue(variable, value);
      return value;
    }
    case kTextPac: return GetTextPacDefaultValue(variable);
    default: return {};
  }
}

bool DPac::declared(const std::string& variable, std::string& value, std::string& type) {
  std::u16string v, comment, t;
  int32_t cell = 0, length = 0;
  VEKINTPPOS position = nullptr;
  // Rewinds before each search, as the section is shared by all lookups. The caller must have made
  // sure that there is a section.
  VEKintpResetIntpHandlePos(section_, 1, 0);
  if (!toolcommon::VEKintp::GetVEKLVarDefByName(section_, fromAnsi(variable), v, comment, t, cell, length, position,
                                                kQuiet))
    return false;
  value = toAnsi(v);
  type = toAnsi(t);
  return true;
}

std::string DPac::GetVPacDefaultValue(const std::string& variable) {
  if (!section_) return "0";
  std::string initial, type;
  if (!declared(variable, initial, type)) {
    internalError("VPac variable not found");
    return {};
  }
  if (initial != undefinedAttr()) return initial;
  return numericType(type) >= 0 ? "0" : std::string();
}

std::string DPac::GetTextPacDefaultValue(const std::string& variable) {
  // A text package that is missing, or has no strings, gives no text.
  if (!section_) return {};
  std::string text, type;
  if (!declared(variable, text, type)) {
    internalError("Text variable not found");
    return {};
  }
  // The marker must not reach the caller as if it were a text.
  return text == undefinedAttr() ? std::string() : text;
}

// ---- DefValMgr

namespace DefValMgr {

namespace {

// The source is borrowed and must outlive its use; the packages are shared objects that hold their
// files open.
struct State {
  PackageSource* source = nullptr;
  KeyedCollection<DPac> packages;
  std::string folder;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void SetPackageSource(PackageSource* source) { state().source = source; }

// The cache knows packages by name alone, so it is emptied lest a package from the former folder
// be found. The folder is joined directly to file names and needs its closing separator.
void Open(const std::string& folder) {
  state().packages = {};
  state().folder = folder;
}

// Without a source, or for a name the source cannot place, the answer is "0".
std::string GetDefaultValue(const std::string& name, int16_t dataClass) {
  State& s = state();
  std::string dpacName, filePath;
  if (!s.source || !s.source->NameToSource(name, dpacName, filePath)) return "0";
  std::string package, variable;
  // The first dot separates the package: "Pac.Tab(2).Temp" gives "Pac" and "Tab(2).Temp", the form
  // that BPac::ParseName expects. Without a dot, "Speed" in "Motor.dpe" gives package "Motor" and
  // variable "Speed".
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    package = dpacName.substr(0, dpacName.find('.'));
    variable = name;
  } else {
    package = name.substr(0, dot);
    variable = name.substr(dot + 1);
  }
  // A package file named without a folder lies in the library folder.
  const std::string dir = dirPart(filePath);
  const std::string folder = dir.empty() ? (s.folder.empty() ? std::string("\\") : s.folder) : dir + "\\";
  // Folder and class count only when the package is first asked for; later calls get the cached
  // one whatever they pass.
  std::shared_ptr<DPac> pac = s.packages.Find(package);
  if (!pac) {
    pac = std::make_shared<DPac>();
    pac->Init(folder, package, dataClass);
    // The package is kept even if its file did not open, so opening is not tried again until Open
    // or Close empties the cache.
    s.packages.Add(pac, package);
  }
  return pac->GetDefaultValue(variable);
}

// Dropping the packages closes their files, unless someone else still shares them. The source
// stays set.
void Close() {
  state().packages = {};
  state().folder.clear();
}

// This is the live cache, not a copy: Open, Close and GetDefaultValue change it.
const KeyedCollection<DPac>& Packages() { return state().packages; }

}  // namespace DefValMgr

}  // namespace vek::halda

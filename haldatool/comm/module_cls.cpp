// Controller variables by name and the fixed reads of a room controller.
#include "haldacomm/module_cls.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/model_codes.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"

namespace vek::halda::ModuleCls {
namespace {

namespace V = toolcommon::VEKCOM;

// Reads and writes controller variables. ReadVar and WriteVar look a name up to get its segment,
// cell, type and class, and choose the communication call from these; the fixed reads by name pass
// through readInteger to ReadVar. ReadModel, ReadSystemByte and Poll need no name and so work
// without a resolver or an open project. The resolver kept here serves all lookups by name, and
// null selects the one of ModProj.
NameResolver* installed = nullptr;

// The type decides the width of the value, the class on the next line the family of calls. The
// numbers have to match those the resolver delivers.
enum : int16_t { kLogic = 1, kByte = 2, kInteger = 3, kReal = 4, kText = 5 };
enum : int16_t { kVPac = 1, kQPac = 2, kBPac = 3, kTextClass = 4, kTaskVar = 5 };

constexpr uint32_t kQuiet = 0x80000000;

bool resolve(const std::string& name, VarAddress& a) {
  return (installed ? *installed : ModProj::Resolver()).NameToAddr(name, a);
}

// Marks a value that could not be converted. Refusals because of the name, class or type return
// false and leave error as it was.
bool refused(int32_t& error) {
  error = V::kNotStarted;
  return false;
}

/// The number a value stands for, a text read as a plain number; none for other texts.
std::optional<double> toNumber(const Variant& value) {
  if (!value.isText()) return value.number();
  const std::string& t = value.text();
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  // Nothing was read, as with an empty text or "abc"; without this test such texts would count as
  // 0.
  if (end == t.c_str()) return std::nullopt;
  while (*end == ' ') ++end;
  // Only spaces may follow the number: "12 " gives 12, but "12a" gives none.
  if (*end) return std::nullopt;
  return d;
}

/// The value as a 16-bit integer; false for a text that is no number or a number out of range.
bool toInteger(const Variant& value, int16_t& out) {
  const std::optional<double> n = toNumber(value);
  // NaN needs its own test, since both comparisons of the range test below are false for it.
  if (!n || std::isnan(*n)) return false;
  // Rounded before the range test: -32768.4 passes as -32768, while -32768.6 is refused.
  const double r = std::nearbyint(*n);
  if (r < -32768 || r > 32767) return false;
  out = int16_t(r);
  return true;
}

// Sets out only when the read and the conversion both succeed. GetTesVer depends on this to give 0
// for unread parts.
bool readInteger(int16_t pla, int16_t ela, const char* name, int16_t& out, uint32_t flags) {
  Variant v;
  int32_t error = 0;
  if (!ReadVar(pla, ela, name, v, flags, error)) return false;
  int16_t i = 0;
  if (!toInteger(v, i)) return false;
  out = i;
  return true;
}

}  // namespace

void SetNameResolver(NameResolver* names) { installed = names; }

// The controller is the one given by pla and ela; the address that comes back with the name is not
// used. The value changes only on success, and a class and type without a branch give false with
// nothing sent.
bool ReadVar(int16_t pla, int16_t ela, const std::string& varName, Variant& value, uint32_t flags, int32_t& error) {
  VarAddress a;
  if (!resolve(varName, a)) return false;
  const uint32_t port = ComSub::VEKcomPort;
  const std::u16string d = toolcommon::fromAnsi(varName);
  // The cell is passed as a 16-bit pattern, so 40000 goes out as -25536. Task variables use only
  // its low 8 bits as index: 258 gives 2.
  const int16_t cell = int16_t(a.cell), index = int16_t(a.cell & 0xFF);
  bool ok = false;
  if (a.dataClass == kVPac || a.dataClass == kQPac) {
    if (a.dataType == kLogic) {
      bool l = false;
      // True is returned as -1. WriteVar takes any number but 0 as true, so a value that was read
      // can be written back.
      if ((ok = V::ReadCellL(port, pla, ela, a.segment, 0, cell, l, flags, error, d))) value = int16_t(l ? -1 : 0);
    } else if (a.dataType == kByte) {
      uint8_t x = 0;
      if ((ok = V::ReadCellX(port, pla, ela, a.segment, 0, cell, x, flags, error, d))) value = int16_t(x);
    } else if (a.dataType == kInteger) {
      int16_t i = 0;
      if ((ok = V::ReadCellI(port, pla, ela, a.segment, 0, cell, i, flags, error, d))) value = i;
    } else if (a.dataType == kReal) {
      float r = 0;
      if ((ok = V::ReadCellR(port, pla, ela, a.segment, 0, cell, r, flags, error, d))) value = r;
    }
  } else if (a.dataClass == kTextClass && a.dataType == kText) {
    std::u16string t;
    if ((ok = V::ReadText(port, pla, ela, a.segment, t, flags, error, d))) value = toolcommon::toAnsi(t);
  } else if (a.dataClass == kTaskVar) {
    if (a.dataType == kLogic) {
      bool l = false;
      if ((ok = V::ReadTaskVarL(port, pla, ela, a.segment, index, l, flags, error, d))) value = int16_t(l ? -1 : 0);
    } else if (a.dataType == kByte) {
      uint8_t x = 0;
      if ((ok = V::ReadTaskVarX(port, pla, ela, a.segment, index, x, flags, error, d))) value = int16_t(x);
    } else if (a.dataType == kInteger) {
      int16_t i = 0;
      if ((ok = V::ReadTaskVarI(port, pla, ela, a.segment, index, i, flags, error, d))) value = i;
    } else if (a.dataType == kReal) {
      float r = 0;
      if ((ok = V::ReadTaskVarR(port, pla, ela, a.segment, index, r, flags, error, d))) value = r;
    }
  }
  return ok;
}

// Checks the name, the class, the match of type and class and the value before anything is sent.
// Texts go only to the text class, numbers only to the others.
bool WriteVar(int16_t pla, int16_t ela, const std::string& varName, const Variant& value, uint32_t flags,
              int32_t& error) {
  VarAddress a;
  if (!resolve(varName, a)) return false;
  if (a.dataClass < kVPac || a.dataClass > kTaskVar) return false;
  const uint32_t port = ComSub::VEKcomPort;
  const std::u16string d = toolcommon::fromAnsi(varName);
  const int16_t cell = int16_t(a.cell), index = int16_t(a.cell & 0xFF);
  // These two classes share the cell calls. Of the others, kBPac uses the calls ending in At and
  // kTaskVar those with an index.
  const bool cells = a.dataClass == kVPac || a.dataClass == kQPac;
  int16_t i = 0;
  float r = 0;
  if (a.dataType >= kLogic && a.dataType <= kInteger) {
    if (a.dataClass == kTextClass) return false;
    // The three whole-number types share this conversion, so the text "5" is accepted, and 40000
    // is refused even for a logical variable.
    if (!toInteger(value, i)) return refused(error);
  } else if (a.dataType == kReal) {
    if (a.dataClass == kTextClass) return false;
    const std::optional<double> n = toNumber(value);
    if (!n) return refused(error);
    // Sent in single precision, so digits beyond about the seventh are lost.
    r = float(*n);
  } else if (a.dataType == kText) {
    if (a.dataClass != kTextClass) return false;
    const std::u16string t = toolcommon::fromAnsi(value.isText() ? value.text() : std::string());
    return V::WriteText(port, pla, ela, a.segment, t, flags, error, d);
  } else {
    return false;
  }
  // Only the low 8 bits go into a byte: 300 is written as 44 and -1 as 255.
  const uint8_t x = uint8_t(uint16_t(i) & 0xFF);
  // The kBPac calls get a.cell in full width, the others the 16-bit cell or the 8-bit index.
  switch (a.dataType) {
    case kLogic:
      // The value has been rounded by now, so 0.4 has become 0 and is written as false.
      return cells                  ? V::WriteCellL(port, pla, ela, a.segment, 0, cell, i != 0, flags, error, d)
             : a.dataClass == kBPac ? V::WriteBitAt(port, pla, ela, a.segment, a.cell, i != 0, flags, error, d)
                                    : V::WriteTaskVarL(port, pla, ela, a.segment, index, i != 0, flags, error, d);
    case kByte:
      return cells                  ? V::WriteCellX(port, pla, ela, a.segment, 0, cell, x, flags, error, d)
             : a.dataClass == kBPac ? V::WriteByteAt(port, pla, ela, a.segment, a.cell, x, flags, error, d)
                                    : V::WriteTaskVarX(port, pla, ela, a.segment, index, x, flags, error, d);
    case kInteger:
      return cells                  ? V::WriteCellI(port, pla, ela, a.segment, 0, cell, i, flags, error, d)
             : a.dataClass == kBPac ? V::WriteWordAt(port, pla, ela, a.segment, a.cell, i, flags, error, d)
                                    : V::WriteTaskVarI(port, pla, ela, a.segment, index, i, flags, error, d);
    // Only kReal arrives here; texts and unknown types have returned above.
    default:
      return cells                  ? V::WriteCellR(port, pla, ela, a.segment, 0, cell, r, flags, error, d)
             : a.dataClass == kBPac ? V::WriteLongAt(port, pla, ela, a.segment, a.cell, r, flags, error, d)
                                    : V::WriteTaskVarR(port, pla, ela, a.segment, index, r, flags, error, d);
  }
}

// Tells only whether the request succeeds; the content of the answer is dropped. ModuleSearch
// finds controllers with it, and ChangeModuleAddr finds out whether an address is taken.
bool Poll(int16_t pla, int16_t ela) {
  V::Bytes request{0, 0, 152}, answer;
  int16_t length = 2;
  int32_t error = 0;
  return V::SendRawRequest(ComSub::VEKcomPort, pla, ela, request, answer, length, kQuiet, error, u"", 1);
}

// Reads a fixed cell instead of a name, so a search can identify a controller that has no open
// project. A failed read gives 0.
bool ReadModel(int16_t pla, int16_t ela, int16_t& model) {
  int32_t error = 0;
  const bool ok = V::ReadCellI(ComSub::VEKcomPort, pla, ela, kSystemSegment, 0, kModelCell, model, kQuiet, error, u"");
  if (!ok) model = 0;
  return ok;
}

// Direct like ReadModel, for one byte from 0 to 255; AskAddress gets a controller's own address
// this way.
bool ReadSystemByte(int16_t pla, int16_t ela, int16_t cell, int16_t& value) {
  int32_t error = 0;
  uint8_t byte = 0;
  const bool ok = V::ReadCellX(ComSub::VEKcomPort, pla, ela, kSystemSegment, 0, cell, byte, kQuiet, error, u"");
  value = ok ? int16_t(byte) : int16_t(0);
  return ok;
}

// This reader and those below leave v unchanged when they fail.
bool ReadRoomUnit(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaRoomUnit", v, kQuiet); }
bool ReadHardware(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaHardware", v, kQuiet); }
// Takes its flags from the caller, because Connect asks with a set of its own.
bool ReadSoftware(int16_t pla, int16_t ela, int16_t& v, uint32_t flags) {
  return readInteger(pla, ela, "HaldaSoftware", v, flags);
}
bool ReadVerMajor(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaVerMajor", v, kQuiet); }
bool ReadVerMinor(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaVerMinor", v, kQuiet); }
bool ReadVerBranch(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaVerBranch", v, kQuiet); }
bool ReadRevision(int16_t pla, int16_t ela, int16_t& v) { return readInteger(pla, ela, "HaldaRevision", v, kQuiet); }

// All four parts are read even when one fails, so version keeps whatever could be read, in the
// order major, minor, branch, revision.
bool GetVersion(int16_t pla, int16_t ela, Version& version) {
  const bool minor = ReadVerMinor(pla, ela, version[1]);
  const bool major = ReadVerMajor(pla, ela, version[0]);
  const bool branch = ReadVerBranch(pla, ela, version[2]);
  const bool revision = ReadRevision(pla, ela, version[3]);
  return minor && major && branch && revision;
}

// Leaves the last two slots alone; Connect needs only these two parts for the host's check before
// it reads the full version.
bool GetMajorMinor(int16_t pla, int16_t ela, Version& version) {
  const bool minor = ReadVerMinor(pla, ela, version[1]);
  const bool major = ReadVerMajor(pla, ela, version[0]);
  return minor && major;
}

// The parts 2, 1, 0 and 5 give "2.1-0-5". If one of them can not be read, text stays as it was.
bool GetVersionText(int16_t pla, int16_t ela, std::string& text) {
  Version v{};
  if (!GetVersion(pla, ela, v)) return false;
  text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "-" + std::to_string(v[2]) + "-" + std::to_string(v[3]);
  return true;
}

bool IsSpecialModel(int32_t model) { return ModelCodes::RunsHaldaProgram(model); }

}  // namespace vek::halda::ModuleCls

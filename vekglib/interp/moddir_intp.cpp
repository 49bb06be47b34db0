// The module register: the profile form ("Modules.Vek") and the binary records ("Modules.Dir")
// read into one handle of modules, their look-up by name and the exports.
#include "vekglib/intp_moddir.h"

#include <cstring>
#include <memory>
#include <string>

#include "interp/gen_lex.h"
#include "interp/handle_check.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_profile.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek {
namespace {

// Builds a register of modules from two sources: a text profile next to the binary file, then the
// fixed-length records of the binary file itself. The reading exports meet in readRegister, which
// creates the handle and calls Read; Read takes the profile first, so a binary record whose name
// is already listed is skipped. The records come through GetByteNo, a forward-only buffered reader
// whose position, fill level and end flag live in the handle and are reset by each Read. The
// look-up exports fetch a module from the handle and pass it, or null, to handOutModule, which
// fills the outputs. A failed read still hands out the handle with what it holds.
constexpr uint32_t kQuiet = 0x80000000u;
// The caller's flags that may reach the file open. It contains the quiet bit and, unlike
// kReadOpenMask, leaves out kReadOem (0x8000000).
constexpr uint32_t kOpenMask = 0x91000000u;
// kAttributes is the number of attributes, not an attribute. It sizes both the module objects and
// the array in handOutModule, so a new index has to come before it and raise it.
enum : uint16_t { kName = 0, kPla = 1, kEla = 2, kDescription = 3, kTitle = 4, kModel = 5, kAttributes = 6 };

// A null and an empty description count the same. For the name "Modules.Dir" the fallback is "the
// module register 'Modules.Dir'".
std::string describe(const char* name, const char* description) {
  if (description && *description) return description;
  return std::string("the module register '") + (name ? name : "") + "'";
}

// An address as its attribute text: one character whose code is the address, "" for 0.
std::string addressText(unsigned address) { return address ? std::string(1, char(address)) : std::string(); }

// The decimal number at the start of `text` (blanks and a sign allowed), 0 without digits.
long long decimalValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The digits must follow the sign directly: "- 5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Text after the digits is ignored, so "12x" gives 12. Once the value has reached 10^12 further
  // digits are skipped, which keeps it below 10^13 and clear of overflow, yet still far outside
  // the address range.
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (v < 1000000000000LL) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

// A blank-padded OEM field in the ANSI code page, without its trailing blanks and tabs.
std::string fieldText(const char* field, size_t size) {
  // The field ends at a NUL or at its full size, so it needs no terminator.
  size_t n = 0;
  while (n < size && field[n]) ++n;
  // The conversion goes through wide text because the field is in the OEM code page and the
  // handles hold ANSI text. The blanks are cut afterwards: "AB  " gives "AB".
  std::string text = cp::wideToAnsi(cp::toWide(std::string_view(field, n), cp::oemCodePage()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Title and model stay unset; ReadProfileForm adds them, while binary records have none. The
// caller owns the module until InsertLast accepts it, and must delete it otherwise.
IIntpObjectHandle* newModule(const std::string& name, unsigned pla, unsigned ela, const std::string& description) {
  auto* module = new CIntpObjectHandleA(kAttributes, nullptr);
  module->Set(kName, name.c_str());
  module->Set(kPla, addressText(pla).c_str());
  module->Set(kEla, addressText(ela).c_str());
  module->Set(kDescription, description.c_str());
  return module;
}

}  // namespace

// The low five creation flags are cleared, so of the bits readRegister lets through (0x3F) just
// 0x20 reaches the base.
CModDirIntpHandle::CModDirIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags,
                                     const char* description)
    : CIntpHandle2D(name ? name : "", sink, creationFlags & ~0x1Fu, describe(name, description).c_str()) {}

bool CModDirIntpHandle::WriteToFile(const char*, uint32_t, uint32_t*, const char*, unsigned) {
  Report("Internal error: CModDirIntpHandle::WriteToFile is stubbed out", 3);
  return false;
}

std::string CModDirIntpHandle::WriteToString(uint32_t) {
  Report("Writing a module register to a string is NOT supported!", 2);
  return std::string();
}

// The output is emptied first, so that a caller ignoring the false result does not take old
// contents for the register.
bool CModDirIntpHandle::WriteToString(std::u16string& out, uint32_t) {
  out.clear();
  Report("Writing a module register to a string is NOT supported!", 2);
  return false;
}

// position_ is the offset of the last byte delivered, and -1 before the first. Offsets must rise
// from call to call. At the end of the data the result is 0, which is also a valid byte, so
// callers have to test endOfFile_.
uint8_t CModDirIntpHandle::GetByteNo(int32_t offset) {
  // The same offset asked for twice is refused as well. This case returns 0 without setting
  // endOfFile_.
  if (offset <= position_) {
    rt::internalAssert(
        "Input error in CModDirIntpHandle::GetByteNo. Backward search in the file buffer is not possible!");
    return 0;
  }
  // The position moves in single steps so that no block boundary is missed on a jump. From -1 to
  // offset 0 it steps to 0, a multiple of the buffer size, and that fills the first block.
  while (position_ < offset) {
    ++position_;
    if (position_ % int32_t(kBufferSize) == 0) {
      filled_ = 0;
      // A failed read leaves the buffer empty, and so appears to the caller as the end of the
      // file.
      if (file_ && !file_->RawRead(buffer_, kBufferSize, filled_)) filled_ = 0;
    }
  }
  const size_t at = size_t(position_) % kBufferSize;
  // The last block may be partly filled, and what lies beyond filled_ is left over from the block
  // before.
  if (at >= filled_) {
    endOfFile_ = true;
    return 0;
  }
  return buffer_[at];
}

void CModDirIntpHandle::ReadProfileForm(const std::string& binaryPath, uint32_t flags) {
  // The profile is looked for under the same path with another extension: "Modules.Dir" leads to
  // "Modules.Vek".
  const std::string path = SetExtension(binaryPath, "Vek");
  CProfileIntpHandle* read = nullptr;
  // Read quietly and with the result ignored, because the profile is optional: without it the
  // binary records alone make up the register.
  intp::readProfileFile(path.c_str(), &read, nullptr, kQuiet, nullptr, "Modules.vek", sink_);
  std::unique_ptr<CProfileIntpHandle> profile(read);
  if (!profile) return;
  // For the required parameters a missing one is reported, silently if the caller asked for quiet;
  // the optional ones are asked for with 0.
  const uint32_t report = VEKINTP_REPORT_MISSING | (flags & kQuiet);
  while (CIntpHandle2D* section = profile->GetNext()) {
    if (!locale::equal(intp::toNarrow(section->GetName()).c_str(), "Module")) continue;
    std::string library, name, pla, ela;
    // A section marked as a module library describes no module to list, and is passed over before
    // its name and addresses are demanded.
    if (intp::profileParameter(*section, "ModuleLibrary", library, 0) && locale::equal(library.c_str(), "Yes"))
      continue;
    // The chain stops at the first missing parameter, so a section gives at most one such report
    // and is then left out.
    if (!intp::profileParameter(*section, "Name", name, report) ||
        !intp::profileParameter(*section, "PLA", pla, report) || !intp::profileParameter(*section, "ELA", ela, report))
      continue;
    const long long address[2] = {decimalValue(pla), decimalValue(ela)};
    bool inRange = true;
    // Both addresses are checked before the entry is dropped. With PLA 0 and ELA 300 two messages
    // appear.
    for (int i = 0; i < 2; ++i) {
      if (address[i] >= 1 && address[i] <= 255) continue;
      const std::string text =
          std::string("Modules.vek: ") + (i ? "ELA" : "PLA") + " of " + name + " is not an integer between 1 and 255.";
      Report(text.c_str(), flags & kQuiet);
      inRange = false;
    }
    // An address outside the range would name another controller: the entry is left out.
    if (!inRange) continue;
    std::string description, title, model;
    // An absent optional text is stored as empty, whatever the failed look-up left in the string.
    for (auto [key, out] : {std::pair{"Description", &description}, {"Title", &title}, {"Model", &model}})
      if (!intp::profileParameter(*section, key, *out, 0)) out->clear();
    // The range check above makes the casts lossless and lets each address fit the single
    // character addressText stores.
    IIntpObjectHandle* module = newModule(name, unsigned(address[0]), unsigned(address[1]), description);
    module->Set(kTitle, title.c_str());
    module->Set(kModel, model.c_str());
    if (!InsertLast(module)) delete module;
  }
}

// Puts the modules of both sources into the handle. Entries taken before a failure stay in it, so
// false does not mean that the register is empty.
bool CModDirIntpHandle::Read(files::CVEKfileBase& file, uint32_t flags, uint32_t* status) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  *status = 0;
  // This must come before the records, because the name test in the loop below compares against
  // what is already listed. A file opened for writing only is not taken as a sign that a profile
  // should be read.
  if (file.IsOpen() && (file.GetOpenMode() & files::kModeAccessMask) != files::kModeWrite)
    ReadProfileForm(file.GetFilePath(), flags);
  file_ = &file;
  // Restarts GetByteNo. Nothing here moves the file pointer, so the file has to stand at its first
  // byte when Read is called.
  position_ = -1;
  filled_ = 0;
  endOfFile_ = false;
  const std::string where = intp::toNarrow(GetDescription());
  // Each failure ends here, so the message, the status bit and the release of the file pointer
  // stay together.
  auto fail = [&](const char* fault) {
    const std::string text = "Can not read " + where + ". " + fault;
    Report(text.c_str(), (flags & kQuiet) | 3);
    *status = kStatusFailed;
    file_ = nullptr;
    return false;
  };
  const uint8_t recordLength = GetByteNo(offsetof(ModDirHeader, recordLength));
  // Tested before the length, because an empty file delivers 0 and would otherwise be reported as
  // corrupted.
  if (endOfFile_) return fail("Unexpected end of file is reached.");
  if (recordLength != kRecordLength) return fail("It is corrupted, i.e. record length is NOT 74.");
  const unsigned slots = GetByteNo(offsetof(ModDirHeader, slotCount)) | GetByteNo(offsetof(ModDirHeader, slotCount) + 1)
                                                                            << 8;
  // The header takes the place of record 0, so slot i begins at 74 * i: slot 1 at 74, slot 3 at
  // 222.
  for (unsigned i = 1; i <= slots && !endOfFile_; ++i) {
    ModDirRecord record{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    // The first byte alone tells whether the slot is in use, so a free slot costs one call and the
    // next call jumps ahead. At the end of the file the byte is 0, the slot counts as free, and
    // the loop condition then stops.
    bytes[0] = GetByteNo(int32_t(kRecordLength * i));
    if (record.inUse != 1) continue;
    // The bytes go straight over the struct, so its layout has to match the record in the file. It
    // must not be longer than kRecordLength, or the next slot would start behind the position
    // already reached.
    for (size_t b = 1; b < sizeof record; ++b) bytes[b] = GetByteNo(int32_t(kRecordLength * i + b));
    // A record cut off by the end of the file is dropped rather than inserted half filled.
    if (endOfFile_) break;
    const std::string name = fieldText(record.name, sizeof record.name);
    // The profile's entry, or a lower slot's, of the same name stays.
    if (GetCurrentNameList() && GetCurrentNameList()->Find(name.c_str())) continue;
    IIntpObjectHandle* module =
        newModule(name, record.pla, record.ela, fieldText(record.description, sizeof record.description));
    if (!InsertLast(module)) delete module;
  }
  if (endOfFile_) return fail("Unexpected end of file is reached.");
  // The file belongs to the caller and may be closed right after this, while the handle lives on.
  file_ = nullptr;
  Reset(0);
  return true;
}

}  // namespace vek

// ---- exports ----

using namespace vek;

namespace {

using intp::narrow;

// The handle goes out whatever the result, so the caller has one to release after a failure too.
int32_t readRegister(files::CVEKfileBase& file, const char* name, VEKINTPHANDLE* handle, uint32_t flags,
                     uint32_t* status, const char* description, IIntpError* sink) {
  auto* made = new CModDirIntpHandle(name, sink, flags & kReadCreationMask, description);
  const bool ok = made->Read(file, flags, status);
  intp::handOut(handle, made);
  return ok ? VEK_TRUE : VEK_FALSE;
}

CModDirIntpHandle* registerOf(VEKINTPHANDLE item, const char* function) {
  return intp::checkedHandle<CModDirIntpHandle>(item, function);
}

// The outputs of a look-up: the module's texts in A2 to A5 and its addresses; for none the
// undefined marker and 0.
void handOutModule(IIntpObjectHandle* module, const char** name, uint16_t* pla, uint16_t* ela, const char** description,
                   const char** title, const char** model) {
  const char* texts[4] = {};
  std::string values[kAttributes];
  // Every text starts as the undefined marker, which is what the caller gets for a missing module
  // or attribute.
  for (std::string& v : values) v = intp::undefinedAttr();
  if (module) {
    // Bounded by the module's own size as well, since a module may hold fewer attributes than the
    // array.
    for (uint16_t i = 0; i < kAttributes && i < module->GetSize(); ++i) module->GetByNum(i, values[i]);
    module->ResetCursor();
  }
  // The reverse of addressText: an empty text is 0, and the unsigned cast keeps codes above 127
  // positive, so 200 comes back as 200. Without the test for a module, the first character of the
  // undefined marker would pass for an address.
  auto address = [&](uint16_t index) -> uint16_t {
    if (!module || values[index].empty()) return 0;
    return uint16_t(static_cast<unsigned char>(values[index][0]));
  };
  if (pla) *pla = address(kPla);
  if (ela) *ela = address(kEla);
  const uint16_t indexes[4] = {kName, kDescription, kTitle, kModel};
  const char** outs[4] = {name, description, title, model};
  for (int i = 0; i < 4; ++i) {
    // Name, description, title and model use the results 2 to 5. Each is set even when its output
    // pointer is null; handOutFile in the list reader skips those.
    texts[i] = rt::setResultA(2 + i, values[indexes[i]]);
    if (outs[i]) *outs[i] = texts[i];
  }
}

}  // namespace

VEK_API int32_t VEKintpOpenReadModDirFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description, IIntpError* sink) {
  VEKSyncThread();
  uint32_t localStatus = 0;
  // Lets the code below write the status without testing whether the caller wanted it.
  if (!status) status = &localStatus;
  files::CVEKfileBase file;
  const std::string shown = describe(path, description);
  // An open that reports success without leaving the file open counts as a failure too. The
  // failure bit is then added to what the open put into the status.
  if (!file.OpenForRead(path, (flags & kOpenMask) | files::kFileReadOnly, status, shown.c_str()) || !file.IsOpen()) {
    file.Close();
    *status |= kStatusFailed;
    // An empty register is handed out even though nothing could be opened.
    intp::handOut(handle, new CModDirIntpHandle(path, sink, flags & kReadCreationMask, description));
    return VEK_FALSE;
  }
  const int32_t result = readRegister(file, path, handle, flags, status, description, sink);
  // The handle survives the local file object because Read has dropped its pointer to it on every
  // path.
  file.Close();
  return result;
}

VEK_API int32_t VEKintpOpenReadModDirFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                          const char* description) {
  return VEKintpOpenReadModDirFileEx(path, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpOpenReadModDirFileExW(const char16_t* path, VEKINTPHANDLE* handle, uint32_t flags,
                                             uint32_t* status, const char16_t* description, IIntpError* sink) {
  const std::string p = narrow(path), d = narrow(description);
  // An empty description works like none, since describe tests for both.
  return VEKintpOpenReadModDirFileEx(p.c_str(), handle, flags, status, d.c_str(), sink);
}

VEK_API int32_t VEKintpReadModDirFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                        uint32_t* status, const char* description, IIntpError* sink) {
  VEKSyncThread();
  // Handled like a failed read: an empty register, the failure status and VEK_FALSE, besides the
  // assertion.
  if (!file) {
    rt::internalAssert("Input error in VEKintpReadModDirFile. The file handle is NULL!");
    intp::handOut(handle, new CModDirIntpHandle("", sink, flags & kReadCreationMask, description));
    if (status) *status = kStatusFailed;
    return VEK_FALSE;
  }
  const std::string name = file->GetFilePath();
  return readRegister(*file, name.c_str(), handle, flags, status, description, sink);
}

VEK_API int32_t VEKintpReadModDirFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                      uint32_t* status, const char* description) {
  return VEKintpReadModDirFileEx(file, handle, flags, status, description, nullptr);
}

// Null means either a rejected handle or the end of the list. The outputs are filled in both
// cases, with the undefined marker and address 0.
VEK_API VEKINTPOBJECT VEKintpGetNextController(VEKINTPHANDLE item, const char** name, uint16_t* pla, uint16_t* ela,
                                               const char** description, const char** title, const char** model,
                                               VEKINTPPOS* position) {
  CModDirIntpHandle* handle = registerOf(item, "VEKintpGetNextModule");
  IIntpObjectHandle* module = handle ? handle->GetNext(position) : nullptr;
  handOutModule(module, name, pla, ela, description, title, model);
  return module;
}

VEK_API VEKINTPOBJECT VEKintpGetNextModule(VEKINTPHANDLE item, const char** name, uint16_t* pla, uint16_t* ela,
                                           const char** description, VEKINTPPOS* position) {
  // The two null outputs drop title and model; otherwise both walks behave the same and can share
  // a position.
  return VEKintpGetNextController(item, name, pla, ela, description, nullptr, nullptr, position);
}

VEK_API VEKINTPOBJECT VEKintpGetControllerByName(VEKINTPHANDLE item, const char* name, uint16_t* pla, uint16_t* ela,
                                                 const char** description, const char** title, const char** model,
                                                 VEKINTPPOS* position, uint32_t flags) {
  CModDirIntpHandle* handle = registerOf(item, "VEKintpGetModuleByName");
  IIntpObjectHandle* module = nullptr;
  if (handle) {
    module = handle->GetByName(name ? name : "", position);
    // The message is for a valid register without the name; a rejected handle does not reach it.
    // The quiet bit goes to the sink, which receives the message either way.
    if (!module) {
      const std::string text = std::string("Can not find the module '") + (name ? name : "") + "' in " +
                               intp::toNarrow(handle->GetDescription()) + ".";
      handle->GetErrorSink()->Report(text.c_str(), flags & kQuiet);
    }
  }
  // The name output is null because the caller supplied the name.
  handOutModule(module, nullptr, pla, ela, description, title, model);
  return module;
}

VEK_API VEKINTPOBJECT VEKintpGetModuleByName(VEKINTPHANDLE item, const char* name, uint16_t* pla, uint16_t* ela,
                                             const char** description, VEKINTPPOS* position, uint32_t flags) {
  return VEKintpGetControllerByName(item, name, pla, ela, description, nullptr, nullptr, position, flags);
}

namespace {

// The result type is std::nullptr_t because it converts to both return types of the exports below,
// handle and object.
std::nullptr_t stubbedOut(const char* text) {
  VEKSyncThread();
  VEKmsgPut(text, 3);
  return nullptr;
}

}  // namespace

// Like the exports after it, this ignores its arguments, puts out an internal error and returns
// null, so callers have to expect null.
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandle(const char*, uint32_t, uint32_t, const char*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleEx(const char*, uint32_t, uint32_t, const char*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleExW(const char16_t*, uint32_t, uint32_t, const char16_t*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewModule(const char*, uint16_t, uint16_t, const char*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewModuleEx(const char*, uint16_t, uint16_t, const char*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewControllerEx(const char*, uint16_t, uint16_t, const char*, const char*, const char*,
                                             IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewControllerExW(const char16_t*, uint16_t, uint16_t, const char16_t*, const char16_t*,
                                              const char16_t*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}

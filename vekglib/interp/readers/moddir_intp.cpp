// The module register: the profile form ("Modules.Vek") and the binary records ("Modules.Dir")
// read into one handle of modules, and their look-up by name.
#include "interp/readers/moddir_intp.h"

#include <cstring>
#include <memory>
#include <string>

#include "interp/lexer/gen_lex.h"
#include "interp/model/handle_check.h"
#include "interp/profiles/profile_intp.h"
#include "paths/path_strings.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek {
namespace {

// Builds a register of modules from two sources: the profile beside the binary file, then the
// fixed-length records of the binary file itself. Read runs the profile first, so that its entries
// are in the name list when the records arrive and a record of the same name is passed over. The
// records come through GetByteNo, a forward-only buffered reader whose file, position, fill and
// end mark are members that Read sets up before use. The functions at the end supply the file and
// hand the register out, whether or not reading succeeded.
constexpr uint32_t kQuiet = 0x80000000u;
// Limits which of the caller's flags are passed on when the file is opened; the kQuiet bit is
// among them.
constexpr uint32_t kOpenMask = 0x91000000u;

std::string describe(const char* name, const char* description) {
  // A null and an empty description are treated alike. The fallback is worded to fit into messages
  // such as "Can not read the module register 'X'. ...".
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
  // The sign is stepped over in the same expression that tests it, so the digits start at the new
  // index.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  // Digits after the value reaches 1000000000000 are passed over, which prevents an overflow and
  // still leaves a number far above 255. Text after the digits is ignored: "12x" gives 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (v < 1000000000000LL) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

// A blank-padded OEM field in the ANSI code page, without its trailing blanks and tabs.
std::string fieldText(const char* field, size_t size) {
  // The field need not be terminated; its text ends at the first zero byte or at the full size.
  size_t n = 0;
  while (n < size && field[n]) ++n;
  std::string text = cp::wideToAnsi(cp::toWide(std::string_view(field, n), cp::oemCodePage()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The caller owns the result until an insertion succeeds. Title and model are not set here,
// because the binary records do not supply them; the profile form adds them itself.
IIntpObjectHandle* newModule(const std::string& name, unsigned pla, unsigned ela, const std::string& description) {
  auto* module = new CIntpObjectHandleA(kModuleAttributes, nullptr);
  module->Set(kModuleName, name.c_str());
  module->Set(kModulePla, addressText(pla).c_str());
  module->Set(kModuleEla, addressText(ela).c_str());
  module->Set(kModuleDescription, description.c_str());
  return module;
}

}  // namespace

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

bool CModDirIntpHandle::WriteToString(std::u16string& out, uint32_t) {
  // Emptied first, so that the caller does not take an earlier text for the result.
  out.clear();
  Report("Writing a module register to a string is NOT supported!", 2);
  return false;
}

// Offsets must rise from call to call. The end of the file also gives 0, which is a valid byte
// too, so callers have to check endOfFile_.
uint8_t CModDirIntpHandle::GetByteNo(int32_t offset) {
  if (offset <= position_) {
    rt::internalAssert(
        "Input error in CModDirIntpHandle::GetByteNo. Backward search in the file buffer is not possible!");
    return 0;
  }
  // Moves byte by byte so that each block boundary on the way loads its block, even when the bytes
  // between are skipped. From the starting position -1, the step to 0 loads the first block.
  while (position_ < offset) {
    ++position_;
    if (position_ % int32_t(kBufferSize) == 0) {
      filled_ = 0;
      // A failed read counts as an empty block, so the check below turns it into the end of the
      // file.
      if (file_ && !file_->RawRead(buffer_, kBufferSize, filled_)) filled_ = 0;
    }
  }
  const size_t at = size_t(position_) % kBufferSize;
  if (at >= filled_) {
    endOfFile_ = true;
    return 0;
  }
  return buffer_[at];
}

void CModDirIntpHandle::ReadProfileForm(const std::string& binaryPath, uint32_t flags) {
  const std::string path = SetExtension(binaryPath, "Vek");
  CProfileIntpHandle* read = nullptr;
  // Read quietly whatever the caller's flags say. Without a profile no module is added here, and
  // the binary records alone fill the register.
  intp::readProfileFile(path.c_str(), &read, nullptr, kQuiet, nullptr, "Modules.vek", sink_);
  std::unique_ptr<CProfileIntpHandle> profile(read);
  if (!profile) return;
  const uint32_t report = VEKINTP_REPORT_MISSING | (flags & kQuiet);
  while (CIntpHandle2D* section = profile->GetNext()) {
    if (!locale::equal(intp::toNarrow(section->GetName()).c_str(), "Module")) continue;
    std::string library, name, pla, ela;
    // The parameter is optional, so its absence is not reported; with "Yes" the section is left
    // out of the register.
    if (intp::profileParameter(*section, "ModuleLibrary", library, 0) && locale::equal(library.c_str(), "Yes"))
      continue;
    // The three parameters are required. The tests stop at the first one missing, so at most one
    // is reported per section.
    if (!intp::profileParameter(*section, "Name", name, report) ||
        !intp::profileParameter(*section, "PLA", pla, report) || !intp::profileParameter(*section, "ELA", ela, report))
      continue;
    const long long address[2] = {decimalValue(pla), decimalValue(ela)};
    bool inRange = true;
    // Both addresses are checked before the entry is dropped, so a section with PLA 300 and ELA 0
    // gives two messages.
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
    // These texts are optional; one that is not found is stored as an empty text.
    for (auto [key, out] : {std::pair{"Description", &description}, {"Title", &title}, {"Model", &model}})
      if (!intp::profileParameter(*section, key, *out, 0)) out->clear();
    IIntpObjectHandle* module = newModule(name, unsigned(address[0]), unsigned(address[1]), description);
    module->Set(kModuleTitle, title.c_str());
    module->Set(kModuleModel, model.c_str());
    if (!InsertLast(module)) delete module;
  }
}

bool CModDirIntpHandle::Read(files::CVEKfileBase& file, uint32_t flags, uint32_t* status) {
  uint32_t localStatus = 0;
  if (!status) status = &localStatus;
  *status = 0;
  // The profile is looked for only if the file is open for more than writing. This has to happen
  // before the records are read, because entries already present win.
  if (file.IsOpen() && (file.GetOpenMode() & files::kModeAccessMask) != files::kModeWrite)
    ReadProfileForm(file.GetFilePath(), flags);
  // The file is only borrowed for the time of this call; both the failure path and the normal end
  // set the pointer back to null.
  file_ = &file;
  position_ = -1;
  filled_ = 0;
  endOfFile_ = false;
  const std::string where = intp::toNarrow(GetDescription());
  // Modules inserted before the fault stay in the register, so a failed reading can leave it
  // partly filled.
  auto fail = [&](const char* fault) {
    const std::string text = "Can not read " + where + ". " + fault;
    Report(text.c_str(), (flags & kQuiet) | 3);
    *status = kStatusFailed;
    file_ = nullptr;
    return false;
  };
  const uint8_t recordLength = GetByteNo(offsetof(ModDirHeader, recordLength));
  // Checked before the value is used, since a file that is too short also delivers 0 as its record
  // length.
  if (endOfFile_) return fail("Unexpected end of file is reached.");
  if (recordLength != kRecordLength) return fail("It is corrupted, i.e. record length is NOT 74.");
  const unsigned slots = GetByteNo(offsetof(ModDirHeader, slotCount)) | GetByteNo(offsetof(ModDirHeader, slotCount) + 1)
                                                                            << 8;
  // Slot 0 is the header, so records count from 1: record 1 starts at byte 74 and record 2 at byte
  // 148.
  for (unsigned i = 1; i <= slots && !endOfFile_; ++i) {
    ModDirRecord record{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    // The first byte tells whether the slot is in use. The rest of a free slot is not fetched, and
    // the next request simply moves forward over it.
    bytes[0] = GetByteNo(int32_t(kRecordLength * i));
    if (record.inUse != 1) continue;
    for (size_t b = 1; b < sizeof record; ++b) bytes[b] = GetByteNo(int32_t(kRecordLength * i + b));
    // A record cut off by the end of the file is not added; the check after the loop reports the
    // fault.
    if (endOfFile_) break;
    const std::string name = fieldText(record.name, sizeof record.name);
    // The profile's entry, or a lower slot's, of the same name stays.
    if (GetCurrentNameList() && GetCurrentNameList()->Find(name.c_str())) continue;
    IIntpObjectHandle* module =
        newModule(name, record.pla, record.ela, fieldText(record.description, sizeof record.description));
    // An insertion that fails leaves the module with this function, which has to delete it.
    if (!InsertLast(module)) delete module;
  }
  if (endOfFile_) return fail("Unexpected end of file is reached.");
  file_ = nullptr;
  Reset(0);
  return true;
}

namespace intp {

bool readModDirOpenFile(files::CVEKfileBase* file, CModDirIntpHandle** out, uint32_t flags, uint32_t* status,
                        const char* description, IIntpError* sink) {
  if (!file) {
    rt::internalAssert("Input error in VEKintpReadModDirFile. The file handle is NULL!");
    // The caller gets an empty register even without a file, together with kStatusFailed and a
    // false result.
    handOut(out, new CModDirIntpHandle("", sink, flags & kReadCreationMask, description));
    if (status) *status = kStatusFailed;
    return false;
  }
  const std::string name = file->GetFilePath();
  auto* made = new CModDirIntpHandle(name.c_str(), sink, flags & kReadCreationMask, description);
  const bool ok = made->Read(*file, flags, status);
  handOut(out, made);
  return ok;
}

bool readModDirFile(const char* path, CModDirIntpHandle** out, uint32_t flags, uint32_t* status,
                    const char* description, IIntpError* sink) {
  uint32_t localStatus = 0;
  // A local stands in for a missing status, because the failure path below adds a bit through the
  // pointer.
  if (!status) status = &localStatus;
  files::CVEKfileBase file;
  const std::string shown = describe(path, description);
  if (!file.OpenForRead(path, (flags & kOpenMask) | files::kFileReadOnly, status, shown.c_str()) || !file.IsOpen()) {
    file.Close();
    *status |= kStatusFailed;
    // The bits set by the open attempt are kept beside kStatusFailed, and the register handed out
    // is empty.
    handOut(out, new CModDirIntpHandle(path, sink, flags & kReadCreationMask, description));
    return false;
  }
  auto* made = new CModDirIntpHandle(path, sink, flags & kReadCreationMask, description);
  // Has to run before the file is closed. Read clears the status first, so after a successful
  // opening the status tells only about the reading.
  const bool ok = made->Read(file, flags, status);
  handOut(out, made);
  file.Close();
  return ok;
}

}  // namespace intp

}  // namespace vek

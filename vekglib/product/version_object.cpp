// Version objects: the record's text form, parsing, comparison, file versions and the
// controller's version query; the library's own version and identification.
#include "product/version_object.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "comclient/request_api.h"
#include "platform/module_file.h"
#include "platform/whole_file.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/comsynch.h"
#include "vekglib/host_path.h"
#include "vekglib/tls.h"

// Turns version data from files, texts and controllers into records of four fields and wraps one
// record in an object. File reads find a fixed block with GetFileFixedVersionInfo and split it
// with versionFromFixed; the object's methods convert their BSTRs and run the static operations on
// v_. A file read or controller query that fails leaves the record at zeros, so no earlier version
// survives it. The version declared here is the one the library reports about itself:
// libraryVersionRecord reads it back from the library's file, where minor 30 becomes 3.
VEK_FILE_VERSION(4, 30, 0, 0);

namespace vek::files {
namespace {

// Keeps the low 16 bits and reads them as signed, so 70000 becomes 4464 and 40000 becomes -25536.
int32_t field(int value) { return int16_t(uint16_t(unsigned(value) & 0xFFFF)); }

template <class T>
bool readAt(const std::string& bytes, uint64_t offset, T& out) {
  // The offset is tested first so that the subtraction cannot wrap; a wrong offset in a file then
  // fails instead of reading past the end.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return true;
}

// Reads 8 bytes from a 64-bit file and 4 from a 32-bit one. A failed read gives 0 and clears ok,
// and nothing here sets it again, so a caller can make several reads and test ok once.
uint64_t readWord(const std::string& bytes, uint64_t offset, bool wide, bool& ok) {
  if (wide) {
    uint64_t v = 0;
    ok = ok && readAt(bytes, offset, v);
    return v;
  }
  uint32_t v = 0;
  ok = ok && readAt(bytes, offset, v);
  return v;
}

// The section ".vek_version" of a little-endian ELF file.
bool elfVersionSection(const std::string& bytes, VEKFixedFileInfo& out) {
  // Byte 4 is the ELF class, 2 for 64-bit and 1 for 32-bit, and byte 5 is 1 for little-endian. The
  // caller has already checked that the file has at least 64 bytes.
  const bool wide = bytes[4] == 2;
  if ((bytes[4] != 1 && !wide) || bytes[5] != 1) return false;
  bool ok = true;
  const uint64_t sectionTable = readWord(bytes, wide ? 0x28 : 0x20, wide, ok);
  uint16_t entrySize = 0, count = 0, namesIndex = 0;
  ok = ok && readAt(bytes, wide ? 0x3A : 0x2E, entrySize) && readAt(bytes, wide ? 0x3C : 0x30, count) &&
       readAt(bytes, wide ? 0x3E : 0x32, namesIndex);
  // An entry must reach the end of its size field: 0x20 + 8 = 0x28 in the wide form, 0x14 + 4 =
  // 0x18 in the narrow one. The test of namesIndex also turns away an empty table.
  if (!ok || namesIndex >= count || entrySize < (wide ? 0x28 : 0x18)) return false;
  const auto sectionField = [&](uint16_t index, uint64_t wideAt, uint64_t narrowAt) {
    return readWord(bytes, sectionTable + uint64_t(index) * entrySize + (wide ? wideAt : narrowAt), wide, ok);
  };
  const uint64_t names = sectionField(namesIndex, 0x18, 0x10);
  const uint64_t namesSize = sectionField(namesIndex, 0x20, 0x14);
  static constexpr char kName[] = ".vek_version";
  for (uint16_t i = 0; ok && i < count; ++i) {
    uint32_t name = 0;
    ok = readAt(bytes, sectionTable + uint64_t(i) * entrySize, name);
    // A name outside the string table skips just this section, while a failed read ends the search
    // through the loop condition.
    if (!ok || name >= namesSize || names + name + sizeof kName > bytes.size()) continue;
    // The terminating zero is compared too, so a longer name that merely begins with .vek_version
    // does not match.
    if (std::memcmp(bytes.data() + names + name, kName, sizeof kName) != 0) continue;
    const uint64_t at = sectionField(i, 0x18, 0x10);
    const uint64_t size = sectionField(i, 0x20, 0x14);
    // The first section with the name decides; if its block is too small or lacks the signature,
    // no later section is tried.
    return ok && size >= sizeof out && readAt(bytes, at, out) && out.signature == kFixedFileInfoSignature;
  }
  return false;
}

// The first fixed block of another file (its version resource), found by its signature.
bool scannedVersionBlock(const std::string& bytes, VEKFixedFileInfo& out) {
  // The bound keeps a whole block inside the file, so the copies below need no checks of their
  // own.
  for (size_t at = 0; at + sizeof out <= bytes.size(); at += 4) {
    uint32_t signature = 0, structVersion = 0;
    std::memcpy(&signature, bytes.data() + at, 4);
    if (signature != kFixedFileInfoSignature) continue;
    std::memcpy(&structVersion, bytes.data() + at + 4, 4);
    // The signature alone may turn up in unrelated data, so the search goes on unless
    // structVersion fits as well.
    if (structVersion != 0x00010000u) continue;
    std::memcpy(&out, bytes.data() + at, sizeof out);
    return true;
  }
  return false;
}

// The address of a function in this library leads to the module that contains it, which need not
// be the running program.
std::string ownModuleFile() { return platform::moduleFileOf(reinterpret_cast<const void*>(&GetFileFixedVersionInfo)); }

bool fileVersion(VersionRecord& v, const std::string& file, bool product) {
  VEKFixedFileInfo info{};
  if (!GetFileFixedVersionInfo(file, info)) {
    v = VersionRecord();
    return false;
  }
  v = product ? versionFromFixed(info.productVersionMS, info.productVersionLS)
              : versionFromFixed(info.fileVersionMS, info.fileVersionLS);
  return true;
}

// Letters of code page 1252 that begin a file name, with `\`, `_`, `$` and the POSIX root `/`.
bool beginsFileName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0xC5:
    case 0xC4:
    case 0xD6:
    case 0xDC:
    case 0xE5:
    case 0xE4:
    case 0xF6:
    case 0xFC:
    case '\\':
    case '_':
    case '$':
    case '/': return true;
    default: return false;
  }
}

std::string narrowOf(BSTR text) { return cp::wideToAnsi(bstrView(text)); }

HRESULT getField(int32_t value, short* out) {
  if (!out) return VEK_E_POINTER;
  *out = short(value);
  return VEK_S_OK;
}

}  // namespace

bool GetFileFixedVersionInfo(const std::string& file, VEKFixedFileInfo& out) {
  const std::string host = file.empty() ? ownModuleFile() : toHostPath(file);
  std::string bytes;
  if (host.empty() || platform::readWholeFile(host, bytes)) return false;
  // Shorter files cannot hold the header fields read later and go to the scan. The literal is
  // split because the E would otherwise count as another hex digit after \x7F. An ELF file without
  // the section gives false and is not scanned.
  if (bytes.size() >= 0x40 && bytes.compare(0, 4,
                                            "\x7F"
                                            "ELF") == 0)
    return elfVersionSection(bytes, out);
  return scannedVersionBlock(bytes, out);
}

VersionRecord versionFromFixed(uint32_t ms, uint32_t ls) {
  VersionRecord v;
  v.major = field(int(ms >> 16));
  const uint32_t minor = ms & 0xFFFF;
  // A minor above 9 loses its last digit: 30 gives 3, while 9 stays 9.
  v.minor = field(int(minor > 9 ? minor / 10 : minor));
  // A nonzero upper half is the build and the lower half the revision. Otherwise the lower half
  // holds both, as in 1204 for build 12 and revision 4.
  if (ls >> 16) {
    v.build = field(int(ls >> 16));
    v.revision = field(int(ls & 0xFFFF));
  } else {
    v.build = field(int((ls & 0xFFFF) / 100));
    v.revision = field(int((ls & 0xFFFF) % 100));
  }
  return v;
}

// ---- the record's operations ----

int CIVersion::Compare(const VersionRecord& self, int major, int minor, int build, int revision) {
  const int mine[] = {self.major, self.minor, self.build, self.revision};
  // Reduced to 16 bits like the stored fields, so 65540 compares equal to a major of 4.
  const int other[] = {field(major), field(minor), field(build), field(revision)};
  for (int i = 0; i < 4; ++i) {
    if (mine[i] == other[i]) continue;
    // The index sets the size of the result: 4.3 against 4.10 first differs at i = 1, which gives
    // -3.
    return other[i] < mine[i] ? 4 - i : -(4 - i);
  }
  return 0;
}

std::string CIVersion::Format(const VersionRecord& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d-%d-%.2d", v.major, v.minor, v.build, v.revision);
  return text;
}

bool CIVersion::Parse(VersionRecord& v, std::string_view text) {
  // beginsFileName compares byte values of code page 1252, so the first character is converted to
  // that page before the test.
  const std::string first = cp::toNarrow(cp::ansiToWide(text.substr(0, 1)), 1252);
  if (!first.empty() && beginsFileName((unsigned char)first[0])) return FromFileVersion(v, std::string(text));
  v = VersionRecord();
  int n[4] = {0, 0, 0, 0};
  // sscanf needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  // Numbers read before a mismatch are kept: "4.3" gives 4.3-0-00 and a false result. An empty
  // text gives zeros and false.
  const int read = std::sscanf(copy.c_str(), "%d.%d-%d-%d", &n[0], &n[1], &n[2], &n[3]);
  v.major = field(n[0]);
  v.minor = field(n[1]);
  v.build = field(n[2]);
  v.revision = field(n[3]);
  return read == 4;
}

bool CIVersion::FromFileVersion(VersionRecord& v, const std::string& file) { return fileVersion(v, file, false); }
bool CIVersion::FromProductVersion(VersionRecord& v, const std::string& file) { return fileVersion(v, file, true); }

bool CIVersion::QueryController(VersionRecord& v, uint8_t pla, uint8_t ela, int16_t* extended, uint32_t requestFlags,
                                int32_t* error, const std::string& jobText, int32_t port) {
  const std::string job = jobText.empty() ? std::string("Version query") : jobText;
  // One exchange; false when it failed. Bytes the controller did not send read as 0.
  const auto exchange = [&](std::vector<uint8_t> tail, uint8_t* answer, uint16_t capacity, uint16_t& length) {
    std::vector<uint8_t> request{pla, ela};
    request.insert(request.end(), tail.begin(), tail.end());
    std::memset(answer, 0, capacity);
    // Goes in as the room in the buffer and comes back as the number of bytes received.
    length = capacity;
    uint16_t communication = 0, module = 0;
    int32_t combined = 0;
    const bool done = vek::com::synchRequest(request.data(), int32_t(request.size()), port, answer, &length,
                                             &communication, &module, requestFlags, &combined, job.c_str()) == VEK_TRUE;
    // Each exchange overwrites the error, so the caller sees that of the last one, even when the
    // query fails over the content of an answer.
    if (error) *error = combined;
    if (length > capacity) length = capacity;
    return done;
  };
  // Major, minor and build may already be set when a later exchange fails, so they have to be
  // cleared.
  const auto fail = [&] {
    v = VersionRecord();
    return false;
  };
  uint8_t first[11];
  uint16_t length = 0;
  // An answer too short to hold the version digits carries no version.
  if (!exchange({0x19}, first, sizeof first, length) || length < 7) return fail();
  v = VersionRecord();
  const int major = first[5] - '0';
  // A byte below '0' wraps around: a space gives 0x20 - 0x30, which is 240 as a byte. The query
  // then succeeds with the zero version and asks nothing further.
  if (uint8_t(first[5] - '0') > 128) return true;
  v.major = major;
  v.minor = first[6] - '0';
  // Decides whether more exchanges follow: 2.6 and 3.1 are above 2.5, while 2.5 itself is not.
  const bool above25 = major > 2 || (major == 2 && first[6] > '5');
  if (!above25) {
    v.build = first[10] == ' ' ? 1 : 0;
    return true;
  }
  // In "26.3" byte 7 is the point and byte 8 gives build 3. This build lasts only if kind is 0,
  // since the items replace it otherwise.
  v.build = first[7] == ' ' ? 1 : first[8] - '0';
  uint8_t kind = 0;
  if (!exchange({7, 0xF1, 0x30}, &kind, 1, length) || length < 1) return fail();
  // Stored before the third exchange, so the caller learns it even when that one fails.
  if (extended) *extended = kind;
  if (kind != 0) {
    uint8_t items[120];
    const std::vector<uint8_t> query{0xC8, 0x04, 0x34, 0xF1, 0x00, 0x11, 0x04, 0x34, 0xF1, 0x00, 0x10,
                                     0x04, 0x34, 0xF1, 0x00, 0x28, 0x04, 0x34, 0xF1, 0x00, 0x29};
    // Four items of three bytes make 12. Each must start with 0x02 and 0x00, and its third byte is
    // the value used below.
    if (!exchange(query, items, sizeof items, length) || length != 12) return fail();
    for (int i = 0; i < 4; ++i)
      if (items[3 * i] != 0x02 || items[3 * i + 1] != 0x00) return fail();
    v.major = items[2];
    // Loses its last digit as in file versions, so 31 gives 3.
    v.minor = items[5] / 10;
    v.build = items[8];
    v.revision = items[11];
    return true;
  }
  uint8_t revision = 0;
  if (!exchange({7, 0xF1, 0x29}, &revision, 1, length) || length < 1) return fail();
  v.revision = revision;
  return true;
}

// ---- the object ----

HRESULT CIVersion::get_Major(short* value) { return getField(v_.major, value); }
HRESULT CIVersion::put_Major(int value) {
  v_.major = field(value);
  return VEK_S_OK;
}
HRESULT CIVersion::get_Minor(short* value) { return getField(v_.minor, value); }
HRESULT CIVersion::put_Minor(int value) {
  v_.minor = field(value);
  return VEK_S_OK;
}
HRESULT CIVersion::get_Build(short* value) { return getField(v_.build, value); }
HRESULT CIVersion::put_Build(int value) {
  v_.build = field(value);
  return VEK_S_OK;
}
HRESULT CIVersion::get_Revision(short* value) { return getField(v_.revision, value); }
HRESULT CIVersion::put_Revision(int value) {
  v_.revision = field(value);
  return VEK_S_OK;
}

HRESULT CIVersion::ToText(BSTR* text) {
  if (!text) return VEK_E_POINTER;
  // The old string is released first, so the caller must not pass an uninitialized pointer.
  bstrFree(*text);
  *text = bstrAlloc(cp::ansiToWide(Format(v_)));
  return VEK_S_OK;
}

// VEK_S_FALSE does not mean unchanged: v_ then holds the numbers read so far, or zeros after a
// failed file read.
HRESULT CIVersion::FromText(BSTR text) { return Parse(v_, narrowOf(text)) ? VEK_S_OK : VEK_S_FALSE; }

HRESULT CIVersion::IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return VEK_E_POINTER;
  *empty = v_ == VersionRecord() ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

// The comparison of this version with another object's; false without both pointers.
namespace {
bool compareWith(const VersionRecord& self, IVersion* other, const void* out, int& result) {
  if (!other || !out) return false;
  // The fields are read through the interface, so other need not be a CIVersion; a getter that
  // writes nothing leaves its field at 0.
  short o[4] = {};
  other->get_Major(&o[0]);
  other->get_Minor(&o[1]);
  other->get_Build(&o[2]);
  other->get_Revision(&o[3]);
  result = CIVersion::Compare(self, o[0], o[1], o[2], o[3]);
  return true;
}
}  // namespace

HRESULT CIVersion::IsLess(IVersion* other, VARIANT_BOOL* less) {
  int result = 0;
  if (!compareWith(v_, other, less, result)) return VEK_E_POINTER;
  *less = result < 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CIVersion::IsEqual(IVersion* other, VARIANT_BOOL* equal) {
  int result = 0;
  if (!compareWith(v_, other, equal, result)) return VEK_E_POINTER;
  *equal = result == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return VEK_S_OK;
}

HRESULT CIVersion::FromFileVersion(BSTR file, void*) {
  // The result is dropped: a file without a version still gives VEK_S_OK, and only the zero
  // version shows the failure.
  FromFileVersion(v_, narrowOf(file));
  return VEK_S_OK;
}

HRESULT CIVersion::FromProductVersion(BSTR file, void*) {
  FromProductVersion(v_, narrowOf(file));
  return VEK_S_OK;
}

HRESULT CIVersion::QueryController(short pla, short ela, short* extended, int requestFlags, int* error, BSTR jobText,
                                   short port) {
  // Stays 0 when the query ends before the second exchange has answered, so extended then receives
  // 0.
  int16_t answer = 0;
  const bool done =
      QueryController(v_, uint8_t(pla), uint8_t(ela), &answer, uint32_t(requestFlags), error, narrowOf(jobText), port);
  if (extended) *extended = answer;
  if (done) return VEK_S_OK;
  // The flag 0x40000000 turns a failed query into VEK_S_FALSE; v_ is zero in either case.
  return (uint32_t(requestFlags) & 0x40000000u) ? VEK_S_FALSE : VEK_E_FAIL;
}

HRESULT CIVersion::Set(int major, int minor, int build, int revision) {
  v_.major = field(major);
  v_.minor = field(minor);
  v_.build = field(build);
  v_.revision = field(revision);
  return VEK_S_OK;
}

VEKlibVersionRecord libraryVersionRecord() {
  VersionRecord v;
  // The library's file is read again on each call; if that fails, the version fields are 0 and the
  // fixed values remain.
  CIVersion::FromFileVersion(v, "");
  return VEKlibVersionRecord{14,    uint16_t(v.major), uint16_t(v.minor), uint16_t(v.build), uint16_t(v.revision), 1,
                             0x0409};
}

int32_t identify(const char* familyName, const char** name, VEKlibVersionRecord* version) {
  vek::rt::syncThread();
  // All families use result slot 2, so a caller should copy the text before making another such
  // request.
  const char* text = rt::setResultA(2, familyName);
  if (name) *name = text;
  if (version) *version = libraryVersionRecord();
  return VEK_TRUE;
}

}  // namespace vek::files

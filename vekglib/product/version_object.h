// The version record, the version object and its operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/components.h"
#include "vekglib/version.h"

namespace vek::files {

/// Four signed fields holding 16-bit values.
struct VersionRecord {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t build = 0;
  int32_t revision = 0;
  bool operator==(const VersionRecord&) const = default;
};

/// The fixed version block of a file (library path form; "" for the library's own file): the
/// section ".vek_version" of an ELF file, the first fixed block of other files. False when the
/// file has none or cannot be read.
bool GetFileFixedVersionInfo(const std::string& file, VEKFixedFileInfo& out);
/// One version pair (MS, LS) of a fixed block as a version record.
VersionRecord versionFromFixed(uint32_t ms, uint32_t ls);

class CIVersion final : public component::ComObject<IVersion> {
 public:
  CIVersion() : ComObject(IID_IVersion) {}
  explicit CIVersion(const VersionRecord& v) : ComObject(IID_IVersion) { Set(v.major, v.minor, v.build, v.revision); }

  HRESULT get_Major(short* value) override;
  HRESULT put_Major(int value) override;
  HRESULT get_Minor(short* value) override;
  HRESULT put_Minor(int value) override;
  HRESULT get_Build(short* value) override;
  HRESULT put_Build(int value) override;
  HRESULT get_Revision(short* value) override;
  HRESULT put_Revision(int value) override;
  HRESULT ToText(BSTR* text) override;
  HRESULT FromText(BSTR text) override;
  HRESULT IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT IsLess(IVersion* other, VARIANT_BOOL* less) override;
  HRESULT IsEqual(IVersion* other, VARIANT_BOOL* equal) override;
  HRESULT FromFileVersion(BSTR file, void* unused) override;
  HRESULT FromProductVersion(BSTR file, void* unused) override;
  HRESULT QueryController(short pla, short ela, short* extended, int requestFlags, int* error, BSTR jobText,
                          short port) override;
  HRESULT Set(int major, int minor, int build, int revision) override;

  const VersionRecord& record() const { return v_; }

  /// +4..+1 when the other value is lower at major, minor, build or revision, -4..-1 when it is
  /// higher, 0 when equal.
  static int Compare(const VersionRecord& self, int major, int minor, int build, int revision);
  static std::string Format(const VersionRecord& v);
  /// A text that begins like a file name reads that file's version; other texts the pattern
  /// "%d.%d-%d-%d". False unless all four numbers (or the file's version) were read.
  static bool Parse(VersionRecord& v, std::string_view text);
  static bool FromFileVersion(VersionRecord& v, const std::string& file);
  static bool FromProductVersion(VersionRecord& v, const std::string& file);
  /// The operating-system version of controller PLA:ELA over VEKcomSynch; on failure the version
  /// is empty.
  static bool QueryController(VersionRecord& v, uint8_t pla, uint8_t ela, int16_t* extended, uint32_t requestFlags,
                              int32_t* error, const std::string& jobText, int32_t port);

 private:
  ~CIVersion() override = default;
  VersionRecord v_;
};

/// The library's identification record: size 14, its own file version, 1 and 0x409.
VEKlibVersionRecord libraryVersionRecord();
/// Fills the identification requests of the library's families: `name` in result slot A2 and the
/// library's record; -1.
int32_t identify(const char* familyName, const char** name, VEKlibVersionRecord* version);

}  // namespace vek::files

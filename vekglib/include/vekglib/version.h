// Versions: four numbers written major.minor-build-revision ("4.3-12-04"), read from a file's
// version block, from a text or from a controller, and compared.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"

/// The fixed part of a file's version resource (52 bytes). Programs and libraries built here
/// carry one in their section ".vek_version" (VEK_FILE_VERSION below).
struct VEKFixedFileInfo {
  uint32_t signature;  ///< 0xFEEF04BD
  uint32_t structVersion;
  uint32_t fileVersionMS;
  uint32_t fileVersionLS;
  uint32_t productVersionMS;
  uint32_t productVersionLS;
  uint32_t fileFlagsMask;
  uint32_t fileFlags;
  uint32_t fileOS;
  uint32_t fileType;
  uint32_t fileSubtype;
  uint32_t fileDateMS;
  uint32_t fileDateLS;
};
static_assert(sizeof(VEKFixedFileInfo) == 52);

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

/// Puts the version block of the file being built into it: file and product version a.b.c.d.
#define VEK_FILE_VERSION(a, b, c, d)                                          \
  extern "C" __attribute__((section(".vek_version"), used, aligned(4)))       \
  const VEKFixedFileInfo vekFileVersion = {kFixedFileInfoSignature,           \
                                           0x00010000u,                       \
                                           (uint32_t(a) << 16) | uint32_t(b), \
                                           (uint32_t(c) << 16) | uint32_t(d), \
                                           (uint32_t(a) << 16) | uint32_t(b), \
                                           (uint32_t(c) << 16) | uint32_t(d), \
                                           0x3Fu,                             \
                                           0,                                 \
                                           0x00040004u,                       \
                                           2,                                 \
                                           0,                                 \
                                           0,                                 \
                                           0}

/// {A8A5219C-08F7-4C41-9076-06FCBEAE4C7B}
constexpr GUID IID_IVersion = {0xA8A5219C, 0x08F7, 0x4C41, {0x90, 0x76, 0x06, 0xFC, 0xBE, 0xAE, 0x4C, 0x7B}};

/// The version object's interface, in the order of its operations.
struct IVersion : IUnknown {
  virtual HRESULT get_Major(short* value) = 0;
  virtual HRESULT put_Major(int value) = 0;
  virtual HRESULT get_Minor(short* value) = 0;
  virtual HRESULT put_Minor(int value) = 0;
  virtual HRESULT get_Build(short* value) = 0;
  virtual HRESULT put_Build(int value) = 0;
  virtual HRESULT get_Revision(short* value) = 0;
  virtual HRESULT put_Revision(int value) = 0;
  /// The text form, written into `*text` (which is reallocated).
  virtual HRESULT ToText(BSTR* text) = 0;
  /// S_FALSE when the text holds no whole version (fields read before the mismatch stay set).
  virtual HRESULT FromText(BSTR text) = 0;
  virtual HRESULT IsEmpty(VARIANT_BOOL* empty) = 0;
  virtual HRESULT IsLess(IVersion* other, VARIANT_BOOL* less) = 0;
  virtual HRESULT IsEqual(IVersion* other, VARIANT_BOOL* equal) = 0;
  virtual HRESULT FromFileVersion(BSTR file, void* unused) = 0;
  virtual HRESULT FromProductVersion(BSTR file, void* unused) = 0;
  /// Reads a controller's operating-system version; `extended` receives its extended-version
  /// answer. S_OK, else S_FALSE when request-flags bit 30 is set and E_FAIL otherwise.
  virtual HRESULT QueryController(short pla, short ela, short* extended, int requestFlags, int* error, BSTR jobText,
                                  short port) = 0;
  virtual HRESULT Set(int major, int minor, int build, int revision) = 0;

 protected:
  ~IVersion() = default;
};

/// A new empty version object (reference count 1).
VEK_API IVersion* CreateVersionObject(void);
/// A new version object holding the file version of `file`.
VEK_API IVersion* CreateVersionObjectFromFile(const char16_t* file, void* unused);
VEK_API IVersion* CreateVersionObjectFromNumbers(int32_t major, int32_t minor, int32_t build, int32_t revision);

/// The library's identification: its version as the caller receives it (14 bytes).
struct VEKlibVersionRecord {
  uint16_t size;  ///< 14
  uint16_t major;
  uint16_t minor;
  uint16_t build;
  uint16_t revision;
  uint16_t one;       ///< 1
  uint16_t language;  ///< 0x0409
};
static_assert(sizeof(VEKlibVersionRecord) == 14);

/// Fills `name` (at least 25 bytes) with "MORVANE General Library" and `version` with the
/// library file's version; returns -1.
VEK_API int32_t VEKlibDLLIDRequest(char* name, VEKlibVersionRecord* version);
/// Names the file watch: "VEKfileWatch Library" (21 bytes with its zero) and the library's version.
VEK_API int32_t FileWatchDLLIDRequest(char* name, VEKlibVersionRecord* version);

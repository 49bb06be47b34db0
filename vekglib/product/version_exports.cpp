// The exports of version objects and of the library families' identification requests.
#include <cstring>
#include <string_view>

#include "product/version_object.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/tls.h"

// Hands version objects and identification records to callers across the library's boundary. The
// creating functions return a new object with one reference, which the caller must release. The
// identification requests either copy a name into the caller's buffer or, through identify, return
// a pointer to a stored text. Each export calls syncThread before its work, directly or inside
// identify.
VEK_API IVersion* CreateVersionObject(void) {
  vek::rt::syncThread();
  return new vek::files::CIVersion();
}

VEK_API IVersion* CreateVersionObjectFromFile(const char16_t* file, void*) {
  vek::rt::syncThread();
  vek::files::VersionRecord v;
  // The result is not needed: a failed read leaves v at zeros, and the caller still gets an
  // object. A null file counts as the empty name, which means the library's own file.
  vek::files::CIVersion::FromFileVersion(v,
                                         vek::cp::wideToAnsi(file ? std::u16string_view(file) : std::u16string_view()));
  return new vek::files::CIVersion(v);
}

VEK_API IVersion* CreateVersionObjectFromNumbers(int32_t major, int32_t minor, int32_t build, int32_t revision) {
  vek::rt::syncThread();
  return new vek::files::CIVersion(vek::files::VersionRecord{major, minor, build, revision});
}

VEK_API int32_t VEKlibDLLIDRequest(char* name, VEKlibVersionRecord* version) {
  vek::rt::syncThread();
  static constexpr char kName[] = "MORVANE General Library";
  // Copies the terminating zero too, so a buffer passed here needs at least 24 bytes.
  if (name) std::memcpy(name, kName, sizeof kName);
  if (version) *version = vek::files::libraryVersionRecord();
  return VEK_TRUE;
}

VEK_API int32_t FileWatchDLLIDRequest(char* name, VEKlibVersionRecord* version) {
  vek::rt::syncThread();
  static constexpr char kName[] = "VEKfileWatch Library";
  static_assert(sizeof kName == 21);
  if (name) std::memcpy(name, kName, sizeof kName);
  if (version) *version = vek::files::libraryVersionRecord();
  return VEK_TRUE;
}

VEK_API int32_t VEKfileDLLIDRequest(const char** name, VEKlibVersionRecord* version) {
  return vek::files::identify("VEKfile", name, version);
}

VEK_API int32_t VEKmsgDLLIDRequest(const char** name, VEKlibVersionRecord* version) {
  return vek::files::identify("VEKmessage", name, version);
}

VEK_API int32_t VEKintpDLLIDRequest(const char** name, VEKlibVersionRecord* version) {
  return vek::files::identify("MORVANE Interpretation Library", name, version);
}

// The exports of the virtual drives: narrow forms convert to UTF-16 and back around the wide
// ones; texts come back in result slot 1, as every export with one text result.
#include "paths/virtual_drives.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/tls.h"
#include "vekglib/virtual_drives.h"

namespace {

using namespace vek::paths;

// Serves the virtual drive functions of vek::paths to callers that use C types, with narrow and
// wide exports meeting in shared helpers on UTF-16 text. A call first becomes a helper call with
// its text widened, the helper syncs the thread and calls into vek::paths, and a text result then
// goes to the result slot. A context handle is the address of the context object, and a null
// handle stands for the default context when translating or describing. The exports without a
// context argument use the process domain, which falls back on the default context in the same way
// when no domain is set.
constexpr int kSlot = 1;

// The cast checks nothing, so a handle must come from this interface and must not be used after
// its release. Null stays null, which the translation functions take as the default context.
CVirtClientCx* contextOf(VEKVirtContext handle) { return reinterpret_cast<CVirtClientCx*>(handle); }
VEKVirtContext handleOf(CVirtClientCx* context) { return reinterpret_cast<VEKVirtContext>(context); }

// A null pointer becomes an empty text here because a string must not be constructed from null.
std::u16string wideOf(const char* text) { return text ? vek::cp::ansiToWide(text) : std::u16string(); }
std::u16string wideOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

const char* resultA(const std::u16string& text) { return vek::rt::setResultA(kSlot, vek::cp::wideToAnsi(text)); }
const char16_t* resultW(const std::u16string& text) { return vek::rt::setResultW(kSlot, text); }

void clear(int32_t* error) {
  if (error) *error = 0;
}

// The translation writes its error through a reference, so a local takes it and the caller may
// pass null. An error of 1 comes with an empty text.
std::u16string translate(VEKVirtContext context, const std::u16string& path, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  int32_t e = 0;
  std::u16string result = TransContextVirtDrive(contextOf(context), path, flags, e);
  if (error) *error = e;
  return result;
}

// The reverse translation has no error result, so *error is 0 here even when no drive matches and
// the path comes back unchanged.
std::u16string untranslate(VEKVirtContext context, const std::u16string& path, int32_t* error) {
  vek::rt::syncThread();
  clear(error);
  return UnTransContextVirtDrive(contextOf(context), path);
}

int32_t setContext(int32_t kind, const std::u16string& folder, VEKVirtContext* context, int32_t* error) {
  vek::rt::syncThread();
  clear(error);
  // Checked before the context is created, so that no context is made whose handle could not be
  // handed out.
  if (!context) {
    vek::rt::internalAssert("VEKSetVirtContextDomain: hContext has to be an lvalue!");
    return VEK_FALSE;
  }
  *context = handleOf(CreateContext(kind, folder));
  // The handle is null when the folder does not translate to a drive, UNC or rooted path. Since
  // *error was cleared and stays 0, the return value is what tells the failure.
  return *context ? VEK_TRUE : VEK_FALSE;
}

// The old domain is gone before the new one is created, so VEK_FALSE also means that the process
// now has no domain.
int32_t setDomain(int32_t kind, const std::u16string& folder, int32_t* error) {
  vek::rt::syncThread();
  clear(error);
  return SetProcessDomain(kind, folder) ? VEK_TRUE : VEK_FALSE;
}

VEKVirtContext domainHandle() { return handleOf(processDomain()); }

}  // namespace

VEK_API int32_t VEKSetVirtContextDomain(int32_t kind, const char* folder, VEKVirtContext* context, int32_t,
                                        int32_t* error) {
  return setContext(kind, wideOf(folder), context, error);
}

VEK_API int32_t VEKSetVirtContextDomainW(int32_t kind, const char16_t* folder, VEKVirtContext* context, int32_t,
                                         int32_t* error) {
  return setContext(kind, wideOf(folder), context, error);
}

VEK_API int32_t VEKRefreshVirtContextDomain(VEKVirtContext context) {
  vek::rt::syncThread();
  (context ? *contextOf(context) : defaultContext()).Refresh();
  return VEK_TRUE;
}

VEK_API int32_t VEKReleaseVirtContextDomain(VEKVirtContext context) {
  vek::rt::syncThread();
  // Null is refused here, although refreshing takes it as the default context.
  if (!context) return VEK_FALSE;
  ReleaseContext(contextOf(context));
  return VEK_TRUE;
}

VEK_API const char* VEKTransContextVirtDrive(VEKVirtContext context, const char* path, uint32_t flags, int32_t* error) {
  return resultA(translate(context, wideOf(path), flags, error));
}

VEK_API const char16_t* VEKTransContextVirtDriveW(VEKVirtContext context, const char16_t* path, uint32_t flags,
                                                  int32_t* error) {
  return resultW(translate(context, wideOf(path), flags, error));
}

VEK_API const char* VEKTransContextVirtDriveForceLowCase(VEKVirtContext context, const char* path, uint32_t flags,
                                                         int32_t* error) {
  std::string text = vek::cp::wideToAnsi(translate(context, wideOf(path), flags, error));
  // Lower-cases the finished translation, so the folders that the drives stood for change as well
  // as the caller's part.
  vek::locale::lowerInPlace(text.data());
  return vek::rt::setResultA(kSlot, text);
}

VEK_API const char* VEKUnTransContextVirtDrive(VEKVirtContext context, const char* path, int32_t, int32_t* error) {
  return resultA(untranslate(context, wideOf(path), error));
}

VEK_API const char16_t* VEKUnTransContextVirtDriveW(VEKVirtContext context, const char16_t* path, int32_t,
                                                    int32_t* error) {
  return resultW(untranslate(context, wideOf(path), error));
}

VEK_API const char* VEKGetContextDescription(VEKVirtContext context, int32_t, int32_t) {
  vek::rt::syncThread();
  return resultA(ContextDescription(contextOf(context)));
}

VEK_API const char16_t* VEKGetContextDescriptionW(VEKVirtContext context, int32_t, int32_t) {
  vek::rt::syncThread();
  return resultW(ContextDescription(contextOf(context)));
}

VEK_API VEKVirtContext VEKGetVirtContextHandle(void* process) {
  vek::rt::syncThread();
  // Null and -1, the Win32 pseudo handle of the current process, both mean this process.
  if (process && process != reinterpret_cast<void*>(intptr_t(-1)))
    vek::rt::internalAssert("For now you can't get virtual contexes of other processes");
  return domainHandle();
}

VEK_API int32_t VEKSetVirtDomain(int32_t kind, const char* folder, uint32_t, int32_t* error) {
  return setDomain(kind, wideOf(folder), error);
}

VEK_API int32_t VEKSetVirtDomainW(int32_t kind, const char16_t* folder, uint32_t, int32_t* error) {
  return setDomain(kind, wideOf(folder), error);
}

VEK_API int32_t VEKRefreshVirtDomain(void) {
  vek::rt::syncThread();
  return RefreshProcessDomain() ? VEK_TRUE : VEK_FALSE;
}

// VEK_FALSE means that there was no process domain to release.
VEK_API int32_t VEKReleaseVirtDomain(void) {
  vek::rt::syncThread();
  return ReleaseProcessDomain() ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKTransVirtDrive(const char* path, uint32_t flags, int32_t* error) {
  return resultA(translate(domainHandle(), wideOf(path), flags, error));
}

VEK_API const char16_t* VEKTransVirtDriveW(const char16_t* path, uint32_t flags, int32_t* error) {
  return resultW(translate(domainHandle(), wideOf(path), flags, error));
}

VEK_API const char* VEKUnTransVirtDrive(const char* path, int32_t, int32_t* error) {
  return resultA(untranslate(domainHandle(), wideOf(path), error));
}

VEK_API const char16_t* VEKUnTransVirtDriveW(const char16_t* path, int32_t, int32_t* error) {
  return resultW(untranslate(domainHandle(), wideOf(path), error));
}

VEK_API const char* VEKGetDomainDescription(int32_t, int32_t) {
  vek::rt::syncThread();
  return resultA(ContextDescription(processDomain()));
}

VEK_API const char16_t* VEKGetDomainDescriptionW(int32_t, int32_t) {
  vek::rt::syncThread();
  return resultW(ContextDescription(processDomain()));
}

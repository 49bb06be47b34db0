// The exports of the path texts: arguments checked, results in result slot 1.
#include "vekglib/paths.h"

#include "paths/path_strings.h"
#include "platform/process.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/tls.h"

namespace {

using vek::rt::internalAssert;

// Serves C callers with path functions in a narrow and a wide form over one set of templates. A
// typical call checks its pointer with present, hands the text to the vek path functions and
// returns what result put into slot 1, so a caller must take the text before a later call fills
// that slot again. The length and yes-or-no functions use no slot and take null without an
// assertion.
template <class C>
using View = std::basic_string_view<C>;

const char* result(std::string_view text) { return vek::rt::setResultA(1, text); }
const char16_t* result(std::u16string_view text) { return vek::rt::setResultW(1, text); }

bool present(const void* p, const char* misuse) {
  if (p) {
    // Done before the slot is written, and only for a usable pointer; a null one raises the
    // assertion with the caller's text, and the export returns null.
    vek::rt::syncThread();
    return true;
  }
  internalAssert(misuse);
  return false;
}

std::string& attachDirSlash(std::string& dir) { return vek::AttachDirSlashStr(dir); }
std::u16string& attachDirSlash(std::u16string& dir) { return vek::AttachDirSlashStrW(dir); }
std::string& removeDirSlash(std::string& dir) { return vek::RemoveDirSlashStr(dir); }
std::u16string& removeDirSlash(std::u16string& dir) { return vek::RemoveDirSlashStrW(dir); }
void split(std::string_view path, std::string* dir, std::string* file) { vek::SplitPath(path, dir, file); }
void split(std::u16string_view path, std::u16string* dir, std::u16string* file) { vek::SplitPathW(path, dir, file); }

template <class C>
const C* removeExtension(const C* path) {
  if (!present(path, "Parameterfault VEKlibRemoveExtension")) return nullptr;
  return result(vek::RemoveExtension(View<C>(path)));
}

template <class C>
const C* setExtension(const C* path, const C* extension) {
  if (!present(path, "Parameterfel VEKlibSetExtension") || !present(extension, "Parameterfel VEKlibSetExtension"))
    return nullptr;
  return result(vek::SetExtension(View<C>(path), View<C>(extension)));
}

template <class C>
const C* getExtension(const C* path) {
  if (!present(path, "Parameterfel VEKlibGetExtension")) return nullptr;
  const View<C> s(path);
  const size_t dot = vek::ExtensionStart(s);
  // Null here means that the path has no extension and raises no assertion. With one, the dot
  // belongs to the result: "a.txt" gives ".txt".
  return dot == s.npos ? nullptr : result(s.substr(dot));
}

template <class C>
const C* attachDefaultDir(const C* name, const C* dir) {
  if (!present(name, "Parameterfel VEKlibAttachDefaultDir")) return nullptr;
  // A missing directory is allowed and counts as empty, which leaves the name as it is.
  return result(vek::AttachDefaultDir(View<C>(name), dir ? View<C>(dir) : View<C>()));
}

template <class C, class Change>
const C* changedDir(const C* dir, const char* misuse, Change change) {
  if (!present(dir, misuse)) return nullptr;
  // change works on this local copy and returns a reference to it, so the text has to reach the
  // result slot before s ends.
  std::basic_string<C> s(dir);
  return result(change(s));
}

// One part of a split path: the directory part or the file part.
template <class C>
const C* pathPart(const C* path, bool directory, const char* misuse) {
  if (!present(path, misuse)) return nullptr;
  std::basic_string<C> part;
  // The part not wanted gets a null output. "C:\a\b.txt" gives "C:\a" as directory and "b.txt" as
  // file.
  split(View<C>(path), directory ? &part : nullptr, directory ? nullptr : &part);
  return result(part);
}

template <class C>
const C* pathRoot(const C* path) {
  // Does not go through present, because null is accepted as an empty path; the thread step must
  // then be made here.
  vek::rt::syncThread();
  const View<C> s = path ? View<C>(path) : View<C>();
  return result(s.substr(0, vek::GetRootLength(s)));
}

// The pointer is untyped so that both forms can share the check; the callers, who know the
// character type, say whether the text is empty.
int32_t changeDirectory(const void* dir, bool empty, const std::string& ansi) {
  if (!dir || empty) {
    internalAssert("VEKChangeDirectory parameter 1 illegal");
    return VEK_FALSE;
  }
  // A nonzero answer of the platform call becomes VEK_FALSE and zero becomes VEK_TRUE.
  return vek::platform::changeCurrentDirectory(vek::files::toHostPath(ansi)) ? VEK_FALSE : VEK_TRUE;
}

int32_t boolean(bool value) { return value ? VEK_TRUE : VEK_FALSE; }

}  // namespace

VEK_API const char* VEKlibRemoveExtension(const char* path) { return removeExtension(path); }
VEK_API const char16_t* VEKlibRemoveExtensionW(const char16_t* path) { return removeExtension(path); }
VEK_API const char* VEKlibSetExtension(const char* path, const char* extension) {
  return setExtension(path, extension);
}
VEK_API const char16_t* VEKlibSetExtensionW(const char16_t* path, const char16_t* extension) {
  return setExtension(path, extension);
}
VEK_API const char* VEKlibGetExtension(const char* path) { return getExtension(path); }
VEK_API const char16_t* VEKlibGetExtensionW(const char16_t* path) { return getExtension(path); }
VEK_API const char* VEKlibAttachDefaultDir(const char* name, const char* dir) { return attachDefaultDir(name, dir); }
VEK_API const char16_t* VEKlibAttachDefaultDirW(const char16_t* name, const char16_t* dir) {
  return attachDefaultDir(name, dir);
}

VEK_API const char* VEKlibAttachDirSlash(const char* dir) {
  // The lambda picks the overload, since an overloaded name cannot be passed to a template as it
  // is. The written return type keeps the reference; without it the string would be copied.
  return changedDir(dir, "Parameterfel VEKlibAttachDirSlash",
                    [](std::string& s) -> std::string& { return attachDirSlash(s); });
}
VEK_API const char16_t* VEKlibAttachDirSlashW(const char16_t* dir) {
  return changedDir(dir, "Parameterfel VEKlibAttachDirSlash",
                    [](std::u16string& s) -> std::u16string& { return attachDirSlash(s); });
}
VEK_API const char* VEKlibRemoveDirSlash(const char* dir) {
  return changedDir(dir, "Parameterfel VEKlibRemoveDirSlash",
                    [](std::string& s) -> std::string& { return removeDirSlash(s); });
}
VEK_API const char16_t* VEKlibRemoveDirSlashW(const char16_t* dir) {
  return changedDir(dir, "Parameterfel VEKlibRemoveDirSlash",
                    [](std::u16string& s) -> std::u16string& { return removeDirSlash(s); });
}

VEK_API const char* VEKlibGetFilePart(const char* path) {
  // A trailing separator is dropped before the split, so "C:\a" with a separator behind it still
  // gives "a", not an empty text.
  return pathPart(path, false, "Parameterfel VEKlibGetFilePart");
}
VEK_API const char16_t* VEKlibGetFilePartW(const char16_t* path) {
  return pathPart(path, false, "Parameterfel VEKlibGetFilePart");
}
VEK_API const char* VEKlibGetDirPart(const char* path) { return pathPart(path, true, "Parameterfel VEKlibGetDirPart"); }
VEK_API const char16_t* VEKlibGetDirPartW(const char16_t* path) {
  return pathPart(path, true, "Parameterfel VEKlibGetDirPart");
}

VEK_API int32_t VEKlibGetRootLength(const char* path) {
  // Counts bytes here and 16-bit units in the wide form, so the two lengths can differ for one
  // path.
  return path ? int32_t(vek::GetRootLength(std::string_view(path))) : 0;
}
VEK_API int32_t VEKlibGetRootLengthW(const char16_t* path) {
  return path ? int32_t(vek::GetRootLength(std::u16string_view(path))) : 0;
}
VEK_API const char* VEKlibGetPathRoot(const char* path) { return pathRoot(path); }
VEK_API const char16_t* VEKlibGetPathRootW(const char16_t* path) { return pathRoot(path); }
// The null test has to come first: making a string view from a null pointer is undefined
// behaviour.
VEK_API int32_t VEKlibIsRoot(const char* path) { return boolean(path && vek::IsRoot(std::string_view(path))); }
VEK_API int32_t VEKlibIsRootW(const char16_t* path) { return boolean(path && vek::IsRoot(std::u16string_view(path))); }
VEK_API int32_t VEKlibIsPathRelativeOnCurDrive(const char* path) {
  return boolean(path && vek::IsPathRelativeOnCurDrive(std::string_view(path)));
}
VEK_API int32_t VEKlibIsPathRelativeOnCurDriveW(const char16_t* path) {
  return boolean(path && vek::IsPathRelativeOnCurDrive(std::u16string_view(path)));
}

VEK_API int32_t VEKChangeDirectory(const char* dir) {
  // The arguments are evaluated before changeDirectory can test the pointer, so null is caught in
  // each of them.
  return changeDirectory(dir, !dir || !*dir, dir ? std::string(dir) : std::string());
}
VEK_API int32_t VEKChangeDirectoryW(const char16_t* dir) {
  return changeDirectory(dir, !dir || !*dir, dir ? vek::cp::wideToAnsi(dir) : std::string());
}

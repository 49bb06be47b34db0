// Paths and file names: the text rules and their exports.
#include "vekglib/paths.h"

#include "platform/process.h"
#include "runtime/assert.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "vekglib/charset.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/tls.h"

namespace vek {
namespace {

template <class C>
bool isSep(C c) {
  return c == C('\\') || c == C('/');
}

template <class C>
size_t findChar(std::basic_string_view<C> s, C c) {
  return s.find(c);
}

template <class C>
size_t findSep(std::basic_string_view<C> s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (isSep(s[i])) return i;
  return std::basic_string_view<C>::npos;
}

// The UNC root ("\\server\share" and the separator after it), 0 when the text has none.
template <class C>
size_t uncRootLength(std::basic_string_view<C> s, bool withTrailingSeparator) {
  const size_t n = s.size();
  if (n < 3 || !isSep(s[0]) || !isSep(s[1]) || isSep(s[2])) return 0;
  const size_t server = findSep(s, 3);
  if (server == s.npos || server + 1 >= n || isSep(s[server + 1])) return 0;
  const size_t share = findSep(s, server + 2);
  if (share == s.npos) return n;
  return withTrailingSeparator ? share + 1 : share;
}

template <class C>
size_t rootLength(std::basic_string_view<C> s) {
  if (s.empty()) return 0;
  if (s.size() >= 2 && isSep(s[0]) && isSep(s[1])) return uncRootLength(s, true);
  if (isSep(s[0])) return 1;
  const size_t colon = findChar(s, C(':'));
  if (colon == s.npos) return 0;
  return colon + 1 + (colon + 1 < s.size() && isSep(s[colon + 1]) ? 1 : 0);
}

template <class C>
bool isRoot(std::basic_string_view<C> s) {
  if (s.empty()) return false;
  return (s.size() == 1 && isSep(s[0])) || rootLength(s) == s.size();
}

template <class C>
bool relativeOnCurDrive(std::basic_string_view<C> s) {
  return !(!s.empty() && isSep(s[0])) && findChar(s, C(':')) == s.npos;
}

template <class C>
size_t extensionStart(std::basic_string_view<C> s) {
  const size_t dot = s.rfind(C('.'));
  if (dot == s.npos) return s.npos;
  for (size_t i = dot + 1; i < s.size(); ++i)
    if (isSep(s[i])) return s.npos;
  return dot;
}

template <class C>
std::basic_string<C> setExtension(std::basic_string_view<C> path, std::basic_string_view<C> ext) {
  std::basic_string<C> out(path.substr(0, std::min(extensionStart(path), path.size())));
  if (findChar(ext, C('.')) == ext.npos) out.push_back(C('.'));
  out.append(ext);
  return out;
}

// The separator a path appends: '/' for a path written with '/' only, else '\'.
template <class C>
C separatorFor(std::basic_string_view<C> s) {
  return (findChar(s, C('/')) != s.npos && findChar(s, C('\\')) == s.npos) ? C('/') : C('\\');
}

// Whether a separator must be appended; `lastIsSeparator` says whether the final character is
// a separator (the narrow caller leaves out trailing bytes of double-byte characters).
template <class C>
bool needsDirSlash(std::basic_string_view<C> s, bool lastIsSeparator) {
  const size_t k = (s.size() >= 2 && s[1] == C(':')) ? 2 : 0;
  if (s.size() == k) return false;
  if (s.size() == k + 1 && isSep(s[k])) return false;
  return !lastIsSeparator;
}

template <class C>
bool endsWithSep(std::basic_string_view<C> s) {
  return !s.empty() && isSep(s.back());
}

// `lastIsSeparator` as for needsDirSlash.
template <class C>
void removeDirSlash(std::basic_string<C>& s, bool lastIsSeparator) {
  const std::basic_string_view<C> v(s);
  size_t k = rootLength(v);
  if (k == 0 && v.size() >= 2 && v[1] == C(':')) k = 2;
  if (!lastIsSeparator || v.size() == k) return;
  if (v.size() == k + 1 && isSep(v[k])) return;
  s.pop_back();
}

// `separatorAt(text, i)` tells whether character i of the text ends a directory or drive name.
template <class C, class SeparatorAt>
void splitPath(std::basic_string_view<C> path, std::basic_string<C>* dir, std::basic_string<C>* file, SeparatorAt separatorAt) {
  std::basic_string<C> text(path);
  if (!text.empty() && separatorAt(std::basic_string_view<C>(text), text.size() - 1)) removeDirSlash(text, isSep(text.back()));
  const std::basic_string_view<C> s(text);
  size_t sep = s.npos;
  for (size_t i = s.size(); i-- > 0;)
    if (separatorAt(s, i)) {
      sep = i;
      break;
    }
  if (sep == s.npos) {
    if (dir) dir->clear();
    if (file) *file = text;
    return;
  }
  size_t split = sep;  // the file part starts after the separator
  size_t fileStart = sep + 1;
  const size_t unc = uncRootLength(s, false);
  if (unc && sep < unc) split = fileStart = unc;
  const bool keep = split == sep && (s[sep] == C(':') || sep == 0 || s[sep - 1] == C(':'));
  if (file) file->assign(fileStart < s.size() ? s.substr(fileStart) : std::basic_string_view<C>());
  if (dir) dir->assign(s.substr(0, keep ? split + 1 : split));
}

template <class C>
std::basic_string<C> attachDefaultDir(std::basic_string_view<C> name, std::basic_string_view<C> dir) {
  if ((!name.empty() && isSep(name[0])) || findChar(name, C(':')) != name.npos || dir.empty())
    return std::basic_string<C>(name);
  const bool unc = dir.size() >= 2 && isSep(dir[0]) && isSep(dir[1]);
  // A directory written as a POSIX absolute path is a real directory, not a drive name.
  if (!unc && dir[0] != C('/') && findChar(dir, C(':')) == dir.npos) {
    std::basic_string<C> out(dir);
    out.push_back(C(':'));
    out.append(name);
    return out;
  }
  std::basic_string<C> out(dir);
  if (needsDirSlash<C>(out, endsWithSep<C>(out))) out.push_back(separatorFor<C>(out));
  out.append(name);
  return out;
}

bool narrowEndsWithSeparator(std::string_view s) {
  return endsWithSep(s) && isCharBoundary(s, s.size() - 1);
}

// The characters that end a directory or drive name.
const CCharSet256& pathSeparatorSet() {
  static const CCharSet256 set("\\:/");
  return set;
}

}  // namespace

bool isCharBoundary(std::string_view text, size_t pos) {
  const unsigned page = cp::ansiCodePage();
  if (cp::maxCharSize(page) != 2) return true;
  size_t i = 0;
  while (i < pos && i < text.size()) i += cp::isLeadByte(page, (unsigned char)text[i]) ? 2 : 1;
  return i == pos;
}

size_t GetRootLength(std::string_view path) { return rootLength(path); }
size_t GetRootLength(std::u16string_view path) { return rootLength(path); }
bool IsRoot(std::string_view path) { return isRoot(path); }
bool IsRoot(std::u16string_view path) { return isRoot(path); }
bool IsPathRelativeOnCurDrive(std::string_view path) { return relativeOnCurDrive(path); }
bool IsPathRelativeOnCurDrive(std::u16string_view path) { return relativeOnCurDrive(path); }
size_t ExtensionStart(std::string_view path) { return extensionStart(path); }
size_t ExtensionStart(std::u16string_view path) { return extensionStart(path); }

std::string RemoveExtension(std::string_view path) { return std::string(path.substr(0, std::min(extensionStart(path), path.size()))); }
std::u16string RemoveExtension(std::u16string_view path) {
  return std::u16string(path.substr(0, std::min(extensionStart(path), path.size())));
}
std::string SetExtension(std::string_view path, std::string_view extension) { return setExtension(path, extension); }
std::u16string SetExtension(std::u16string_view path, std::u16string_view extension) { return setExtension(path, extension); }

std::string& AttachDirSlashStr(std::string& dir) {
  if (needsDirSlash<char>(dir, narrowEndsWithSeparator(dir))) dir.push_back(separatorFor<char>(dir));
  return dir;
}

std::u16string& AttachDirSlashStrW(std::u16string& dir) {
  if (needsDirSlash<char16_t>(dir, endsWithSep<char16_t>(dir))) dir.push_back(separatorFor<char16_t>(dir));
  return dir;
}

void AttachDirSlashBuf(char* dir) {
  const std::string_view s(dir);
  if (needsDirSlash(s, endsWithSep(s))) {
    dir[s.size()] = separatorFor(s);
    dir[s.size() + 1] = '\0';
  }
}

void AttachDirSlashBufW(char16_t* dir) {
  const std::u16string_view s(dir);
  if (needsDirSlash(s, endsWithSep(s))) {
    dir[s.size()] = separatorFor(s);
    dir[s.size() + 1] = u'\0';
  }
}

std::string& RemoveDirSlashStr(std::string& dir) {
  removeDirSlash(dir, endsWithSep<char>(dir));
  return dir;
}

std::u16string& RemoveDirSlashStrW(std::u16string& dir) {
  removeDirSlash(dir, endsWithSep<char16_t>(dir));
  return dir;
}

void SplitPath(std::string_view path, std::string* dir, std::string* file) {
  splitPath(path, dir, file, [](std::string_view s, size_t i) {
    return pathSeparatorSet().Contains((unsigned char)s[i]) && isCharBoundary(s, i);
  });
}

void SplitPathW(std::u16string_view path, std::u16string* dir, std::u16string* file) {
  splitPath(path, dir, file, [](std::u16string_view s, size_t i) { return isSep(s[i]) || s[i] == u':'; });
}

std::string AttachDefaultDir(std::string_view name, std::string_view dir) { return attachDefaultDir(name, dir); }
std::u16string AttachDefaultDir(std::u16string_view name, std::u16string_view dir) { return attachDefaultDir(name, dir); }

namespace startup {
void pathCharacterSet() { (void)pathSeparatorSet(); }
}  // namespace startup

}  // namespace vek

// ---- exports ----

namespace {

using vek::rt::internalAssert;

template <class C>
using View = std::basic_string_view<C>;

const char* result(std::string_view text) { return vek::rt::setResultA(1, text); }
const char16_t* result(std::u16string_view text) { return vek::rt::setResultW(1, text); }

bool present(const void* p, const char* misuse) {
  if (p) {
    VEKSyncThread();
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
  if (!present(path, "Parameterfel VEKlibSetExtension") || !present(extension, "Parameterfel VEKlibSetExtension")) return nullptr;
  return result(vek::SetExtension(View<C>(path), View<C>(extension)));
}

template <class C>
const C* getExtension(const C* path) {
  if (!present(path, "Parameterfel VEKlibGetExtension")) return nullptr;
  const View<C> s(path);
  const size_t dot = vek::ExtensionStart(s);
  return dot == s.npos ? nullptr : result(s.substr(dot));
}

template <class C>
const C* attachDefaultDir(const C* name, const C* dir) {
  if (!present(name, "Parameterfel VEKlibAttachDefaultDir")) return nullptr;
  return result(vek::AttachDefaultDir(View<C>(name), dir ? View<C>(dir) : View<C>()));
}

template <class C, class Change>
const C* changedDir(const C* dir, const char* misuse, Change change) {
  if (!present(dir, misuse)) return nullptr;
  std::basic_string<C> s(dir);
  return result(change(s));
}

// One part of a split path: the directory part or the file part.
template <class C>
const C* pathPart(const C* path, bool directory, const char* misuse) {
  if (!present(path, misuse)) return nullptr;
  std::basic_string<C> part;
  split(View<C>(path), directory ? &part : nullptr, directory ? nullptr : &part);
  return result(part);
}

template <class C>
const C* pathRoot(const C* path) {
  VEKSyncThread();
  const View<C> s = path ? View<C>(path) : View<C>();
  return result(s.substr(0, vek::GetRootLength(s)));
}

int32_t changeDirectory(const void* dir, bool empty, const std::string& ansi) {
  if (!dir || empty) {
    internalAssert("VEKChangeDirectory parameter 1 illegal");
    return VEK_FALSE;
  }
  return vek::platform::changeCurrentDirectory(vek::files::toHostPath(ansi)) ? VEK_FALSE : VEK_TRUE;
}

int32_t boolean(bool value) { return value ? VEK_TRUE : VEK_FALSE; }

}  // namespace

VEK_API const char* VEKlibRemoveExtension(const char* path) { return removeExtension(path); }
VEK_API const char16_t* VEKlibRemoveExtensionW(const char16_t* path) { return removeExtension(path); }
VEK_API const char* VEKlibSetExtension(const char* path, const char* extension) { return setExtension(path, extension); }
VEK_API const char16_t* VEKlibSetExtensionW(const char16_t* path, const char16_t* extension) { return setExtension(path, extension); }
VEK_API const char* VEKlibGetExtension(const char* path) { return getExtension(path); }
VEK_API const char16_t* VEKlibGetExtensionW(const char16_t* path) { return getExtension(path); }
VEK_API const char* VEKlibAttachDefaultDir(const char* name, const char* dir) { return attachDefaultDir(name, dir); }
VEK_API const char16_t* VEKlibAttachDefaultDirW(const char16_t* name, const char16_t* dir) { return attachDefaultDir(name, dir); }

VEK_API const char* VEKlibAttachDirSlash(const char* dir) {
  return changedDir(dir, "Parameterfel VEKlibAttachDirSlash", [](std::string& s) -> std::string& { return attachDirSlash(s); });
}
VEK_API const char16_t* VEKlibAttachDirSlashW(const char16_t* dir) {
  return changedDir(dir, "Parameterfel VEKlibAttachDirSlash", [](std::u16string& s) -> std::u16string& { return attachDirSlash(s); });
}
VEK_API const char* VEKlibRemoveDirSlash(const char* dir) {
  return changedDir(dir, "Parameterfel VEKlibRemoveDirSlash", [](std::string& s) -> std::string& { return removeDirSlash(s); });
}
VEK_API const char16_t* VEKlibRemoveDirSlashW(const char16_t* dir) {
  return changedDir(dir, "Parameterfel VEKlibRemoveDirSlash", [](std::u16string& s) -> std::u16string& { return removeDirSlash(s); });
}

VEK_API const char* VEKlibGetFilePart(const char* path) { return pathPart(path, false, "Parameterfel VEKlibGetFilePart"); }
VEK_API const char16_t* VEKlibGetFilePartW(const char16_t* path) { return pathPart(path, false, "Parameterfel VEKlibGetFilePart"); }
VEK_API const char* VEKlibGetDirPart(const char* path) { return pathPart(path, true, "Parameterfel VEKlibGetDirPart"); }
VEK_API const char16_t* VEKlibGetDirPartW(const char16_t* path) { return pathPart(path, true, "Parameterfel VEKlibGetDirPart"); }

VEK_API int32_t VEKlibGetRootLength(const char* path) { return path ? int32_t(vek::GetRootLength(std::string_view(path))) : 0; }
VEK_API int32_t VEKlibGetRootLengthW(const char16_t* path) { return path ? int32_t(vek::GetRootLength(std::u16string_view(path))) : 0; }
VEK_API const char* VEKlibGetPathRoot(const char* path) { return pathRoot(path); }
VEK_API const char16_t* VEKlibGetPathRootW(const char16_t* path) { return pathRoot(path); }
VEK_API int32_t VEKlibIsRoot(const char* path) { return boolean(path && vek::IsRoot(std::string_view(path))); }
VEK_API int32_t VEKlibIsRootW(const char16_t* path) { return boolean(path && vek::IsRoot(std::u16string_view(path))); }
VEK_API int32_t VEKlibIsPathRelativeOnCurDrive(const char* path) {
  return boolean(path && vek::IsPathRelativeOnCurDrive(std::string_view(path)));
}
VEK_API int32_t VEKlibIsPathRelativeOnCurDriveW(const char16_t* path) {
  return boolean(path && vek::IsPathRelativeOnCurDrive(std::u16string_view(path)));
}

VEK_API int32_t VEKChangeDirectory(const char* dir) {
  return changeDirectory(dir, !dir || !*dir, dir ? std::string(dir) : std::string());
}
VEK_API int32_t VEKChangeDirectoryW(const char16_t* dir) {
  return changeDirectory(dir, !dir || !*dir, dir ? vek::cp::wideToAnsi(dir) : std::string());
}

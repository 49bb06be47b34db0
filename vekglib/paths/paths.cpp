// Paths and file names: the text rules.
#include "paths/path_strings.h"

#include "runtime/startup_steps.h"
#include "vekglib/charset.h"
#include "vekglib/codepages.h"

namespace vek {
namespace {

// Holds the path rules once, as templates over the character type, with thin narrow and wide
// functions on top. They work on the text alone and ask no file system. rootLength decides what
// must survive when a separator is removed, and uncRootLength what splitPath may not cut apart.
// Where a narrow function looks at character boundaries, it passes the answer in as a flag or a
// callback, because the second byte of a double-byte character can have the value of a backslash.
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
  // For "\\srv\share\dir" server is 5 and share is 11, so the root is 12 characters with the
  // separator and 11 without. A bare "\\srv" gives 0, and "\\srv\share" is root to its end.
  const size_t server = findSep(s, 3);
  if (server == s.npos || server + 1 >= n || isSep(s[server + 1])) return 0;
  const size_t share = findSep(s, server + 2);
  if (share == s.npos) return n;
  return withTrailingSeparator ? share + 1 : share;
}

template <class C>
size_t rootLength(std::basic_string_view<C> s) {
  if (s.empty()) return 0;
  // Tested before the single separator, so an incomplete UNC name such as "\\srv" has root length
  // 0, not 1.
  if (s.size() >= 2 && isSep(s[0]) && isSep(s[1])) return uncRootLength(s, true);
  if (isSep(s[0])) return 1;
  const size_t colon = findChar(s, C(':'));
  if (colon == s.npos) return 0;
  // "C:\a" gives 3, "C:a" gives 2 and the virtual drive "Proj:a" gives 5.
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
  // A separator after the last dot puts the dot in a directory name: "a.b\c" has no extension.
  for (size_t i = dot + 1; i < s.size(); ++i)
    if (isSep(s[i])) return s.npos;
  return dot;
}

template <class C>
std::basic_string<C> setExtension(std::basic_string_view<C> path, std::basic_string_view<C> ext) {
  // npos is larger than any size, so min keeps the whole path when there is no extension. "a.txt"
  // becomes "a.bak" with "bak" or ".bak", and "a." with an empty extension.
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
  // k skips a drive prefix: "C:" stays as it is, "C:a" gets a separator.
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
  // For "C:\a" with a trailing separator k is 3 and the size 5, so the last character goes; "C:\"
  // has size 3 and stays. At most one separator is removed.
  if (!lastIsSeparator || v.size() == k) return;
  if (v.size() == k + 1 && isSep(v[k])) return;
  s.pop_back();
}

// `separatorAt(text, i)` tells whether character i of the text ends a directory or drive name.
template <class C, class SeparatorAt>
void splitPath(std::basic_string_view<C> path, std::basic_string<C>* dir, std::basic_string<C>* file,
               SeparatorAt separatorAt) {
  // The copy lets the trailing separator be dropped, and lets dir or file be the very string that
  // path views.
  std::basic_string<C> text(path);
  if (!text.empty() && separatorAt(std::basic_string_view<C>(text), text.size() - 1))
    removeDirSlash(text, isSep(text.back()));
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
  // "\\srv\share" has its last separator at 5, inside the root of 11, so the whole text becomes
  // the directory and the file part is empty.
  if (unc && sep < unc) split = fileStart = unc;
  // The separator stays with the directory where dropping it would change the meaning: "C:f" gives
  // "C:" and "C:\f" gives "C:\", while "C:\a\b" gives "C:\a".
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
  // "C:\work" gets a separator before the name; "C:" does not, so the name stays relative to that
  // drive's current directory.
  if (needsDirSlash<C>(out, endsWithSep<C>(out))) out.push_back(separatorFor<C>(out));
  out.append(name);
  return out;
}

bool narrowEndsWithSeparator(std::string_view s) { return endsWithSep(s) && isCharBoundary(s, s.size() - 1); }

// The characters that end a directory or drive name.
const CCharSet256& pathSeparatorSet() {
  static const CCharSet256 set("\\:/");
  return set;
}

}  // namespace

bool isCharBoundary(std::string_view text, size_t pos) {
  const unsigned page = cp::ansiCodePage();
  if (cp::maxCharSize(page) != 2) return true;
  // A byte cannot be judged by itself, so the scan starts at the beginning. With a lead byte at 2,
  // i steps from 2 to 4 and misses pos 3, which is therefore a second byte.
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

std::string RemoveExtension(std::string_view path) {
  return std::string(path.substr(0, std::min(extensionStart(path), path.size())));
}
std::u16string RemoveExtension(std::u16string_view path) {
  return std::u16string(path.substr(0, std::min(extensionStart(path), path.size())));
}
std::string SetExtension(std::string_view path, std::string_view extension) { return setExtension(path, extension); }
std::u16string SetExtension(std::u16string_view path, std::u16string_view extension) {
  return setExtension(path, extension);
}

std::string& AttachDirSlashStr(std::string& dir) {
  // A name whose final double-byte character ends in a backslash byte still gets its separator.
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
    // The separator overwrites the terminator, so the buffer must have a byte free behind it for
    // the new one.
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
    // The set is asked first, so the scan from the beginning runs only for bytes that could be
    // separators.
    return pathSeparatorSet().Contains((unsigned char)s[i]) && isCharBoundary(s, i);
  });
}

void SplitPathW(std::u16string_view path, std::u16string* dir, std::u16string* file) {
  // Wide text needs no boundary test, since no surrogate has the value of a separator.
  splitPath(path, dir, file, [](std::u16string_view s, size_t i) { return isSep(s[i]) || s[i] == u':'; });
}

std::string AttachDefaultDir(std::string_view name, std::string_view dir) { return attachDefaultDir(name, dir); }
std::u16string AttachDefaultDir(std::u16string_view name, std::u16string_view dir) {
  return attachDefaultDir(name, dir);
}

namespace startup {
// Builds the set during start-up, so that it is ready before the first split.
void pathCharacterSet() { (void)pathSeparatorSet(); }
}  // namespace startup

}  // namespace vek

// Settings files in the format of Windows profile files, read and written with their semantics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vek::settings {

/// How section and key names are compared: without case by the library's locale, or by ASCII
/// letters only (for the settings that are read before the code page is known).
enum class NameMatch { Locale, Ascii };

/// A settings file: "[section]" lines and "key=value" lines of 8-bit text in the ANSI code page.
/// Names are compared without case and without their surrounding blanks; the first section of a
/// name, and in it the first line of a key, count. A value read loses its surrounding blanks and
/// one pair of enclosing quotes (" or '). Lines that begin with ';' are comments. The file is
/// read afresh by every call: nothing is cached, so a value another process wrote is seen at
/// once. A write replaces the file whole while it holds the file's writer lock: readers see the
/// old file or the new one, and writers of other keys, in any process, lose nothing.
class ProfileFile {
 public:
  explicit ProfileFile(std::string hostPath, NameMatch match = NameMatch::Locale);

  const std::string& path() const { return path_; }

  /// The value of `key` in `section`, or `def` without its trailing blanks when the file, the
  /// section or the key is missing, cut to `capacity` - 1 characters. Returns the length copied:
  /// `capacity` - 1 tells that the value may have been cut.
  size_t getString(std::string_view section, std::string_view key, std::string_view def, size_t capacity,
                   std::string& out) const;
  /// The same for UTF-16 callers: names and default are converted to the ANSI code page, the
  /// value back to UTF-16, and `capacity` counts UTF-16 units.
  size_t getStringW(std::u16string_view section, std::u16string_view key, std::u16string_view def, size_t capacity,
                    std::u16string& out) const;
  /// The whole value, or nothing when the file, the section or the key is missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  /// The value read as an integer: leading blanks, a sign and decimal digits, or "0x" and
  /// hexadecimal digits, up to the first other character (0 when none); `def` when the file,
  /// the section or the key is missing.
  int32_t getInt(std::string_view section, std::string_view key, int32_t def) const;
  /// Whether the file is there.
  bool exists() const;
  std::vector<std::string> sectionNames() const;
  std::vector<std::string> keyNames(std::string_view section) const;

  /// Sets the value in place of the key's line, or adds the line at the end of its section, or
  /// adds the section at the end of the file (which is made when missing). Names and values that
  /// the file cannot hold (a line break anywhere, "=" in the key, "]" in the section name, an
  /// empty key or section name) are refused with invalid_argument and change nothing.
  std::error_code write(std::string_view section, std::string_view key, std::string_view value) const;
  /// Removes the key's line; nothing when it is not there.
  std::error_code removeKey(std::string_view section, std::string_view key) const;
  /// Removes the section's header and its lines up to the next section.
  std::error_code removeSection(std::string_view section) const;

 private:
  struct Line;
  bool sameName(std::string_view a, std::string_view b) const;
  std::vector<Line> lines(const std::string& text) const;
  bool read(std::string& text) const;
  template <class Change>
  std::error_code update(bool create, Change change) const;

  std::string path_;
  NameMatch match_;
};

}  // namespace vek::settings

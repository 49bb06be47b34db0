// A settings file as a document that is read, changed and written back: every line that is not
// changed (comments, blank lines, unknown sections and keys) stays as it stood, in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "comsettings/channel_config.h"

namespace vek::comsettings {

/// A profile file of 8-bit text: lines before the first section, then sections, each a header
/// line and its lines (parameters, comments, blank lines, lines the profile reader does not
/// understand), and whatever follows a NUL or 0x1A, where readers stop, kept unread. A value is
/// what the profile reader makes of its line; a changed or added parameter is written as the
/// profile writer writes it (`Key = "value"`, escapes where the value needs them). Names are
/// compared without case. Sections of one name are told apart by their order, as the channel
/// file's [Device] sections and the routing file's [Routing Entry] sections are. In a file that
/// the profile reader cannot read whole, what follows its fault may be read otherwise once lines
/// are added after it.
class ProfileDocument {
 public:
  /// The document of a text; a document made empty writes its lines with CR LF.
  static ProfileDocument parse(std::string_view text);
  /// The document of a file (the library's path form, "AllLocalUsers:\VEKcom.ini", or a host
  /// path). A missing file is no_such_file_or_directory; a UTF-16 file is refused with
  /// not_supported, since writing it back as 8-bit text would change it.
  static std::error_code read(const std::string& path, ProfileDocument& out);

  /// The text of the document.
  std::string text() const;
  /// Writes the document in the place of the file: a new file beside it, written whole and
  /// flushed, then renamed over it, so that a reader sees the old file or the whole new one and a
  /// failed write leaves the old file as it was. The new file has the old one's permission bits
  /// and group (a new file the defaults of a new file); `beforeCommit`, when given, gets the new
  /// file's host path once it is written, before it takes the old one's place (to give it other
  /// permission bits), and an error it answers stops the write.
  std::error_code write(const std::string& path,
                        const std::function<std::error_code(const std::string& hostPath)>& beforeCommit = {}) const;

  size_t sectionCount() const { return sections_.size(); }
  const std::string& sectionName(size_t section) const { return sections_[section].name; }
  /// The sections of that name in file order.
  std::vector<size_t> sectionsNamed(std::string_view name) const;
  /// The value of the first parameter of that name in the section, or nothing.
  std::optional<std::string> value(size_t section, std::string_view key) const;
  /// The names of the section's parameters in file order.
  std::vector<std::string> keys(size_t section) const;

  /// Sets the value of the first parameter of that name in place of its line (a line whose value
  /// is that already stays as it stands); a new parameter is put after the last parameter that
  /// `order` names before it, else before the first that `order` names after it, else after the
  /// section's last parameter. A key the file cannot hold (empty, blanks or
  /// `[]=";` in it) and a value with a line break, NUL or 0x1A are refused with invalid_argument
  /// and change nothing.
  std::error_code set(size_t section, std::string_view key, std::string_view value,
                      const std::vector<std::string_view>& order = {});
  /// Removes every parameter of that name from the section; false when there was none.
  bool remove(size_t section, std::string_view key);
  /// Adds a section at `before` (sectionCount(): at the end) and returns its index; a name that a
  /// header cannot hold (empty, with `]` or a line break, or blanks or quotes at its ends) is
  /// refused with invalid_argument.
  std::error_code insertSection(size_t before, std::string_view name, size_t& index);
  std::error_code addSection(std::string_view name, size_t& index) {
    return insertSection(sections_.size(), name, index);
  }
  /// Removes the section with its lines.
  void removeSection(size_t section);
  /// Moves the section with its lines to `before` (an index of the document before the move).
  void moveSection(size_t section, size_t before);

  /// The sections as the server reads them from the file that this document writes (its
  /// messages naming `file`).
  std::vector<SettingsSection> settingsSections(const std::string& file = {}) const;

 private:
  struct Line {
    std::string text;
    std::string end;  ///< the line's own line break ("" for a last line without one)
  };
  struct Entry {
    bool parameter = false;
    std::string key;
    std::string value;
    std::vector<Line> lines;
  };
  struct Section {
    std::string name;
    std::vector<Line> header;  ///< one line, or more when its name runs over line breaks
    std::vector<Entry> entries;
  };

  std::vector<Line> preamble_;
  std::vector<Section> sections_;
  std::string newLine_ = "\r\n";  ///< the first line break of the text read
  std::string tail_;              ///< from a NUL or 0x1A on: past the end of what readers read
};

/// Whether two names are the same without regard to case (ASCII letters).
bool sameName(std::string_view a, std::string_view b);

}  // namespace vek::comsettings

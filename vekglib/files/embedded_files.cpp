// Embedded files inside 8-bit text files. The host file is read whole, the new text is written
// to a temporary file beside it, and after the host file's backup the temporary takes its place
// in one rename, so that a crash leaves either the old file or the new one.
#include "files/embedded_files.h"

#include <string>
#include <string_view>

#include "files/file_changed.h"
#include "files/file_messages.h"
#include "files/file_paths.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "runtime/assert.h"
#include "runtime/export_guard.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/locale.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek::files {
namespace {

// Limit for reading, measured on the bytes between the marker lines before any OEM conversion;
// exactly 65536 bytes still pass.
constexpr size_t kLargestEmbeddedFile = 65536;
// Makes the lenient cases fail: removing a block that is not found, and inserting one that already
// exists after the point. Without it the first succeeds without touching the file and the second
// replaces the old block.
constexpr uint32_t kStrict = 0x00800000;
// Numbers of the outer messages, one for each operation; the specific reason is a second text that
// put() fills in as @Reason.
constexpr uint32_t kReadFailed = 40, kRemoveFailed = 44, kInsertFailed = 46;

// Drops blanks everywhere, also inside the quoted name, so marker lines match whatever their
// spacing, and the names `a b` and `ab` mean the same block.
std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// Builds the form that findLine compares with: the word `;EmbeddedFileStart` and the name `My
// File` give `;EmbeddedFileStart"MyFile"`, which also matches the line `; EmbeddedFileStart "My
// File"` that insertEmbeddedFile writes.
std::string marker(const char* word, std::string_view name) {
  return std::string(word) + "\"" + withoutBlanks(name) + "\"";
}

/// A marker line found: where it begins and the position after its CR LF.
struct Line {
  // When this is false both positions are 0 and mean nothing, so test it before using them.
  bool found = false;
  size_t begin = 0;
  // Equals the text's size when the marker is the last line and has no line end.
  size_t after = 0;
};

// Returns the first matching line at or after `from`. `from` should be a line start, such as 0 or
// the `after` of an earlier find, or the tail of a line would be compared as if it were a whole
// one.
Line findLine(const std::string& text, size_t from, const std::string& wanted) {
  size_t at = from;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    // For `ab`, CR LF, `cd` the first line spans 0 to 2 and its `after` is 4. If it does not
    // match, the scan goes on at 3, the LF, where `end` equals `at`; that empty piece is skipped
    // and `cd` is tried from 4.
    if (end > at && locale::equal(withoutBlanks(std::string_view(text).substr(at, end - at)).c_str(), wanted.c_str()))
      return {true, at, std::min(text.size(), end + 2)};
    at = end + 1;
  }
  return {};
}

/// Whether every line end is one CR LF (positions and insertions depend on it).
bool crLfOnly(const std::string& text) {
  // Looks at each CR and LF with its neighbour, so a lone LF, a lone CR and a CR as the last byte
  // all fail. A text without line ends passes, and so does an empty one.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

/// The pages an OEM host file is converted between: the machine's OEM and ANSI pages, or 850 and
/// 1252 where the ANSI page has double-byte characters (as the text files do).
unsigned oemPage() { return cp::maxCharSize(cp::ansiCodePage()) > 1 ? 850 : cp::oemCodePage(); }
unsigned ansiPage() { return cp::maxCharSize(cp::ansiCodePage()) > 1 ? 1252 : cp::ansiCodePage(); }
std::string oemToAnsi(std::string_view bytes) { return cp::toNarrow(cp::toWide(bytes, oemPage()), ansiPage()); }
std::string ansiToOem(std::string_view text) { return cp::toNarrow(cp::toWide(text, ansiPage()), oemPage()); }

// Reports `number` with its placeholders filled. Null names become empty strings here, because the
// placeholder values are std::string.
void put(uint32_t number, const std::string& path, const char* name, const std::string& reason, uint32_t flags,
         const char* displayName) {
  putFileMessage(fileText(number, {{"@Object", objectText(path, displayName ? displayName : "")},
                                   {"@EmbeddName", name ? name : ""},
                                   {"@Reason", reason}}),
                 flags);
}

// Appends to `text`, so callers pass an empty string. After a read error the part already read
// stays in it and must not be used.
bool readHost(const std::string& path, std::string& text, std::error_code& ec) {
  platform::File file;
  platform::File::Options options;
  ec = platform::File::open(hostPathOf(path), options, file);
  if (ec) return false;
  char buffer[8192];
  for (;;) {
    size_t got = 0;
    ec = file.read(buffer, sizeof buffer, got);
    if (ec) return false;
    // A read of zero bytes without an error is the end of the file.
    if (got == 0) return true;
    text.append(buffer, got);
  }
}

/// Backs the host file up, writes `text` beside it and puts it in the host file's place.
bool replaceHost(const std::string& path, const std::string& text, uint32_t flags, uint32_t* errorOut,
                 const char* displayName, std::error_code& ec) {
  // The backup comes first, so its failure leaves no temporary to clean up. It runs quietly and
  // without an error pointer; the caller reports the failure as a general input/output error.
  if (!CVEKfileBase::Backup(path.c_str(), flags | kFileQuiet, nullptr, displayName)) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  const std::string host = hostPathOf(path);
  platform::File temporary;
  std::string temporaryPath;
  ec = platform::File::createReplacement(host, temporary, temporaryPath, "VEK");
  if (ec) return false;
  // Each step runs only if the one before left `ec` clear, so the first error stops the chain and
  // stays in `ec`. The rename comes last, after the data is flushed and the file closed, so the
  // host's name never refers to a half-written file.
  if (!(ec = temporary.write(text.data(), text.size())) && !(ec = temporary.flush()) && !(ec = temporary.close()) &&
      !(ec = platform::commitReplacement(temporaryPath, host))) {
    // Announced only after the rename, when the path already leads to the new content.
    if (!(flags & kFileNoNotify)) declareFileChanged(fullPathOf(path));
    return true;
  }
  // Any failed step ends here. The result of this close is ignored so that `ec` keeps the error
  // that stopped the chain.
  temporary.close();
  platform::removeFile(temporaryPath);
  (void)errorOut;
  return false;
}

void internalError(const char* operation, const char* verb, const std::string& path, const char* name,
                   const std::error_code& ec, uint32_t flags, uint32_t* errorOut) {
  putFileMessage(std::string("Internal error in CVEKfile::") + operation + ". Can not " + verb +
                     " the embedded file '" + (name ? name : "") + "' in the file '" + path + "'. " +
                     causeText(causeOfError(ec)),
                 flags);
  setErrorOut(errorOut, kErrInternal);
}

// The host file, read for a change; false (with the message) when it cannot be changed safely.
bool readForChange(const std::string& path, const char* name, uint32_t number, uint32_t flags, uint32_t* errorOut,
                   const char* displayName, std::string& text) {
  std::error_code ec;
  // Tells an unreadable host file apart from a missing marker: the error value combines
  // kErrOpenFailed with the cause derived from `ec`.
  if (!readHost(path, text, ec)) {
    put(number, path, name, fileText(45), flags, displayName);
    setErrorOut(errorOut, kErrOpenFailed | causeOfError(ec, hostPathOf(path)));
    return false;
  }
  // Must pass before any edit, because findLine counts two bytes for each line end when it
  // computes `after`.
  if (!crLfOnly(text)) {
    put(number, path, name, "Its lines do not all end with CR LF; it is left as it was.", flags, displayName);
    return false;
  }
  return true;
}

}  // namespace

bool readEmbeddedFile(const std::string& path, const char* name, uint32_t flags, uint32_t* errorOut,
                      const char* displayName, std::string& content) {
  setErrorOut(errorOut, 0);
  if (!name) {
    rt::internalAssert("Input error in CVEKfile::GetEmbeddFileStartPosition. The embedded file name is NULL!");
    return false;
  }
  std::string text;
  std::error_code ec;
  if (!readHost(path, text, ec)) {
    internalError("ReadEmbeddedFile", "read", path, name, ec, flags, errorOut);
    return false;
  }
  const Line start = findLine(text, 0, marker(";EmbeddedFileStart", name));
  // The search for the end begins after the start line, so an end marker earlier in the file is
  // ignored and `end.begin` cannot be below `start.after`.
  const Line end = start.found ? findLine(text, start.after, marker(";EmbeddedFileEnd", name)) : Line{};
  // The found tests come first, so the unsigned subtraction is only reached with two valid
  // positions.
  if (!start.found || !end.found || end.begin - start.after > kLargestEmbeddedFile) {
    // The reason is 42 without a start marker, 43 without an end marker and 41 for a block over
    // the limit; all three cases share one error value.
    put(kReadFailed, path, name, fileText(!start.found ? 42 : !end.found ? 43 : 41), flags, displayName);
    markErrorOut(errorOut, kErrMarkerNotFound);
    return false;
  }
  // The content includes the line end before the end marker: a block inserted as `x` reads back as
  // `x` followed by CR LF.
  content = text.substr(start.after, end.begin - start.after);
  if (flags & kFileOem) content = oemToAnsi(content);
  return true;
}

bool removeEmbeddedFile(const std::string& path, const char* name, uint32_t flags, uint32_t* errorOut,
                        const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!name) {
    rt::internalAssert("Input error in CVEKfile::GetEmbeddFileStartPosition. The embedded file name is NULL!");
    return false;
  }
  std::string text;
  if (!readForChange(path, name, kRemoveFailed, flags, errorOut, displayName, text)) return false;
  const Line start = findLine(text, 0, marker(";EmbeddedFileStart", name));
  const Line end = start.found ? findLine(text, start.after, marker(";EmbeddedFileEnd", name)) : Line{};
  if (!start.found || !end.found) {
    // A block whose start or end is not found counts as nothing to remove, and the file is not
    // rewritten.
    if (!(flags & kStrict)) return true;
    put(kRemoveFailed, path, name, fileText(!start.found ? 42 : 43), flags, displayName);
    return false;
  }
  std::error_code ec;
  // Cuts from the beginning of the start marker to behind the end marker's line, so both marker
  // lines go with the content and the insertion point stays.
  if (!replaceHost(path, text.substr(0, start.begin) + text.substr(end.after), flags, errorOut, displayName, ec)) {
    internalError("RemoveEmbeddedFile", "remove", path, name, ec, flags, errorOut);
    return false;
  }
  return true;
}

bool insertEmbeddedFile(const std::string& path, const char* point, const char* name, const char* content,
                        uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!point) {
    rt::internalAssert("Input error in CVEKfile::GetEmbeddPointPosition. The embedd point name is NULL!");
    return false;
  }
  if (!name) {
    rt::internalAssert("Input error in CVEKfile::GetEmbeddFileStartPosition. The embedded file name is NULL!");
    return false;
  }
  std::string text;
  if (!readForChange(path, name, kInsertFailed, flags, errorOut, displayName, text)) return false;
  const Line at = findLine(text, 0, marker(";EmbeddPoint", point));
  if (!at.found) {
    put(kInsertFailed, path, name, fileText(47, {{"@EmbeddPoint", point}}), flags, displayName);
    markErrorOut(errorOut, kErrMarkerNotFound);
    return false;
  }
  // Equal positions mean a pure insertion straight after the point's line; replacing an old block
  // moves them to that block's bounds.
  size_t start = at.after, end = at.after;
  // Only a block behind the insertion point counts as the old one; a block of the same name before
  // the point is not looked at.
  const Line old = findLine(text, at.after, marker(";EmbeddedFileStart", name));
  if (old.found) {
    const Line oldEnd = findLine(text, old.after, marker(";EmbeddedFileEnd", name));
    // Without its end marker the extent of the old block is unknown, so nothing is replaced.
    if (!oldEnd.found) {
      put(kInsertFailed, path, name, fileText(48), flags, displayName);
      return false;
    }
    if (flags & kStrict) {
      put(kInsertFailed, path, name, fileText(36), flags, displayName);
      return false;
    }
    // The new block takes the old one's place, and text between the point and the old block is
    // kept.
    start = old.begin;
    end = oldEnd.after;
  }
  std::string out = text.substr(0, start);
  // Needed when the point is the last line and has no line end; otherwise the start marker would
  // be glued to it and findLine would not see it as a line.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  const std::string body = content ? content : "";
  std::string written = std::string("; EmbeddedFileStart \"") + name + "\"\r\n" + body;
  // Puts the end marker on a line of its own. An empty body gets no extra line, and one that
  // already ends in CR LF gets no second.
  if (!body.empty() && !(body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0)) written += "\r\n";
  written += std::string("; EmbeddedFileEnd \"") + name + "\"\r\n";
  // The rest of the host file is copied as it stands; only what is written here is ANSI text.
  out += (flags & kFileOem) ? ansiToOem(written) : written;
  out += text.substr(end);
  std::error_code ec;
  if (!replaceHost(path, out, flags, errorOut, displayName, ec)) {
    internalError("InsertEmbeddedFile", "insert", path, name, ec, flags, errorOut);
    return false;
  }
  return true;
}

}  // namespace vek::files

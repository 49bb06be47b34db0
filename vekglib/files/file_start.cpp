// Starting programs and documents, and loading libraries. A program is started by argument vector,
// never through a shell; a document goes to the desktop's opener as its one argument.
#include <vector>

#include "files/file_messages.h"
#include "files/file_start.h"
#include "paths/virtual_path.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/program_start.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/text.h"
#include "vekglib/vekfile.h"

namespace vek::files {
namespace {

// Instance results of a start: above 32 on success, else the reason.
constexpr intptr_t kStarted = 42;
constexpr intptr_t kNotFound = 2;
constexpr intptr_t kPathNotFound = 3;
constexpr intptr_t kAccessDenied = 5;
constexpr intptr_t kOutOfMemory = 8;
constexpr intptr_t kBadFormat = 11;
constexpr intptr_t kNoAssociation = 31;

// With this flag the result is the process id that the start filled in, instead of the fixed 42.
constexpr uint32_t kShowReturnsProcess = 0x00400000;
// Suppresses only the message; the error value and the false return stay the same.
constexpr uint32_t kShowQuiet = 0x80000000;

// The parameters as an argument list: blanks separate, double quotes group (a quote inside a
// group is written as two quotes or as \").
std::vector<std::string> splitParameters(const std::string& text) {
  // `have` records that an argument has begun even when it holds no characters, so a pair of
  // quotes alone still yields an empty argument, while a run of blanks yields none. For example,
  // the text a "b c" "" gives three arguments: a, then b c, then an empty one.
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, have = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash is special only directly before a quote; anywhere else it is an ordinary
    // character, so folder paths keep theirs.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      current += '"';
      have = true;
      ++i;
    } else if (c == '"') {
      // Inside a group two quotes stand for one and the group goes on: "a ""b"" c" is the single
      // argument a "b" c.
      if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (have) args.push_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  // The last argument has no blank after it to end it. A group left open also ends here, with the
  // rest of the text in it.
  if (have) args.push_back(current);
  return args;
}

// Reads the raw error value as an errno number and maps it to the start reasons; a value with no
// case of its own counts as access denied.
intptr_t startResultOf(const std::error_code& ec) {
  switch (std::errc(ec.value())) {
    case std::errc::no_such_file_or_directory: return kNotFound;
    case std::errc::not_a_directory: return kPathNotFound;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return kAccessDenied;
    case std::errc::not_enough_memory: return kOutOfMemory;
    case std::errc::executable_format_error: return kBadFormat;
    default: return kAccessDenied;
  }
}

// Accepts both kinds of slash, because it is asked about library paths as well as host paths.
bool hasSeparator(const std::string& path) { return path.find_first_of("\\/") != std::string::npos; }

}  // namespace

// Picks one of several routes by what the target is: an address with a scheme, an executable file,
// any other existing file or folder, a bare program name, or a missing path. Each route leaves its
// outcome in `ec` and `failure`, which the common end turns into the message, the error value and
// the result. The parameters reach only the two routes that start a program.
bool StartApplication(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder,
                      intptr_t* result, uint32_t showFlags, uint32_t* errorOut, const std::u16string& displayName) {
  setErrorOut(errorOut, 0);
  const std::string given = cp::wideToAnsi(file);
  const std::string target = paths::translateVirtualPath(given);
  // An empty folder must stay empty here, since toHostPath would turn it into ".".
  const std::string workFolder =
      folder.empty() ? std::string() : toHostPath(paths::translateVirtualPath(cp::wideToAnsi(folder)));
  const std::vector<std::string> args = splitParameters(cp::wideToAnsi(parameters));

  std::error_code ec;
  intptr_t failure = 0;
  unsigned pid = 0;
  if (target.empty()) {
    failure = kNotFound;
  } else if (target.find("://") != std::string::npos) {
    // The address goes on without toHostPath, which drops empty path parts and would turn "://"
    // into ":/". Any error on this route is reported as a missing association.
    ec = platform::openWithDesktop(target, workFolder, pid);
    if (ec) failure = kNoAssociation;
  } else {
    const std::string host = toHostPath(target);
    const platform::FileKind kind = platform::fileKind(host);
    if (kind == platform::FileKind::File && platform::isExecutable(host)) {
      // The "./" marks a file of the current folder, so that it is not taken for a bare program
      // name to be searched for.
      std::vector<std::string> argv{hasSeparator(host) ? host : "./" + host};
      argv.insert(argv.end(), args.begin(), args.end());
      ec = platform::startDetached(argv, workFolder, pid);
    } else if (kind != platform::FileKind::None) {
      ec = platform::openWithDesktop(host, workFolder, pid);
      // The document itself was found just above, so "not found" here is put down to the opener.
      if (ec == std::errc::no_such_file_or_directory) failure = kNoAssociation;
    } else if (!hasSeparator(target)) {
      // A program name alone is looked for where the system looks for programs.
      std::vector<std::string> argv{endsWithAsciiNoCase(target, ".exe") ? target.substr(0, target.size() - 4) : target};
      argv.insert(argv.end(), args.begin(), args.end());
      ec = platform::startDetached(argv, workFolder, pid);
    } else {
      // Tells a missing file from a missing folder: for /a/b/prog the result is 3 when /a/b is no
      // directory, otherwise 2. A file directly under the root gives 2.
      const size_t slash = host.find_last_of('/');
      failure = slash != std::string::npos && slash > 0 &&
                        platform::fileKind(host.substr(0, slash)) != platform::FileKind::Directory
                    ? kPathNotFound
                    : kNotFound;
      // Sets the matching system error too, so that the message below takes its reason from the
      // system's text.
      ec = std::make_error_code(failure == kPathNotFound ? std::errc::not_a_directory
                                                         : std::errc::no_such_file_or_directory);
    }
    // A reason already chosen by a route is kept; only a bare system error is mapped.
    if (ec && !failure) failure = startResultOf(ec);
  }
  if (failure) {
    if (!(showFlags & kShowQuiet)) {
      const std::string object =
          displayName.empty() ? shellText(42, {{"@Object", given}}) : cp::wideToAnsi(displayName);
      // The system's own text is preferred. The library's text for the number serves when there is
      // no system error, as with an empty target, and for a missing association.
      const std::string reason = ec && failure != kNoAssociation ? ec.message() : shellText(uint32_t(failure));
      putFileMessage(shellText(40, {{"@Object", object}, {"@Reason", reason}}), 0);
    }
    setErrorOut(errorOut, uint32_t(failure));
    if (result) *result = 0;
    return false;
  }
  if (result) *result = (showFlags & kShowReturnsProcess) ? intptr_t(pid) : kStarted;
  return true;
}

// Works out a host name for the library, loads it, and reports a failure as 126 when it was not
// found and as 193 for any other load error.
bool LoadLibrary(const char* path, void** module, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  // Cleared first, so that the caller holds null after every failure.
  if (module) *module = nullptr;
  if (!path) return false;
  const std::string target = paths::translateVirtualPath(path);
  std::string host;
  if (hasSeparator(target)) {
    host = toHostPath(target);
  } else if (platform::pathExists(target)) {
    // The prefix turns a file of the current folder into a path, ahead of the system's search for
    // bare names.
    host = "./" + target;
  } else {
    // A library name alone is looked for where the system looks for libraries.
    host = endsWithAsciiNoCase(target, ".dll") ? "lib" + target.substr(0, target.size() - 4) + ".so" : target;
  }
  platform::LibraryError error = platform::LibraryError::None;
  std::string detail;
  void* handle = platform::loadLibrary(host, error, detail);
  if (handle) {
    // Without a place for the handle the call only tests whether the library loads, and releases
    // it at once.
    if (module)
      *module = handle;
    else
      platform::unloadLibrary(handle);
    return true;
  }
  const uint32_t code = error == platform::LibraryError::NotFound ? 126 : 193;
  if (!(flags & kFileQuiet)) {
    const std::string object =
        displayName && *displayName ? std::string(displayName) : shellText(43, {{"@Object", path}});
    putFileMessage(shellText(41, {{"@Object", object}, {"@Reason", shellText(code & 0xFFFF)}}), 0);
  }
  setErrorOut(errorOut, code);
  return false;
}

}  // namespace vek::files

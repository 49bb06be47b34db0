// Whole-file operations: backups, copies, renames, deletes, folder paths and existence tests.
#include <vector>

#include "files/auto_backup.h"
#include "files/file_changed.h"
#include "files/file_messages.h"
#include "files/file_paths.h"
#include "paths/path_strings.h"
#include "paths/virtual_path.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "runtime/assert.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/message_box.h"
#include "vekglib/paths.h"
#include "vekglib/vekfile.h"

namespace vek::files {
namespace {

// Bytes moved per read, so a copy needs the same small buffer for a file of any size.
constexpr uint32_t kCopyPiece = 16384;

// True for directories as well, so a caller that needs a certain kind must ask for it separately.
bool existsPath(const std::string& path) { return platform::pathExists(hostPathOf(path)); }

// Keeps a backup from being backed up itself. A path without an extension is never a backup.
bool hasBackupExtension(std::string_view path) {
  const size_t dot = ExtensionStart(path);
  return dot != path.npos && locale::equal(std::string(path.substr(dot)).c_str(), ".BAK");
}

}  // namespace

// The result says whether the caller may go on, not whether a backup exists: it is false only for
// a null path or after Abort. A caller that needs to know looks for kErrNoBackup in errorOut.
bool CVEKfileBase::Backup(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!path) {
    rt::internalAssert(rt::inputErrorText("VEKfileBackup", "The path is NULL!"));
    return false;
  }
  // Nothing to keep of a file that is not there.
  if (hasBackupExtension(path) || (flags & kFileNoBackup) || !autoBackupEnabled() ||
      platform::fileKind(hostPathOf(path)) != platform::FileKind::File) {
    setErrorOut(errorOut, kErrNoBackup);
    return true;
  }
  const std::string backup = SetExtension(path, "BAK");
  // The copy is quiet because the failure is put below with its own text and buttons, and
  // kFileNoBackup makes a nested call of this method return at once.
  const uint32_t copyFlags = flags | kFileQuiet | kFileNoBackup;
  for (;;) {
    uint32_t error = 0;
    if (Copy(path, backup.c_str(), copyFlags, &error, displayName)) return true;
    const std::string text = fileText(
        58, {{"@Object", objectText(path, displayName ? displayName : "")}, {"@Reason", causeText(error & 0xF)}});
    // This uses the caller's own flags. A dropped prompt (0) or a routed one (kRoutedIgnore)
    // matches neither Retry nor Abort, so it takes the Ignore path and the loop cannot spin
    // unattended.
    const int answer = putFilePrompt(text, flags, "", kMbAbortRetryIgnore | kMbDefButton3);
    if (answer == kIdRetry) continue;
    if (answer == kIdAbort) {
      setErrorOut(errorOut, error | kErrNoBackup);
      return false;
    }
    // A failed copy leaves an older backup as it was, so this removes that one too; otherwise it
    // could be taken for the state just before the coming write. The result is not checked, as the
    // caller goes on either way.
    Remove(backup.c_str(), flags | kFileQuiet | kFileNoBackup, nullptr, nullptr);
    setErrorOut(errorOut, kErrNoBackup);
    return true;
  }
}

// True does not prove that the destination was written: equal paths and the answer No to the
// Yes/No/Cancel question return true as well. Only CopyInternal's `copied` tells these apart, and
// it is dropped here.
bool CVEKfileBase::Copy(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                        const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!source) return rt::internalAssert("Input error in 'CVEKfile::Copy'. The source string is NULL!"), false;
  if (!destination)
    return rt::internalAssert("Input error in 'CVEKfile::Copy'. The destination string is NULL!"), false;
  if (platform::fileKind(hostPathOf(source)) == platform::FileKind::Directory)
    rt::internalAssert("Input error in 'CVEKfile::Copy'. The source '" + std::string(source) +
                       "' is a directory which cannot copied!");
  bool copied = false;
  return CopyInternal(source, destination, false, copied, flags, errorOut, displayName);
}

// Works as a copy followed by a delete of the source, so both files exist for a while, and both
// remain when the delete fails.
bool CVEKfileBase::Rename(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                          const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!source) return rt::internalAssert("Input error in 'CVEKfile::Rename'. The source string is NULL!"), false;
  if (!destination)
    return rt::internalAssert("Input error in 'CVEKfile::Rename'. The destination string is NULL!"), false;
  if (platform::fileKind(hostPathOf(source)) == platform::FileKind::Directory)
    rt::internalAssert("Input error in 'CVEKfile::Rename'. The source '" + std::string(source) +
                       "' is a directory. Use 'CVEKFile::RenameDirectory'!");
  bool copied = false;
  if (!CopyInternal(source, destination, true, copied, flags, errorOut, displayName)) return false;
  // Nothing was written, because the paths are equal or the user skipped, so the source is the
  // only copy of the data and must stay.
  if (!copied) return true;
  return Remove(source, flags, errorOut, displayName);
}

// Shared by Copy and Rename; `rename` only selects the message text, and deleting the source is
// left to Rename. `copied` becomes true solely at the very end, when the data is in place.
bool CVEKfileBase::CopyInternal(const char* source, const char* destination, bool rename, bool& copied, uint32_t flags,
                                uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  copied = false;
  if (!source) return rt::internalAssert("Input error in 'CVEKfile::_Copy'. The source string is NULL!"), false;
  if (!destination)
    return rt::internalAssert("Input error in 'CVEKfile::_Copy'. The destination string is NULL!"), false;
  // Must come before anything is opened, since the file would otherwise be source and target at
  // once.
  if (locale::equal(source, destination)) return true;
  const uint32_t failureText = rename ? 53 : 49;
  const std::string sourceText = objectText(source, displayName ? displayName : "");
  const bool targetExists = existsPath(destination);
  if (targetExists) {
    // A target of the same age counts as up to date: with both at 100 s and 0 ns nothing is
    // copied. The result is then false with errorOut still 0. If either status cannot be read, the
    // copy goes on to the question below.
    if (flags & kFileCopyIfNewer) {
      platform::FileStatus from, to;
      if (!platform::fileStatus(hostPathOf(source), from) && !platform::fileStatus(hostPathOf(destination), to) &&
          (to.modifySeconds > from.modifySeconds ||
           (to.modifySeconds == from.modifySeconds && to.modifyNanoseconds >= from.modifyNanoseconds)))
        return false;
    }
    const std::string text =
        fileText(failureText, {{"@SrcFile", sourceText}, {"@DstFile", destination}, {"@Reason", fileText(50)}});
    // Asked with copying = true for renames too, so they can be skipped. The open of the target
    // below gets the flags without kFileExistingMask, because the question is settled here.
    const ExistingTarget answer = askAboutExistingTarget(text, flags, true);
    if (answer != ExistingTarget::GoOn) return answer == ExistingTarget::Skip;
  }

  CVEKfileBase in, out;
  uint32_t error = 0;
  // The caller's mode, lock and append bits describe the target; the source is opened just for
  // reading.
  const uint32_t readFlags = (flags & ~(kModeMask | kFileReadLock | kFileAppend)) | kFileReadOnly;
  if (!in.OpenForRead(source, readFlags, &error, displayName) || !in.IsOpen()) {
    in.Close();
    setErrorOut(errorOut, error);
    return false;
  }
  // The target is held open (exclusively, so the share modes of others apply) while the data goes
  // to a new file beside it, which replaces the target only when all of it is there: a copy that
  // fails leaves the target as it was.
  if (!out.OpenForWriteKeeping(destination, flags & ~kFileExistingMask, &error, nullptr, true) || !out.IsOpen()) {
    in.Close();
    out.Close();
    setErrorOut(errorOut, error);
    return false;
  }
  // A device or pipe cannot be replaced by moving a file over it, so its bytes are written
  // straight through, and what was written before a failure stays written.
  const bool direct = out.IsDeviceOrPipe();
  platform::File temporary;
  std::string temporaryPath;
  uint32_t cause = 0;
  if (!direct) {
    const std::string host = out.GetHostPath();
    const size_t slash = host.find_last_of('/');
    // The temporary file goes into the target's own folder, so the final move stays within one
    // folder. "/data/out.txt" gives folder "/data" and stem ".out.txt."; "/x" gives "/", and a
    // name without a slash gives ".".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    const std::string stem = "." + (slash == std::string::npos ? host : host.substr(slash + 1)) + ".";
    if (std::error_code ec = platform::File::createTemporary(folder, stem, temporary, temporaryPath))
      cause = causeOfError(ec);
  }
  std::vector<char> piece(kCopyPiece);
  // A cause set while creating the temporary file skips the loop, and a cause set inside ends it.
  // Reads and writes are quiet so that one failure puts one message, further down.
  while (!cause) {
    uint32_t readError = 0;
    const uint32_t got = in.ReadBuffer(piece.data(), kCopyPiece, flags | kFileQuiet, &readError);
    if (readError) {
      cause = readError & kErrCauseMask;
      break;
    }
    if (got == 0) break;
    if (direct) {
      uint32_t writeError = 0;
      if (!out.WriteBuffer(piece.data(), got, flags | kFileQuiet, &writeError)) cause = writeError & kErrCauseMask;
    } else if (std::error_code ec = temporary.write(piece.data(), got)) {
      cause = causeOfError(ec);
    }
  }
  in.Close();
  platform::FileStatus status;
  bool statusFailed = false;
  if (!cause && !direct) {
    // Closed before the move, since a close can still report a failed write.
    std::error_code ec = temporary.close();
    if (ec) cause = causeOfError(ec);
    if (!cause) {
      // The status is copied after the last write, which would change the modify time again, and
      // before the move, so the target never appears without it. The source is already closed
      // here, so GetHostPath must still answer after Close.
      ec = platform::fileStatus(in.GetHostPath(), status);
      if (!ec) ec = platform::setFileStatus(temporaryPath, status);
      if (ec) {
        statusFailed = true;
        cause = causeOfError(ec);
      }
    }
    if (!cause) {
      // The step that replaces the target; every failure before it leaves the old content
      // untouched.
      if (std::error_code moved = platform::moveFile(temporaryPath, out.GetHostPath())) cause = causeOfError(moved);
    }
  }
  // Results are ignored here so that the first cause is the one reported.
  if (cause && !temporaryPath.empty()) {
    (void)temporary.close();
    (void)platform::removeFile(temporaryPath);
  }
  if (cause && !targetExists && !direct) {
    // The target made for this copy goes again; nobody declared it.
    out.SetMode(out.GetOpenMode() | kFileNoNotify);
    out.Close();
    (void)platform::removeFile(out.GetHostPath());
  } else {
    // The old target is unchanged, so its watches must not be told. The mode has to be set before
    // Close, which is when a written file is declared.
    if (cause) out.SetMode(out.GetOpenMode() | kFileNoNotify);
    // On success this comes after the move, so whoever hears the declaration finds the new
    // content.
    out.Close();
  }
  if (statusFailed) {
    putFileMessage("Internal error in CVEKfile::_Copy. Can not set status in the file '" + std::string(destination) +
                       "'. " + causeText(cause),
                   flags);
    setErrorOut(errorOut, cause | kErrInternal);
    return false;
  }
  if (cause) {
    putFileMessage(fileText(failureText,
                            {{"@SrcFile", sourceText}, {"@DstFile", destination}, {"@Reason", causeText(cause & 0xF)}}),
                   flags);
    setErrorOut(errorOut, cause);
    return false;
  }
  copied = true;
  return true;
}

// Backs up, deletes, then declares, in that order: after an Abort in Backup the file is still
// there. A missing file passes Backup without a question and is noticed by the delete itself.
bool CVEKfileBase::Remove(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  if (!path) {
    rt::internalAssert(rt::inputErrorText("VEKfileRemove", "The path is NULL!"));
    return false;
  }
  // Backup writes errorOut too, so a successful delete can leave kErrNoBackup in it.
  if (!Backup(path, flags & kFileNoBackup, errorOut, displayName)) return false;
  const std::string host = hostPathOf(path);
  if (std::error_code ec = platform::removeFile(host)) {
    // The host path lets a missing folder be told from a missing file; with kFileMissingIsDeleted
    // both count as success, and nothing is declared.
    const uint32_t cause = causeOfError(ec, host);
    if ((cause == kCauseFileNotFound || cause == kCauseBadPath) && (flags & kFileMissingIsDeleted)) return true;
    putFileMessage(fileText(54, {{"@Object", path}, {"@Reason", causeText(cause)}}), flags);
    setErrorOut(errorOut, cause);
    return false;
  }
  declareFileChanged(fullPathOf(path));
  return true;
}

// Makes all missing parts of an absolute path. With root length 3 and only "C:\a" present,
// "C:\a\b\c" collects "c" and "b", then makes "C:\a\b" and "C:\a\b\c".
bool CVEKfileBase::CreateDirectory(const char* path, uint32_t flags, uint32_t* errorOut) {
  setErrorOut(errorOut, 0);
  if (!path) {
    rt::internalAssert(rt::inputErrorText("CVEKfile::CreateDirectory", "The path is NULL!"));
    return false;
  }
  const std::string given(path);
  const size_t root = GetRootLength(given);
  if (root == 0) {
    putFileMessage("CVEKfile::CreateDirectory does not support relative paths. The path '" + given + "' is realtive",
                   flags);
    setErrorOut(errorOut, kCauseBadPath);
    return false;
  }
  // New parts are joined with '/' only if the path has no backslash at all; a mixed path gets '\'.
  const char separator = given.find('\\') == std::string::npos && given.find('/') != std::string::npos ? '/' : '\\';
  std::string current = given;
  if (current.size() > root && isPathSeparator(current.back())) current.pop_back();
  // Walk up to the first part that exists, remembering the missing ones (outermost last).
  std::vector<std::string> missing;
  while (current.size() > root && !existsPath(current)) {
    size_t cut = current.size();
    while (cut > root && !isPathSeparator(current[cut - 1])) --cut;
    const std::string part = current.substr(cut);
    // An empty part comes from doubled separators below a folder that does not exist.
    if (part.empty()) {
      putFileMessage(fileText(56, {{"@Object", given}}), flags);
      setErrorOut(errorOut, kCauseBadPath);
      return false;
    }
    missing.push_back(part);
    // Drops the separator along with the part, but never cuts into the root: "C:\a" becomes "C:\",
    // not "C:".
    current.resize(cut > root ? cut - 1 : root);
  }
  if (existsPath(current) && platform::fileKind(hostPathOf(current)) != platform::FileKind::Directory) {
    putFileMessage(fileText(55, {{"@Object", current}}), flags);
    setErrorOut(errorOut, kCauseBadPath);
    return false;
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (!current.empty() && !isPathSeparator(current.back())) current += separator;
    current += *part;
    const std::string host = hostPathOf(current);
    if (std::error_code ec = platform::makeDirectory(host)) {
      if (platform::fileKind(host) == platform::FileKind::Directory) continue;  // made meanwhile
      putFileMessage("The last part (directory) of the path '" + current + "' can not be created.", flags);
      // Folders made in earlier rounds are left in place.
      setErrorOut(errorOut, causeOfError(ec, host));
      return false;
    }
  }
  return true;
}

bool CVEKfileBase::FileExists(const char* path) {
  if (!path) return false;
  return platform::pathExists(toHostPath(paths::translateVirtualPath(path)));
}

// Finds out by really opening the path for reading, so false can also mean that the open failed;
// errorOut is what tells the two apart.
bool CVEKfileBase::NameIsDevice(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  CVEKfileBase probe;
  if (!probe.OpenForRead(path, (flags & ~(kModeMask | kFileReadLock)) | kFileReadOnly, errorOut, displayName) ||
      !probe.IsOpen()) {
    probe.Close();
    return false;
  }
  const bool device = probe.IsDeviceOrPipe();
  probe.Close();
  return device;
}

}  // namespace vek::files

// The file object: framework file operations, opens with their messages and prompts, reads and
// writes with error words, and closing with its change declaration.
#include <cstring>

#include "files/file_changed.h"
#include "files/file_messages.h"
#include "files/file_paths.h"
#include "files/host_files.h"
#include "paths/path_strings.h"
#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "runtime/assert.h"
#include "vekglib/message_box.h"
#include "vekglib/paths.h"
#include "vekglib/vekfile.h"

namespace vek::files {
namespace {

// Opens, reads, writes and closes one file, turning system errors into cause numbers, messages and
// error words. Open is the bare attempt; the read and write opens build on it, adding prompts,
// retries, backup and folder checks. A replacing write goes to a new file while the target is
// held, and takes the target's place only when CommitReplacement succeeds. Close then declares the
// change, unless nothing was written back or notices are off.
constexpr uint32_t kQuiet = kFileQuiet;

// Both causes count as a missing file: they get kErrMissing and can be silenced by
// kFileNoMissingMessage.
bool isMissingCause(uint32_t cause) { return cause == kCauseFileNotFound || cause == kCauseBadPath; }

// An ignored open returns true with no file open, so code that goes on after an open has to ask
// IsOpen first.
bool ignored(int answer) { return answer == kIdIgnore || answer == kRoutedIgnore; }

// Access bits that match no case mean reading, and share bits that match none deny nothing.
// Creating empties an existing file unless kModeNoTruncate is set as well.
platform::File::Options optionsOf(uint32_t mode) {
  platform::File::Options o;
  switch (mode & kModeAccessMask) {
    case kModeWrite: o.access = platform::FileAccess::Write; break;
    case kModeReadWrite: o.access = platform::FileAccess::ReadWrite; break;
    default: o.access = platform::FileAccess::Read; break;
  }
  switch (mode & kShareMask) {
    case kShareExclusive: o.share = platform::FileShare::Exclusive; break;
    case kShareDenyWrite: o.share = platform::FileShare::DenyWrite; break;
    case kShareDenyRead: o.share = platform::FileShare::DenyRead; break;
    default: o.share = platform::FileShare::DenyNone; break;
  }
  if (mode & kModeCreate)
    o.create = (mode & kModeNoTruncate) ? platform::FileCreate::OpenAlways : platform::FileCreate::CreateAlways;
  o.inherit = !(mode & kModeNoInherit);
  return o;
}

// The flags of a read-only open: deny write in place of the caller's share bits.
uint32_t readOnlyFlags(uint32_t flags) {
  // The two read-only flags are cleared as well, which leaves a plain open that does not lead back
  // into the read-lock path.
  return (flags & ~(kShareMask | kFileReadLock | kFileReadOnly)) | kShareDenyWrite;
}

}  // namespace

CVEKfileBase::CVEKfileBase() : host_(std::make_unique<HostFiles>()) {}
// A new file that was never committed does not outlive its object.
CVEKfileBase::~CVEKfileBase() { AbandonReplacement(); }

bool CVEKfileBase::IsOpen() const { return host_->file.isOpen(); }
bool CVEKfileBase::IsDeviceOrPipe() const { return host_->file.isDeviceOrPipe(); }

// Keeps the cause for later messages. An error without a number of its own becomes kCauseGeneric,
// so that a failure is not taken for 0, success.
uint32_t CVEKfileBase::NoteError(const std::error_code& ec) {
  lastCause_ = causeOfError(ec, hostPath_);
  if (lastCause_ == 0 && ec) lastCause_ = kCauseGeneric;
  return lastCause_;
}

// One attempt without prompts. A file still open in this object is closed first, even if the new
// open then fails.
bool CVEKfileBase::Open(const char* path, uint32_t mode, uint32_t* cause) {
  if (!path) {
    SetFilePath(nullptr);
    if (cause) *cause = kCauseBadPath;
    return false;
  }
  (void)host_->file.close();
  lastCause_ = 0;
  // Both paths are set before the attempt because NoteError and the messages need them when it
  // fails.
  hostPath_ = hostPathOf(path);
  fullPath_ = fullPathOf(path);
  if (std::error_code ec = platform::File::open(hostPath_, optionsOf(mode), host_->file)) {
    NoteError(ec);
    if (cause) *cause = lastCause_;
    return false;
  }
  if (cause) *cause = 0;
  return true;
}

// Sets the paths without opening anything; a null path is reported and leaves the old ones in
// place.
void CVEKfileBase::SetFilePath(const char* path) {
  if (!path) {
    rt::internalAssert(rt::inputErrorText("CVEKfile::SetFilePath", "The path is NULL!"));
    return;
  }
  fullPath_ = fullPathOf(path);
  hostPath_ = hostPathOf(path);
}

// The path as the caller gave it is preferred; the full path serves when no such path was
// recorded.
std::string CVEKfileBase::ObjectText() const { return objectText(path_.empty() ? fullPath_ : path_, displayName_); }

// An empty file and a failed query both give 0; the failure also shows a message and sets
// lastCause_.
uint64_t CVEKfileBase::GetLength() {
  uint64_t bytes = 0;
  if (std::error_code ec = host_->file.size(bytes)) {
    const uint32_t cause = NoteError(ec);
    putFileMessage("Internal error in 'CVEKfile::GetLength'. Cannot retrieve the length of the file '" + fullPath_ +
                       "'. " + causeText(cause),
                   0, 1);
    return 0;
  }
  return bytes;
}

bool CVEKfileBase::SetLength(uint64_t length) {
  // The comma notes the cause and then yields false; the short operations below use the same form.
  if (std::error_code ec = host_->file.setSize(length)) return NoteError(ec), false;
  return true;
}

// position is written on success alone, so the caller's value survives a failed seek.
bool CVEKfileBase::Seek(int64_t offset, int origin, uint64_t* position) {
  uint64_t at = 0;
  if (std::error_code ec = host_->file.seek(offset, origin, at)) return NoteError(ec), false;
  if (position) *position = at;
  return true;
}

// Moves by 0 from the current place to learn it. A failure gives 0, which is also the answer at
// the start of the file.
uint64_t CVEKfileBase::GetPosition() {
  uint64_t at = 0;
  return Seek(0, 1, &at) ? at : 0;
}

bool CVEKfileBase::Flush() {
  if (std::error_code ec = host_->file.flush()) return NoteError(ec), false;
  return true;
}

bool CVEKfileBase::LockRange(uint64_t position, uint64_t count) {
  if (std::error_code ec = host_->file.lockRange(position, count)) return NoteError(ec), false;
  return true;
}

bool CVEKfileBase::UnlockRange(uint64_t position, uint64_t count) {
  if (std::error_code ec = host_->file.unlockRange(position, count)) return NoteError(ec), false;
  return true;
}

// Repeats short reads until count is reached or a read brings nothing. On a device or pipe it
// stops after one read, since waiting for the rest could block. got is right even on failure and
// tells how much arrived before it.
bool CVEKfileBase::RawRead(void* buffer, size_t count, size_t& got) {
  got = 0;
  char* at = static_cast<char*>(buffer);
  while (got < count) {
    size_t n = 0;
    if (std::error_code ec = host_->file.read(at + got, count - got, n)) return NoteError(ec), false;
    got += n;
    if (n == 0 || !host_->file.isSeekable()) break;
  }
  return true;
}

// Close relies on what is stored here: the access bits tell whether the file was written,
// noNotify_ whether to keep quiet about it.
void CVEKfileBase::SetMode(uint32_t flags) {
  openMode_ = flags & kModeMask;
  noNotify_ = (flags & kFileNoNotify) != 0;
}

// The caller owns the new object.
CVEKfileBase* CVEKfileBase::CreateSameKind() const { return new CVEKfileBase(); }

// Tries until the open succeeds or the answer is something other than Retry. The error word is set
// on giving up and also on Ignore, which returns true without an open file.
bool CVEKfileBase::OpenForReadLoop(const char* path, uint32_t flags, uint32_t* errorOut) {
  for (;;) {
    uint32_t cause = 0;
    // The mask keeps the low sixteen bits except 0x80, and the handle is never inherited by child
    // processes.
    if (Open(path, (flags & 0xFF7F) | kModeNoInherit, &cause)) return true;
    uint32_t quiet = flags & kQuiet;
    if ((flags & kFileNoMissingMessage) && isMissingCause(cause)) quiet = kQuiet;
    std::string text;
    // The text is put together only if it can be shown.
    if (!quiet) text = fileText(32, {{"@Object", ObjectText()}, {"@Reason", causeText(cause)}});
    const uint32_t buttons = (flags & kFileAbortRetryIgnore) ? kMbAbortRetryIgnore : (kMbRetryCancel | kMbDefButton2);
    const int answer = putFilePrompt(text, quiet, "", buttons);
    if (answer == kIdRetry) continue;
    setErrorOut(errorOut, cause | (isMissingCause(cause) ? kErrMissing : kErrOpenFailed));
    return ignored(answer);
  }
}

// Finds out whether the file could be written, then opens it for reading while denying others to
// write. Where writing is refused, the user may settle for a plain read-only open, which
// kErrReadOnlyInstead reports.
bool CVEKfileBase::ReadLockOpen(const char* path, uint32_t flags, uint32_t* errorOut) {
  // The mode is set to reading before the open, so that Close later declares no change.
  auto readOnly = [&] {
    SetMode(readOnlyFlags(flags));
    return OpenForReadLoop(path, readOnlyFlags(flags), errorOut);
  };
  if (flags & kFileReadOnly) {
    const bool ok = readOnly();
    // Marked after the open, because a failing open sets the error word itself.
    markErrorOut(errorOut, kErrReadOnlyInstead);
    return ok;
  }
  for (;;) {
    uint32_t cause = 0;
    // This write open is just a test and does not create the file. It is closed again because the
    // object holds one file at a time, and readOnly then opens it anew.
    if (Open(path, kModeWrite | kShareDenyWrite | kModeNoInherit, &cause)) {
      (void)host_->file.close();
      return readOnly();
    }
    const std::string text = fileText(32, {{"@Object", ObjectText()}, {"@Reason", causeText(cause)}});
    if (isMissingCause(cause)) {
      const uint32_t quiet = (flags & kFileNoMissingMessage) ? kQuiet : flags;
      const int answer = putFilePrompt(text, quiet, "", kMbRetryCancel | kMbDefButton2);
      if (answer == kIdRetry) continue;
      setErrorOut(errorOut, cause | kErrMissing);
      return ignored(answer);
    }
    // The file is there but may not be written now. Abort alone gives up; Ignore, the default
    // button, leads to the read-only open below.
    if (cause == kCauseAccessDenied || cause == kCauseSharingViolation || cause == kCauseLockViolation) {
      const int answer = putFilePrompt(text, flags, fileText(33), kMbAbortRetryIgnore | kMbDefButton3);
      if (answer == kIdRetry) continue;
      if (answer == kIdAbort) {
        setErrorOut(errorOut, cause);
        return false;
      }
      const bool ok = readOnly();
      markErrorOut(errorOut, kErrReadOnlyInstead);
      return ok;
    }
    const int answer = putFilePrompt(text, flags, "", kMbRetryCancel | kMbDefButton2);
    if (answer == kIdRetry) continue;
    setErrorOut(errorOut, cause | kErrOpenFailed);
    return ignored(answer);
  }
}

bool CVEKfileBase::OpenForRead(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  setErrorOut(errorOut, 0);
  SetMode(flags);
  // Recorded before any open, since ObjectText names the file from these two in the prompts.
  path_ = path ? path : "";
  displayName_ = displayName ? displayName : "";
  if (!path) {
    rt::internalAssert(rt::inputErrorText("CVEKfile::OpenForRead", "The path is NULL!"));
    return false;
  }
  // Tested before kFileReadOnly, because ReadLockOpen handles the two flags together and marks the
  // result.
  if (flags & kFileReadLock) return ReadLockOpen(path, flags, errorOut);
  if (flags & kFileReadOnly) {
    flags = readOnlyFlags(flags);
    SetMode(flags);
  }
  return OpenForReadLoop(path, flags, errorOut);
}

bool CVEKfileBase::OpenForWrite(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) {
  return OpenForWriteKeeping(path, flags, errorOut, displayName, false);
}

// The order matters: ask about an existing target, back it up, check the folder, and only then
// open, which may empty the file. If the user declines at the first question, false comes back
// with the error word still 0.
bool CVEKfileBase::OpenForWriteKeeping(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName,
                                       bool keepContent) {
  setErrorOut(errorOut, 0);
  path_ = path ? path : "";
  displayName_ = displayName ? displayName : "";
  if (!path) {
    rt::internalAssert(rt::inputErrorText("CVEKfile::OpenForWrite", "The path is NULL!"));
    return false;
  }
  // The null device skips the question, the backup and the folder check, and is opened without
  // denying others anything.
  const bool nul = isNullDevice(path);
  const bool append = (flags & kFileAppend) != 0;
  const bool exists = !nul && platform::pathExists(hostPathOf(path));
  // Appending keeps the old contents, so it needs neither the question nor the backup.
  if (exists && !append) {
    const std::string text = fileText(34, {{"@Object", ObjectText()}, {"@Reason", fileText(36)}});
    if (askAboutExistingTarget(text, flags, false) != ExistingTarget::GoOn) return false;
    if (!Backup(path, flags & (kQuiet | kFileNoBackup), errorOut, displayName)) return false;
  }
  std::string folder;
  SplitPath(path, &folder, nullptr);
  if (!nul && !folder.empty() && !IsRoot(folder)) {
    const platform::FileKind kind = platform::fileKind(hostPathOf(folder));
    if (kind == platform::FileKind::None) {
      const std::string text = fileText(34, {{"@Object", ObjectText()}, {"@Reason", causeText(kCauseBadPath)}});
      bool created = false;
      // The folder is made only after a Yes, and No is the default button. A refusal and a failed
      // creation end in the same error.
      if (flags & kFileAskCreateFolder) {
        created = putFilePrompt(text, flags, fileText(37), kMbYesNo | kMbDefButton2) == kIdYes &&
                  CreateDirectory(folder.c_str(), 0, nullptr);
      } else {
        putFileMessage(text, (flags & kFileNoMissingMessage) ? kQuiet : flags);
      }
      if (!created) {
        setErrorOut(errorOut, kCauseBadPath | kErrMissing);
        return false;
      }
    } else if (kind != platform::FileKind::Directory) {
      setErrorOut(errorOut, kCauseBadPath | kErrOpenFailed);
      return false;
    }
  }
  if (replaceNextOpen_ && !nul) return OpenReplacement(path, flags, errorOut, exists, append);
  uint32_t mode = kModeWrite | (nul ? kShareDenyNone : kShareExclusive);
  // Appending to an existing file must not create, as that would empty it; appending to a missing
  // one does create it. keepContent opens or creates without emptying.
  if (!(append && exists)) mode |= kModeCreate | (keepContent ? kModeNoTruncate : 0);
  const uint32_t inner = mode | (flags & (kQuiet | kFileOem | kFileNoNotify));
  SetMode(inner);
  if (!OpenForReadLoop(path, inner, errorOut)) return false;
  // An ignored open also arrives here with true, and there is no file in which to seek.
  if (append && IsOpen() && !Seek(0, 2)) return false;
  return true;
}

// The flag stays up for just this one OpenForWrite. It is lowered again afterwards because that
// call can return before it reaches OpenReplacement.
bool CVEKfileBase::OpenForWriteReplacing(const char* path, uint32_t flags, uint32_t* errorOut,
                                         const char* displayName) {
  AbandonReplacement();
  replaced_ = false;
  replaceNextOpen_ = true;
  const bool ok = OpenForWrite(path, flags, errorOut, displayName);
  replaceNextOpen_ = false;
  if (!ok) AbandonReplacement();
  return ok;
}

bool CVEKfileBase::OpenReplacement(const char* path, uint32_t flags, uint32_t* errorOut, bool exists, bool append) {
  replaceNextOpen_ = false;
  const uint32_t inner = kModeWrite | kShareExclusive | (flags & (kQuiet | kFileOem | kFileNoNotify));
  SetMode(inner);
  if (exists) {
    // The target is opened as a write open would open it, without emptying it, and held while
    // the new file is written: other opens meet its share mode as before.
    if (!OpenForReadLoop(path, inner, errorOut)) return false;
    // Ignored: no target is held and no new file is made.
    if (!IsOpen()) return true;  // ignored
    // Moving the target aside frees host_->file for the new file, into which the later writes go.
    host_->targetHold = std::move(host_->file);
  } else {
    // No open has set the paths for a missing target, and hostPath_ is needed for the replacement.
    SetFilePath(path);
  }
  std::string replacement;
  std::error_code ec = platform::File::createReplacement(hostPath_, host_->file, replacement);
  if (!ec) {
    // Stored before the copy, so that AbandonReplacement can delete the new file if copying fails.
    replacementPath_ = replacement;
    std::string old;
    // For an append the old contents are copied over first; the position is then at their end,
    // where new text belongs.
    if (append && exists && !(ec = platform::readWholeFile(hostPath_, old)))
      ec = host_->file.write(old.data(), old.size());
  }
  if (ec) {
    const uint32_t cause = NoteError(ec);
    putFileMessage(fileText(34, {{"@Object", ObjectText()}, {"@Reason", causeText(cause)}}), flags);
    setErrorOut(errorOut, cause | kErrOpenFailed);
    AbandonReplacement();
    return false;
  }
  return true;
}

// The new file is flushed and closed before it takes the target's place, and the hold on the
// target lasts until that is done. On failure the new file is deleted. Without a replacement under
// way the answer is simply whether a file is open.
bool CVEKfileBase::CommitReplacement(uint32_t flags, uint32_t* errorOut) {
  setErrorOut(errorOut, 0);
  if (!IsReplacing()) return IsOpen();
  std::error_code ec = host_->file.flush();
  // The close runs even after a failed flush, but its error counts only if the flush had none.
  if (const std::error_code closed = host_->file.close(); !ec) ec = closed;
  if (!ec) ec = platform::commitReplacement(replacementPath_, hostPath_);
  if (ec) {
    NoteError(ec);
    AbandonReplacement();
    putFileMessage(fileText(39, {{"@Object", ObjectText()}, {"@Reason", causeText(lastCause_)}}), flags);
    setErrorOut(errorOut, lastCause_ | kErrReadWrite);
    return false;
  }
  // With the path cleared, a later AbandonReplacement no longer deletes anything.
  replacementPath_.clear();
  (void)host_->targetHold.close();
  // The file is already closed here; this tells Close that there is still a change to declare.
  replaced_ = true;
  return true;
}

// Closes the new file before deleting it and lets go of the target. With nothing under way it does
// no more than release the hold, so it can be called repeatedly, as the opens and the destructor
// do.
void CVEKfileBase::AbandonReplacement() {
  if (!replacementPath_.empty()) {
    (void)host_->file.close();
    (void)platform::removeFile(replacementPath_);
    replacementPath_.clear();
  }
  (void)host_->targetHold.close();
}

// Fewer bytes than asked for with an error word of 0 means the end of the data, or a short read
// from a device or pipe. A failure returns 0 even if some bytes had arrived.
uint32_t CVEKfileBase::ReadBuffer(void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  setErrorOut(errorOut, 0);
  if (!buffer) {
    rt::internalAssert("Internal error in CVEKfile::ReadBuffer. The pointer to the destination buffer is NULL!");
    return 0;
  }
  size_t got = 0;
  if (!RawRead(buffer, count, got)) {
    putFileMessage(fileText(38, {{"@Object", ObjectText()}, {"@Reason", causeText(lastCause_)}}), flags);
    setErrorOut(errorOut, lastCause_ | kErrReadWrite);
    return 0;
  }
  return uint32_t(got);
}

bool CVEKfileBase::WriteBuffer(const void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) {
  setErrorOut(errorOut, 0);
  if (!buffer) {
    rt::internalAssert("Internal error in CVEKfile::WriteBuffer. The pointer to the source buffer is NULL!");
    return false;
  }
  // The block goes out in a single write call; on failure the cause is noted first, since both the
  // message and the error word use lastCause_.
  if (std::error_code ec = host_->file.write(buffer, count)) {
    NoteError(ec);
    putFileMessage(fileText(39, {{"@Object", ObjectText()}, {"@Reason", causeText(lastCause_)}}), flags);
    setErrorOut(errorOut, lastCause_ | kErrReadWrite);
    return false;
  }
  return true;
}

// The plain base object handles no text: the calls from here to ReadLinesToFit read nothing and
// write nothing, and they clear the error word rather than report a cause.
uint32_t CVEKfileBase::ReadWide(char16_t*, uint32_t, uint32_t, uint32_t* errorOut) {
  return setErrorOut(errorOut, 0), 0;
}
uint32_t CVEKfileBase::ReadNarrow(char*, uint32_t, uint32_t, uint32_t* errorOut) { return setErrorOut(errorOut, 0), 0; }
bool CVEKfileBase::WriteWide(const char16_t*, uint32_t, uint32_t* errorOut) { return setErrorOut(errorOut, 0), false; }
bool CVEKfileBase::WriteNarrow(const char*, uint32_t, uint32_t* errorOut) { return setErrorOut(errorOut, 0), false; }
uint32_t CVEKfileBase::ReadWideLinesToFit(char16_t*, uint32_t, uint32_t, uint32_t* errorOut) {
  return setErrorOut(errorOut, 0), 0;
}
uint32_t CVEKfileBase::ReadLinesToFit(char*, uint32_t, uint32_t, uint32_t* errorOut) {
  return setErrorOut(errorOut, 0), 0;
}

// For a replacement, closing without a commit means giving it up.
void CVEKfileBase::Close() {
  const uint32_t access = openMode_ & kModeAccessMask;
  const bool wrote = access == kModeWrite || access == kModeReadWrite;
  if (IsReplacing()) {
    // Never committed: the target stays as it was and nothing changed.
    AbandonReplacement();
    return;
  }
  // Asked before closing, as IsOpen is false afterwards; replaced_ stands in for a file that the
  // commit has closed.
  const bool wasOpen = IsOpen() || replaced_;
  replaced_ = false;
  const std::error_code ec = host_->file.close();
  // Declared after the close, so that whoever is told finds the file released, and also when the
  // close reported an error.
  if (wasOpen && wrote && !noNotify_) declareFileChanged(fullPath_);
  if (ec) {
    const uint32_t cause = NoteError(ec);
    putFileMessage("Internal error in CVEKfile::Close. Can not close the file '" + fullPath_ + "'. " + causeText(cause),
                   0);
  }
}

// Takes the open file from a probing object together with its block and counters, so that what the
// probe has already read is not lost. Notices are switched on whatever the probe had, and the
// probe is left without its file.
void CVEKfileBase::TakeOver(CVEKfileBase& probe) {
  host_->file = std::move(probe.host_->file);
  fullPath_ = probe.fullPath_;
  hostPath_ = probe.hostPath_;
  path_ = probe.path_;
  displayName_ = probe.displayName_;
  openMode_ = probe.openMode_;
  noNotify_ = false;
  block_ = std::move(probe.block_);
  endOfData_ = probe.endOfData_;
  countBefore_ = probe.countBefore_;
  countRead_ = probe.countRead_;
  searchPosition_ = probe.searchPosition_;
}

void CVEKfileBase::NoteBlock(uint32_t placed) {
  // The old total is saved before the new block is added: after blocks of 4032 and 1000,
  // countBefore_ is 4032 and countRead_ is 5032. A block of 0 marks the end of the data.
  countBefore_ = countRead_;
  endOfData_ = placed == 0;
  countRead_ += placed;
}

}  // namespace vek::files

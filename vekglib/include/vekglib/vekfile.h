// The file object: opening with messages and prompts, share modes, reading and writing with
// error words, the text classes for 8-bit and UTF-16 files, and the whole-file operations
// (backup, copy, rename, delete, folders, starting programs, loading libraries).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vekglib/export.h"
#include "vekglib/object.h"

namespace vek::files {

/// The open flags word: the low 16 bits are the framework's mode and share bits, the others ask
/// for the layer's behaviour. Bits an operation does not name are ignored by it.
constexpr uint32_t kModeRead = 0x0;
constexpr uint32_t kModeWrite = 0x1;
constexpr uint32_t kModeReadWrite = 0x2;
constexpr uint32_t kModeAccessMask = 0xF;
constexpr uint32_t kShareExclusive = 0x10;
constexpr uint32_t kShareDenyWrite = 0x20;
constexpr uint32_t kShareDenyRead = 0x30;
constexpr uint32_t kShareDenyNone = 0x40;
constexpr uint32_t kShareMask = 0x70;
constexpr uint32_t kModeNoInherit = 0x80;
constexpr uint32_t kModeCreate = 0x1000;
constexpr uint32_t kModeNoTruncate = 0x2000;
constexpr uint32_t kModeMask = 0xFFFF;

constexpr uint32_t kFileAskOverwrite = 0x10000;        ///< Yes/No before overwriting an existing target
constexpr uint32_t kFileAskOverwriteCancel = 0x20000;  ///< Yes/No/Cancel when copying, else overwrite
constexpr uint32_t kFileRefuseExisting = 0x30000;      ///< an existing target is refused with a message
constexpr uint32_t kFileExistingMask = 0x30000;
constexpr uint32_t kFileAskCreateFolder = 0x40000;
constexpr uint32_t kFileNoNotify = 0x80000;
constexpr uint32_t kFileReadLock = 0x100000;
constexpr uint32_t kFileUtf16 = 0x200000;
constexpr uint32_t kFileMissingIsDeleted = 0x400000;
constexpr uint32_t kFileWholeLines = 0x800000;   ///< text reads: whole lines, tabs expanded
constexpr uint32_t kFileCopyIfNewer = 0x800000;  ///< copies: only onto an older target
constexpr uint32_t kFileNoMissingMessage = 0x1000000;
constexpr uint32_t kFileReadOnly = 0x2000000;  ///< read opens
constexpr uint32_t kFileAppend = 0x2000000;    ///< write opens
constexpr uint32_t kFileNoBackup = 0x4000000;
constexpr uint32_t kFileOem = 0x8000000;
constexpr uint32_t kFileAbortRetryIgnore = 0x10000000;
constexpr uint32_t kFileQuiet = 0x80000000;

/// Marks of the error-out word beside the cause number in its low bits.
constexpr uint32_t kErrCauseMask = 0xFF;
constexpr uint32_t kErrOpenFailed = 0x08000000;
constexpr uint32_t kErrMissing = 0x0C000000;  ///< the open failed because the file or its folder is missing
constexpr uint32_t kErrReadOnlyInstead = 0x02000000;
constexpr uint32_t kErrInternal = 0x02000000;
constexpr uint32_t kErrReadWrite = 0x00800000;
constexpr uint32_t kErrNoBackup = 0x00400000;
constexpr uint32_t kErrMarkerNotFound = 0x01000000;
constexpr uint32_t kErrUtf16File = 0x00200000;

/// The framework's cause numbers of file errors.
constexpr uint32_t kCauseNone = 0;
constexpr uint32_t kCauseGeneric = 1;
constexpr uint32_t kCauseFileNotFound = 2;
constexpr uint32_t kCauseBadPath = 3;
constexpr uint32_t kCauseTooManyOpenFiles = 4;
constexpr uint32_t kCauseAccessDenied = 5;
constexpr uint32_t kCauseInvalidFile = 6;
constexpr uint32_t kCauseRemoveCurrentDir = 7;
constexpr uint32_t kCauseDirectoryFull = 8;
constexpr uint32_t kCauseBadSeek = 9;
constexpr uint32_t kCauseHardIO = 10;
constexpr uint32_t kCauseSharingViolation = 11;
constexpr uint32_t kCauseLockViolation = 12;
constexpr uint32_t kCauseDiskFull = 13;
constexpr uint32_t kCauseEndOfFile = 14;

/// The file object every file of the system is read and written through. It belongs to the
/// thread that uses it. Deleting it does not close it: close first.
class VEK_CXX_API CVEKfileBase : public CObject {
 public:
  CVEKfileBase();
  ~CVEKfileBase() override;
  CVEKfileBase(const CVEKfileBase&) = delete;
  CVEKfileBase& operator=(const CVEKfileBase&) = delete;

  const char* GetRuntimeClass() const override { return "CVEKfileBase"; }

  // ---- the framework file
  /// Opens `path` (the library's form) with framework mode bits; on failure `cause` (may be null)
  /// receives the cause number. No message.
  bool Open(const char* path, uint32_t mode, uint32_t* cause = nullptr);
  bool IsOpen() const;
  /// The full path of the open file (the library's form).
  const std::string& GetFilePath() const { return fullPath_; }
  /// Sets the full path; a missing path is refused.
  void SetFilePath(const char* path);
  /// The path as the caller gave it to the last open, and the display name for messages.
  const std::string& GetCallerPath() const { return path_; }
  const std::string& GetDisplayName() const { return displayName_; }
  uint32_t GetOpenMode() const { return openMode_; }
  bool GetNoNotify() const { return noNotify_; }
  /// The cause number of the last framework error.
  uint32_t GetLastCause() const { return lastCause_; }
  /// The path the operating system was given for the last open.
  const std::string& GetHostPath() const { return hostPath_; }

  /// The length in bytes; a file error is put as a warning and gives 0.
  uint64_t GetLength();
  bool SetLength(uint64_t length);
  /// `origin` 0 start, 1 current, 2 end; false on a file error (no message).
  bool Seek(int64_t offset, int origin, uint64_t* position = nullptr);
  uint64_t GetPosition();
  bool Flush();
  bool LockRange(uint64_t position, uint64_t count);
  bool UnlockRange(uint64_t position, uint64_t count);
  bool IsDeviceOrPipe() const;
  /// The framework's plain read: up to `count` bytes, no message; false on a file error.
  bool RawRead(void* buffer, size_t count, size_t& got);

  // ---- the object's own operations
  virtual CVEKfileBase* CreateSameKind() const;
  /// Opens for reading with the messages and prompts of the flags (Retry/Cancel, read-only
  /// fallback of a read lock); answers whether the file is open, or true after Ignore.
  virtual bool OpenForRead(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
  /// Opens for writing: asks before overwriting, backs up, creates a missing folder on request.
  virtual bool OpenForWrite(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
  /// Stores the open mode (low 16 bits) and the no-notify flag.
  virtual void SetMode(uint32_t flags);
  /// The code page of the text (-1 for the plain object).
  virtual int32_t GetCodePage() const { return -1; }
  /// The text forms; the plain object reads and writes nothing (0).
  /// ReadWide reads `count` bytes of the file and answers the characters placed (+ a 0).
  virtual uint32_t ReadWide(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  /// ReadNarrow reads `count` bytes (UTF-16 files: characters) and answers the ANSI bytes placed
  /// (+ a 0 byte; the buffer holds count + 1).
  virtual uint32_t ReadNarrow(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  virtual bool WriteWide(const char16_t* text, uint32_t flags, uint32_t* errorOut);
  virtual bool WriteNarrow(const char* text, uint32_t flags, uint32_t* errorOut);
  /// A block of `count` file bytes completed to the end of its last line (at most 8194 more
  /// characters); the buffer holds count + 8195 characters.
  virtual uint32_t ReadWideLinesToFit(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  virtual uint32_t ReadLinesToFit(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  /// Closes the file; a file that was open for writing is declared changed unless the last open
  /// asked for no notification.
  virtual void Close();

  /// Opens for writing as OpenForWrite does (its questions, the backup, a missing folder, and
  /// the share check of an existing target, which is then held without being emptied), but the
  /// bytes go into a new file beside the target. CommitReplacement puts that file in the
  /// target's place; Close without it removes it and leaves the target as it was. Appending
  /// starts the new file with the target's content. The device "NUL" is opened as it is.
  bool OpenForWriteReplacing(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
  /// Flushes the new file and puts it in the target's place. A failure puts message 39, sets
  /// the error out and leaves the target as it was. True at once for a plain open file.
  bool CommitReplacement(uint32_t flags, uint32_t* errorOut);
  bool IsReplacing() const { return !replacementPath_.empty(); }

  /// Reads with a message (38) on a file error; answers the bytes read.
  uint32_t ReadBuffer(void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  /// Writes all bytes with a message (39) on a file error.
  bool WriteBuffer(const void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);

  /// Moves the open file and its reading state from `probe` into this unopened object.
  void TakeOver(CVEKfileBase& probe);

  /// Reading state of line reads: end of data seen, bytes before the last block, bytes so far.
  bool EndOfData() const { return endOfData_; }
  uint64_t CountBeforeBlock() const { return countBefore_; }
  uint64_t CountRead() const { return countRead_; }
  void NoteBlock(uint32_t placed);

  // ---- whole-file operations (paths are real paths, not translated)
  static bool Backup(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
  static bool Copy(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                   const char* displayName);
  static bool Rename(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                     const char* displayName);
  static bool Remove(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
  /// Creates every missing folder of a rooted folder path.
  static bool CreateDirectory(const char* path, uint32_t flags, uint32_t* errorOut);
  /// Whether the path (virtual drives translated) exists.
  static bool FileExists(const char* path);
  static bool NameIsDevice(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);

 protected:
  /// The text for messages about this file: the display name, else message 57 with the path.
  std::string ObjectText() const;
  /// Notes a framework error and answers its cause number.
  uint32_t NoteError(const std::error_code& ec);
  bool ReadLockOpen(const char* path, uint32_t flags, uint32_t* errorOut);
  /// The write open; `keepContent` opens an existing target without emptying it.
  /// Copies S onto D for a copy or a rename; `copied` tells whether the data was copied.
  static bool CopyInternal(const char* source, const char* destination, bool rename, bool& copied, uint32_t flags,
                           uint32_t* errorOut, const char* displayName);
  bool OpenForWriteKeeping(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName,
                           bool keepContent);
  bool OpenForReadLoop(const char* path, uint32_t flags, uint32_t* errorOut);
  /// The replacing part of a write open: holds an existing target and makes the new file.
  bool OpenReplacement(const char* path, uint32_t flags, uint32_t* errorOut, bool exists, bool append);
  /// Removes an uncommitted new file and lets go of the target.
  void AbandonReplacement();

  /// The host files behind the object (files/host_files.h), kept out of this header.
  struct HostFiles;
  std::unique_ptr<HostFiles> host_;
  std::string replacementPath_;
  bool replaceNextOpen_ = false;
  bool replaced_ = false;
  std::string fullPath_;
  std::string hostPath_;
  std::string path_;
  std::string displayName_;
  uint32_t openMode_ = 0;
  bool noNotify_ = false;
  uint32_t lastCause_ = 0;
  std::vector<char> block_;
  bool endOfData_ = false;
  uint64_t countBefore_ = 0;
  uint64_t countRead_ = 0;
  uint32_t searchPosition_ = 0;
};

/// The messages of the layer name the file object "CVEKfile".
using CVEKfile = CVEKfileBase;

/// Text files: `char` for 8-bit files in a code page, `char16_t` for UTF-16 files.
template <class T>
class VEK_CXX_API CVEKfileT : public CVEKfileBase {
 public:
  /// `codePage`: 8-bit 0 (ANSI), 1 (OEM), 850 or 1252; UTF-16 1200 (little-endian) or 1201.
  explicit CVEKfileT(int32_t codePage = 0);

  const char* GetRuntimeClass() const override;
  CVEKfileBase* CreateSameKind() const override;
  bool OpenForWrite(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName) override;
  void SetMode(uint32_t flags) override;
  int32_t GetCodePage() const override { return codePage_; }
  void SetCodePage(int32_t codePage) { codePage_ = codePage; }
  bool IsOem() const { return oem_; }
  uint32_t ReadWide(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) override;
  uint32_t ReadNarrow(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) override;
  bool WriteWide(const char16_t* text, uint32_t flags, uint32_t* errorOut) override;
  bool WriteNarrow(const char* text, uint32_t flags, uint32_t* errorOut) override;
  uint32_t ReadWideLinesToFit(char16_t* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) override;
  uint32_t ReadLinesToFit(char* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut) override;

  /// The lexers' block read into a buffer of 4097 characters of this form (`char`: ANSI text,
  /// `char16_t`: UTF-16) from any text object. With kFileWholeLines whole lines with tabs
  /// expanded, at most 4096 characters. Answers the characters placed, 0 at the end of the file,
  /// and -1 (with a message and kErrReadWrite in the error out) when a line does not fit.
  static int32_t ReadLineExpandTabs(CVEKfileBase* file, T* buffer, uint32_t flags, uint32_t* errorOut = nullptr);

 private:
  // A block of `count` file bytes read as ANSI (`char`) or UTF-16 text, completed to its line end.
  template <class C>
  uint32_t LinesToFit(C* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
  // Reads characters in the file's own form until a line feed or `limit` characters, placing
  // them (ANSI or UTF-16 by `Out`); answers false on a file error.
  template <class Out>
  bool CompleteLine(std::basic_string<Out>& out, uint32_t limit, uint32_t flags, uint32_t* errorOut);
  std::u16string Widen(std::string_view bytes) const;
  std::string ToAnsi(std::string_view bytes) const;

  bool oem_ = false;
  int32_t codePage_ = 0;
  std::string embeddedText_;
};

extern template class CVEKfileT<char>;
extern template class CVEKfileT<char16_t>;
using CVEKfileNarrow = CVEKfileT<char>;
using CVEKfileWide = CVEKfileT<char16_t>;

}  // namespace vek::files

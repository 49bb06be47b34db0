// Files on Linux: open-file-description locks carry the share modes and the byte-range locks.
#include "platform/file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "posix_support.h"

namespace vek::platform {
namespace {

using posix::lastError;

// Share modes are shared locks on four bytes far beyond any data: one byte for each access an
// open holds and one for each access it denies. An open takes its bytes first and then looks
// for other opens' locks on the opposite bytes, so of two racing opens at least one sees the
// other.
constexpr off_t kShareBase = posix::kReservedLockBase;
// Opens, reads, writes and locks files, with Windows-like share modes built from advisory locks
// that belong to the open file description. An open takes its share mode before it may empty the
// file, and the locks last until the descriptor is closed. Range locks stay below the share bytes,
// and read and write look for other opens' range locks before they touch data. Since the locks are
// advisory, they bind only programs that check them as this code does. A file can also be replaced
// as a whole: createReplacement makes a new file beside the target and commitReplacement renames
// it into place.
enum ShareByte { kHoldsRead = 0, kHoldsWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// Does not wait for a lock. Zeroing the structure matters: these fcntl commands require l_pid to
// be 0.
bool lockByte(int fd, int byte, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + byte;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Whether an open other than `fd`'s holds a lock on [start, start + length).
bool othersLock(int fd, off_t start, off_t length) {
  struct flock fl {};
  // A write lock conflicts with shared and exclusive locks alike, so asking for one finds either
  // kind. Locks of the same open never conflict, so its own are not reported. If the query fails,
  // the range counts as free.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Needs a descriptor open for reading, as the shared locks do. Reading while denying writes takes
// bytes 0 and 3, then looks at bytes 2 and 1; a later open for writing takes byte 1 and is refused
// because of byte 3.
std::error_code takeShareMode(int fd, FileAccess access, FileShare share) {
  const bool reads = access != FileAccess::Write;
  const bool writes = access != FileAccess::Read;
  const bool deniesRead = share == FileShare::DenyRead || share == FileShare::Exclusive;
  const bool deniesWrite = share == FileShare::DenyWrite || share == FileShare::Exclusive;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Two racing opens can each see the other and both step back, so a conflict is tried again
    // after 2, 4 and 6 ms before it is reported. The four bytes are released before each wait, so
    // a waiting open does not hold up others.
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
    bool ok = (!reads || lockByte(fd, kHoldsRead, F_RDLCK)) && (!writes || lockByte(fd, kHoldsWrite, F_RDLCK)) &&
              (!deniesRead || lockByte(fd, kDeniesRead, F_RDLCK)) &&
              (!deniesWrite || lockByte(fd, kDeniesWrite, F_RDLCK));
    if (!ok) return lastError();
    const bool conflict = (reads && othersLock(fd, kShareBase + kDeniesRead, 1)) ||
                          (writes && othersLock(fd, kShareBase + kDeniesWrite, 1)) ||
                          (deniesRead && othersLock(fd, kShareBase + kHoldsRead, 1)) ||
                          (deniesWrite && othersLock(fd, kShareBase + kHoldsWrite, 1));
    if (!conflict) return {};
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareBase;
    fl.l_len = 4;
    (void)::fcntl(fd, F_OFD_SETLK, &fl);
  }
  return sharingViolation();
}

}  // namespace

std::error_code sharingViolation() { return std::make_error_code(std::errc::text_file_busy); }
std::error_code lockViolation() { return std::make_error_code(std::errc::resource_unavailable_try_again); }
// Compares by error condition, so ETXTBSY from any system call counts as a sharing violation too.
bool isSharingViolation(const std::error_code& ec) { return ec == std::errc::text_file_busy; }
bool isLockViolation(const std::error_code& ec) { return ec == std::errc::resource_unavailable_try_again; }

File::~File() { close(); }

// `out` is closed first and stays closed if the open fails. The share mode applies to regular
// files only.
std::error_code File::open(const std::string& hostPath, const Options& options, File& out) {
  out.close();
  // O_NONBLOCK keeps the open from hanging on a pipe or device with nobody at the other end; it is
  // taken off again once the file is open. O_TRUNC is not used, because the share mode has to be
  // granted before any data is lost.
  int flags = O_NOCTTY | O_NONBLOCK | (options.inherit ? 0 : O_CLOEXEC);
  if (options.create != FileCreate::OpenExisting) flags |= O_CREAT;
  // Write opens also read where they may, so that they can take the share-mode locks.
  int fd = -1;
  bool lockable = true;
  if (options.access == FileAccess::Read) {
    fd = ::open(hostPath.c_str(), flags | O_RDONLY, 0666);
  } else {
    fd = ::open(hostPath.c_str(), flags | O_RDWR, 0666);
    // The file may be written but not read. A write-only descriptor cannot take shared locks, so
    // this open goes without a share mode.
    if (fd < 0 && errno == EACCES && options.access == FileAccess::Write) {
      fd = ::open(hostPath.c_str(), flags | O_WRONLY, 0666);
      lockable = false;
    }
  }
  if (fd < 0) return lastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::make_error_code(std::errc::permission_denied);
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const bool regular = S_ISREG(st.st_mode);
  if (regular && lockable) {
    if (std::error_code ec = takeShareMode(fd, options.access, options.share)) {
      ::close(fd);
      return ec;
    }
  }
  // Only now is the file emptied: a refused open has returned above with the contents unharmed.
  if (options.create == FileCreate::CreateAlways && regular && ::ftruncate(fd, 0) != 0) {
    std::error_code ec = lastError();
    ::close(fd);
    return ec;
  }
  out.handle_.reset(NativeHandle(fd));
  out.access_ = options.access;
  out.seekable_ = regular || S_ISBLK(st.st_mode);
  return {};
}

// mkostemp replaces the six X's in place and creates a new file that only its owner can read and
// write, so `path` gets the real name. No share mode is taken, and File does not remove the file
// when it closes.
std::error_code File::createTemporary(const std::string& folder, const std::string& stem, File& out,
                                      std::string& path) {
  out.close();
  std::string pattern = (folder.empty() ? std::string(".") : folder);
  if (pattern.back() != '/') pattern += '/';
  pattern += stem + "XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  path = pattern;
  out.handle_.reset(NativeHandle(fd));
  out.access_ = FileAccess::ReadWrite;
  out.seekable_ = true;
  return {};
}

std::error_code File::close() {
  if (!handle_) return {};
  // The handle is given up before the close, so a failed close is not tried twice. Linux frees the
  // descriptor even on EINTR, so that counts as closed.
  const int fd = static_cast<int>(handle_.release());
  if (::close(fd) != 0 && errno != EINTR) return lastError();
  return {};
}

// Makes range locks count for plain reads and writes: if another open holds any part of the next
// `count` bytes, even with a shared lock, the operation is refused.
std::error_code File::checkUnlocked(uint64_t count) const {
  // A length of 0 would mean "to the end of the file" to fcntl, so an empty read or write must not
  // get that far.
  if (!seekable_ || count == 0) return {};
  const off_t at = ::lseek(fd(), 0, SEEK_CUR);
  if (at < 0) return {};
  // The range is cut where the share bytes begin, or another open's share mode would look like a
  // lock on the data. With 10 bytes left before them and a count of 100, only 10 are checked.
  const uint64_t room = uint64_t(kShareBase) - uint64_t(at);
  if (othersLock(fd(), at, off_t(count < room ? count : room))) return lockViolation();
  return {};
}

// Makes one successful read, so `got` may be less than `count`; 0 for a nonzero count means the
// end of the file.
std::error_code File::read(void* buffer, size_t count, size_t& got) {
  got = 0;
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (access_ == FileAccess::Write) return std::make_error_code(std::errc::permission_denied);
  if (std::error_code ec = checkUnlocked(count)) return ec;
  for (;;) {
    const ssize_t n = ::read(fd(), buffer, count);
    if (n >= 0) {
      got = size_t(n);
      return {};
    }
    if (errno != EINTR) return lastError();
  }
}

std::error_code File::write(const void* buffer, size_t count) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (access_ == FileAccess::Read) return std::make_error_code(std::errc::permission_denied);
  if (std::error_code ec = checkUnlocked(count)) return ec;
  return posix::writeAll(fd(), std::string_view(static_cast<const char*>(buffer), count));
}

std::error_code File::seek(int64_t offset, int origin, uint64_t& position) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  // 0 counts from the start and 1 from the current position; any other value counts from the end.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd(), off_t(offset), whence);
  if (at < 0) return lastError();
  position = uint64_t(at);
  return {};
}

std::error_code File::size(uint64_t& bytes) const {
  struct stat st {};
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (::fstat(fd(), &st) != 0) return lastError();
  bytes = uint64_t(st.st_size);
  return {};
}

std::error_code File::setSize(uint64_t bytes) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (access_ == FileAccess::Read) return std::make_error_code(std::errc::permission_denied);
  if (::ftruncate(fd(), off_t(bytes)) != 0) return lastError();
  return {};
}

std::error_code File::flush() {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  // Pipes and other files that cannot be synced answer EINVAL or EROFS, which is not treated as a
  // failure.
  if (::fsync(fd()) != 0 && errno != EINVAL && errno != EROFS) return lastError();
  return {};
}

std::error_code File::lockRange(uint64_t position, uint64_t count) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  // A count of 0 would lock to the end of the file, share bytes included. Subtracting instead of
  // adding position and count keeps a huge count from overflowing past the check.
  if (count == 0 || position >= uint64_t(kShareBase) || count > uint64_t(kShareBase) - position)
    return std::make_error_code(std::errc::invalid_argument);
  struct flock fl {};
  // An exclusive lock needs a descriptor open for writing, so a read-only open takes a shared one.
  fl.l_type = access_ == FileAccess::Read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(position);
  fl.l_len = off_t(count);
  // A range that another open holds in any way is refused, whatever kind this open may take.
  if (othersLock(fd(), fl.l_start, fl.l_len)) return lockViolation();
  while (::fcntl(fd(), F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) return lockViolation();
    if (errno != EINTR) return lastError();
  }
  return {};
}

// Keeps the same limits as lockRange, so an unlock can never drop the share bytes of this open.
// Unlocking bytes that are not locked succeeds.
std::error_code File::unlockRange(uint64_t position, uint64_t count) {
  if (!handle_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (count == 0 || position >= uint64_t(kShareBase) || count > uint64_t(kShareBase) - position)
    return std::make_error_code(std::errc::invalid_argument);
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(position);
  fl.l_len = off_t(count);
  if (::fcntl(fd(), F_OFD_SETLK, &fl) != 0) return lastError();
  return {};
}

// Block devices give false: they can seek, and open() marks them so.
bool File::isDeviceOrPipe() const {
  struct stat st {};
  if (!handle_ || ::fstat(fd(), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::error_code fileStatus(const std::string& hostPath, FileStatus& status) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return lastError();
  // Keeps the permission, set-id and sticky bits and drops the file type.
  status.mode = uint32_t(st.st_mode & 07777);
  status.owner = uint32_t(st.st_uid);
  status.accessSeconds = st.st_atim.tv_sec;
  status.accessNanoseconds = st.st_atim.tv_nsec;
  status.modifySeconds = st.st_mtim.tv_sec;
  status.modifyNanoseconds = st.st_mtim.tv_nsec;
  return {};
}

// The owner in `status` is not applied. If the mode cannot be set, the times have already changed.
std::error_code setFileStatus(const std::string& hostPath, const FileStatus& status) {
  struct timespec times[2] = {{status.accessSeconds, status.accessNanoseconds},
                              {status.modifySeconds, status.modifyNanoseconds}};
  if (::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) != 0) return lastError();
  if (::chmod(hostPath.c_str(), mode_t(status.mode)) != 0) return lastError();
  return {};
}

namespace {

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t creationMask() {
  std::string status;
  if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) status.assign(buffer, size_t(n));
    ::close(fd);
  }
  const size_t at = status.find("Umask:");
  // Without the line the usual mask 022 is assumed.
  if (at == std::string::npos) return 022;
  // Skips the six characters of the label and reads the rest as octal: "Umask: 0022" gives 022.
  return mode_t(std::strtoul(status.c_str() + at + 6, nullptr, 8));
}

}  // namespace

// Follows links first, so that a link stays and the file behind it is replaced. The new file lies
// in the target's folder because rename cannot cross file systems.
std::error_code File::createReplacement(const std::string& target, File& out, std::string& path, const char* stem) {
  out.close();
  const std::string real = posix::resolvedPath(target);
  const size_t slash = real.rfind('/');
  std::string pattern =
      stem ? posix::folderOf(real) + "/" + stem + "XXXXXX.TMP"
           : posix::folderOf(real) + "/." + (slash == std::string::npos ? real : real.substr(slash + 1)) + ".XXXXXX";
  // The 4 is the length of ".TMP", which mkostemps has to leave alone after the X's.
  const int fd = stem ? ::mkostemps(pattern.data(), 4, O_CLOEXEC) : ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  struct stat old {};
  // mkostemp gives the file mode 0600, so the mode has to be set by hand: that of the old target
  // or, without one, what a new file would get. With mask 022 that is 0644.
  mode_t mode = 0666 & ~creationMask();
  if (::stat(real.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
    // Keeping the group can fail for a writer outside it; the mode still holds.
    (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  // Comes after the change of group, because fchown can clear the set-id bits.
  if (::fchmod(fd, mode) != 0) {
    const std::error_code ec = lastError();
    ::close(fd);
    ::unlink(pattern.c_str());
    return ec;
  }
  out.handle_.reset(NativeHandle(fd));
  // File::read refuses on this object, although the descriptor itself could read.
  out.access_ = FileAccess::Write;
  out.seekable_ = true;
  path = pattern;
  return {};
}

// The rename swaps the name in one step, so a reader opens either the old file or the new one.
// File contents are not flushed here: a caller that needs them on disk before the name changes
// calls flush() first.
std::error_code commitReplacement(const std::string& replacement, const std::string& target) {
  const std::string real = posix::resolvedPath(target);
  if (::rename(replacement.c_str(), real.c_str()) != 0) return lastError();
  posix::flushFolder(posix::folderOf(real));
  return {};
}

}  // namespace vek::platform

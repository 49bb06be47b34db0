// Rolling log files: the name of the current period, opening, headers, UTF-16 and 8-bit lines, and
// the clean-up of files older than the keep length.
#include "files/log_file.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <utility>

#include "files/file_messages.h"
#include "paths/path_strings.h"
#include "paths/virtual_path.h"
#include "platform/accounts.h"
#include "platform/filesystem.h"
#include "platform/named_mutex.h"
#include "platform/names.h"
#include "platform/system_info.h"
#include "runtime/locks.h"
#include "runtime/tls_manager.h"
#include "time/time_lengths.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/locks.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"
#include "vekglib/tsa.h"

namespace vek::files {
namespace {

// Writes lines to log files whose names carry the period they cover. The constructor settles the
// base path and extension; WriteLine then takes the lock, opens the file of the current period if
// none is open, adds the header to an empty file, appends the line and closes again unless told to
// keep it open. Working out the name also makes the folder and, when due, deletes expired files.
// The derived classes differ only in what Lock and Unlock do. The clock set here is shared by all
// logs of the process.
std::atomic<LogClock> testClock{nullptr};

uint32_t now() {
  if (LogClock c = testClock.load()) return c();
  return vek::tsa::now(0);
}

// "/a/x" gives "/a", "/x" gives "/" and a bare "x" gives ".", so the result can always be opened
// as a folder.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}
std::string filePartOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of the logs: 0750, or 0770 with the product group when the process is a service.
std::error_code makeLogFolder(const std::string& folder) {
  // A service without a product group falls through to the plain mode, with -1 in place of a
  // group.
  unsigned gid = 0;
  if (platform::runsAsService() && platform::productGroup(gid))
    return platform::makeDirectories(folder, 0770, long(gid));
  return platform::makeDirectories(folder, 0750, -1);
}

bool endsWithNoCase(const std::string& text, const std::string& end) {
  if (end.size() > text.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (std::tolower((unsigned char)text[text.size() - end.size() + i]) != std::tolower((unsigned char)end[i]))
      return false;
  return true;
}

// Writes the low byte first whatever the byte order of the machine, to agree with the FF FE mark
// at the start of the file.
void appendUtf16(std::string& bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
}

// The lock variants.
class CriticalSectionLog final : public CVEKfileLogFile {
 public:
  CriticalSectionLog(std::recursive_mutex* section, const char16_t* name, const char16_t* header, int32_t keep,
                     int32_t roll, uint32_t flags)
      : CVEKfileLogFile(name, header, keep, roll, flags), section_(section) {}
  void Lock() override {
    // With a null section the log works without a lock.
    if (section_) section_->lock();
  }
  void Unlock() override {
    if (section_) section_->unlock();
  }

 private:
  // Borrowed from the caller, so it must outlive the log.
  std::recursive_mutex* section_;
};

// Holds its own opening of the caller's named mutex, closed with the log.
class MutexLog final : public CVEKfileLogFile {
 public:
  MutexLog(platform::NamedMutex mutex, const char16_t* name, const char16_t* header, int32_t keep, int32_t roll,
           uint32_t flags)
      : CVEKfileLogFile(name, header, keep, roll, flags), mutex_(std::move(mutex)) {}
  void Lock() override { held_ = mutex_.lock(-1) != platform::NamedMutex::LockResult::Failed; }
  void Unlock() override {
    if (held_) mutex_.unlock();
    held_ = false;
  }

 private:
  platform::NamedMutex mutex_;
  bool held_ = false;
};

class SharedObjectLog final : public CVEKfileLogFile {
 public:
  SharedObjectLog(vek::SharedObjectHeader* object, const char16_t* name, const char16_t* header, int32_t keep,
                  int32_t roll, uint32_t flags)
      : CVEKfileLogFile(name, header, keep, roll, flags), object_(object) {
    // The log holds its own reference, so the object and its lock name last until the destructor
    // gives it back.
    if (object_) SharedObjAddRef(object_);
  }
  ~SharedObjectLog() override {
    if (object_) SharedObjRelease(object_);
  }
  void Lock() override {
    if (object_) vek::rt::lockSharedOffset(object_->lockName(), -1);
  }
  void Unlock() override {
    if (object_) vek::rt::unlockSharedOffset(object_->lockName());
  }

 private:
  SharedObjectHeader* object_;
};

// Makes the log for the factories below. Exceptions from memory or the constructor end here as
// null, so none crosses the exported functions.
template <class Log, class... Args>
VEKlib::ILogToFile* make(Args&&... args) {
  vek::rt::syncThread();
  try {
    return new Log(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// Returns the clock that was set before, so that a test can put it back.
LogClock setLogClockForTesting(LogClock clock) { return testClock.exchange(clock); }

// The narrow header is built from the wide member, not the parameter, which may be null; this
// needs headerWide_ to stay declared before headerNarrow_.
CVEKfileLogFile::CVEKfileLogFile(const char16_t* name, const char16_t* header, int32_t keepLength, int32_t rollPeriod,
                                 uint32_t flags)
    : ComObject(VEKlib::IID_ILogToFile),
      headerWide_(header ? header : u""),
      headerNarrow_(cp::wideToAnsi(headerWide_)),
      keep_(keepLength),
      period_(rollPeriod),
      keepOpen_((flags & VEK_LOG_KEEP_OPEN) != 0),
      utf16Request_((flags & VEK_LOG_UTF16) != 0) {
  const std::string given = cp::wideToAnsi(name ? name : u"");
  // A name without a folder gets the default one before virtual drives are resolved.
  std::string path = paths::translateVirtualPath(vek::AttachDefaultDir(given, "Machine:\\VekLogFiles"));
  // The extension is split off because the period goes between it and the base: "app.log" is kept
  // as "app" and ".log", plain "app" gets ".txt".
  if (const size_t dot = vek::ExtensionStart(path); dot != std::string::npos) {
    extension_ = path.substr(dot);
    path.resize(dot);
  } else {
    extension_ = ".txt";
  }
  base_ = toHostPath(path);
}

CVEKfileLogFile::~CVEKfileLogFile() = default;  // a kept-open file is closed with the object

// Has side effects beyond the name: it may create the folder, move the log to another one and
// delete old files.
std::string CVEKfileLogFile::fileNameFor(uint32_t t) {
  const std::string folder = folderOf(base_);
  if (platform::fileKind(folder) != platform::FileKind::Directory) {
    if (std::error_code ec = makeLogFolder(folder)) {
      putFileMessage(ec.message() + " (" + folder + ")", 0);
      std::string fallback;
      if (platform::runtimeDirectory(platform::Scope::User, fallback)) fallback = "/tmp";
      // The base itself is changed, so the log stays in the fallback folder for all later opens.
      base_ = fallback + "/" + filePartOf(base_);
    }
  }
  // If the period cannot be computed, both ends stay at the given time and the log still gets a
  // name.
  uint32_t start = t, end = t;
  try {
    start = tsa::align(t, 0, period_);
    end = tsa::add(start, period_);
  } catch (const tsa::CTimeException&) {
  }
  try {
    // The folder is read only on the first call or once the oldest known file has passed the keep
    // length, not at every open.
    if (oldest_ == 0 || oldest_ < tsa::subtract(start, keep_)) cleanUp(t, start);
  } catch (const tsa::CTimeException&) {
  }
  // The date is that of the start; the end shows as hour and minute only. A period from 14:00 to
  // 15:00 ends the stamp with "1400-1500".
  const tsa::CalendarTime s = tsa::toCalendar(start, 0), e = tsa::toCalendar(end, 0);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, " %.4d-%.2d-%.2d %.2d%.2d-%.2d%.2d", s.year, s.month, s.day, s.hour, s.minute,
                e.hour, e.minute);
  return base_ + stamp + extension_;
}

void CVEKfileLogFile::removeExpired(uint32_t t) {
  if (platform::fileKind(folderOf(base_)) != platform::FileKind::Directory) return;
  try {
    cleanUp(t, tsa::align(t, 0, period_));
  } catch (const tsa::CTimeException&) {
  }
}

void CVEKfileLogFile::cleanUp(uint32_t t, uint32_t periodStart) {
  // Begins at the current time and is lowered to the start of the earliest file that stays, which
  // tells fileNameFor when the next clean-up is due.
  oldest_ = t;
  const uint32_t limit = tsa::subtract(periodStart, keep_);
  platform::OpenedDirectory folder;
  std::vector<std::string> names;
  if (folder.open(folderOf(base_)) || folder.regularFiles(names)) return;
  const std::string part = filePartOf(base_);
  for (const std::string& name : names) {
    // The length check also keeps the substr below from starting beyond the end of the name.
    if (name.size() < part.size() || !endsWithNoCase(name, extension_)) continue;
    if (!locale::equalN(name.c_str(), part.c_str(), part.size())) continue;
    int y = 0, mo = 0, d = 0, from = 0, to = 0, used = 0;
    const std::string rest = name.substr(part.size(), name.size() - part.size() - extension_.size());
    // All five numbers must be there and, by the count from %n, nothing may follow them. A copy
    // with extra text after the period is therefore left alone.
    if (std::sscanf(rest.c_str(), " %d-%d-%d %d-%d%n", &y, &mo, &d, &from, &to, &used) != 5 ||
        size_t(used) != rest.size())
      continue;
    uint32_t fileStart = 0;
    // The times are read as whole numbers: 1430 splits into hour 14 and minute 30. A stamp that is
    // no valid time is skipped.
    if (!tsa::toTsa({y, mo, d, from / 100, from % 100, 0}, 0, fileStart)) continue;
    // The start of the file's period is what counts; a file that starts exactly at the limit
    // stays.
    if (fileStart < limit)
      folder.removeFile(name);
    else if (fileStart < oldest_)
      oldest_ = fileStart;
  }
}

bool CVEKfileLogFile::openFile() {
  platform::File::Options o;
  o.access = platform::FileAccess::ReadWrite;
  o.share = platform::FileShare::DenyNone;
  o.create = platform::FileCreate::OpenAlways;
  if (platform::File::open(fileNameFor(now()), o, file_)) return false;
  unsigned char mark[2] = {0, 0};
  size_t got = 0;
  file_.read(mark, 2, got);
  // The mark in an existing file decides its encoding, whatever the flags ask for, so one file
  // does not mix two. A new file has no mark and starts as 8-bit.
  utf16_ = got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  return true;
}

// The lock covers everything from opening to closing, so the test for an empty file and the header
// belong together. The return value is 0 also when the file cannot be opened.
HRESULT CVEKfileLogFile::WriteLine(const char16_t* text) {
  Lock();
  // The name is worked out only at an open, so a kept-open log goes on in the file it began with.
  if (!file_.isOpen() && !openFile()) {
    Unlock();
    return 0;
  }
  uint64_t position = 0;
  file_.seek(0, 2, position);
  std::string bytes;
  // Position 0 at the end means an empty file, which gets the mark and header first. The header is
  // written as given, with no line end added.
  if (position == 0) {
    if (utf16Request_) {
      bytes = "\xFF\xFE";
      utf16_ = true;
    }
    if (utf16_)
      appendUtf16(bytes, headerWide_);
    else
      bytes += headerNarrow_;
  }
  // A null text writes an empty line.
  const std::u16string line = std::u16string(text ? text : u"") + u"\r\n";
  if (utf16_)
    appendUtf16(bytes, line);
  else
    bytes += cp::wideToAnsi(line);
  // Header and line go out in a single write.
  file_.write(bytes.data(), bytes.size());
  if (!keepOpen_) file_.close();
  Unlock();
  return 0;
}

VEKlib::ILogToFile* newLogFile(const char16_t* name, const char16_t* header, int32_t keepLength, int32_t rollPeriod,
                               uint32_t flags) {
  return make<CVEKfileLogFile>(name, header, keepLength, rollPeriod, flags);
}

VEKlib::ILogToFile* newCriticalSectionLogFile(std::recursive_mutex* section, const char16_t* name,
                                              const char16_t* header, int32_t keepLength, int32_t rollPeriod,
                                              uint32_t flags) {
  return make<CriticalSectionLog>(section, name, header, keepLength, rollPeriod, flags);
}

VEKlib::ILogToFile* newMutexLogFile(const char* mutex, const char16_t* name, const char16_t* header, int32_t keepLength,
                                    int32_t rollPeriod, uint32_t flags) {
  platform::NamedMutex own;
  // Without a mutex that opens there is no log at all, rather than one that writes unlocked.
  if (!mutex || !*mutex || platform::NamedMutex::openOrCreate(mutex, own)) return nullptr;
  return make<MutexLog>(std::move(own), name, header, keepLength, rollPeriod, flags);
}

VEKlib::ILogToFile* newSharedObjectLogFile(SharedObjectHeader* object, const char16_t* name, const char16_t* header,
                                           int32_t keepLength, int32_t rollPeriod, uint32_t flags) {
  return make<SharedObjectLog>(object, name, header, keepLength, rollPeriod, flags);
}

}  // namespace vek::files

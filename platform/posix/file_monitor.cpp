// Seeing files change through inotify on their folders, so that a file replaced by rename is
// seen as well as one written in place.
#include "platform/file_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vek::platform {
namespace {

// Turns inotify events on folders into calls of the callback with the full path of a watched file.
// watch() and unwatch() keep a count for each path and one inotify watch for each folder; run(),
// on its own thread, finds the folder by watch descriptor, appends the event's name and reports
// the path only if files_ holds it. lock_ guards the maps that callers and thread share. The
// eventfd in stop_ wakes the poll, so the destructor can join the thread before it closes the
// descriptors.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;

// "/etc/hosts" gives "/etc", "/hosts" gives "/", and a bare "hosts" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<FileMonitor> FileMonitor::create(Changed changed) {
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return nullptr;
  const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    ::close(in);
    return nullptr;
  }
  std::unique_ptr<FileMonitor> monitor(new FileMonitor(in, stop, std::move(changed)));
  // The thread keeps a raw pointer. It stays valid when the unique_ptr moves to the caller, and
  // the destructor joins before the members go.
  monitor->thread_ = std::thread([m = monitor.get()] { m->run(); });
  return monitor;
}

FileMonitor::FileMonitor(int inotify, int stop, Changed changed)
    : inotify_(inotify), stop_(stop), changed_(std::move(changed)) {}

FileMonitor::~FileMonitor() {
  const uint64_t one = 1;
  if (::write(stop_, &one, sizeof one) < 0) {
    // the thread also ends on its next poll timeout
  }
  if (thread_.joinable()) thread_.join();
  ::close(inotify_);
  ::close(stop_);
}

bool FileMonitor::watch(const std::string& hostPath) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string folder = folderOf(hostPath);
  if (!folderWatch_.count(folder)) {
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) return false;
    folderWatch_[folder] = wd;
    folders_[wd] = folder;
  }
  // Each successful watch() adds one, so a path watched twice needs two unwatch() calls. A failed
  // folder watch returns earlier and counts nothing.
  ++files_[hostPath];
  return true;
}

void FileMonitor::unwatch(const std::string& hostPath) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = files_.find(hostPath);
  if (it == files_.end() || --it->second > 0) return;
  files_.erase(it);
  const std::string folder = folderOf(hostPath);
  // The folder's watch serves all its files: after "/a/x" goes, it must stay while "/a/y" is still
  // counted.
  for (const auto& [path, count] : files_)
    if (folderOf(path) == folder) return;
  auto wd = folderWatch_.find(folder);
  if (wd == folderWatch_.end()) return;
  ::inotify_rm_watch(inotify_, wd->second);
  // Events already queued for this descriptor then find no folder in run() and are skipped.
  folders_.erase(wd->second);
  folderWatch_.erase(wd);
}

void FileMonitor::run() {
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int n = ::poll(fds, 2, 1000);
    if (n < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) continue;
    // Paths are gathered under the lock but reported after its release, because a callback that
    // calls watch() or unwatch() would otherwise deadlock. One read may list a path twice, for
    // example for its creation and its closing.
    std::vector<std::string> changed;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // Step on before any skip below; event->len counts the name with its padding.
        at += ssize_t(sizeof(struct inotify_event) + event->len);
        auto folder = folders_.find(event->wd);
        if (folder == folders_.end() || event->len == 0) continue;
        const std::string path = (folder->second == "/" ? "" : folder->second) + "/" + event->name;
        if (files_.count(path)) changed.push_back(path);
      }
    }
    for (const std::string& path : changed) changed_(path);
  }
}

// Mixes inode, size and times, so a file renamed into place and one written in place both tend to
// change the result. Zero is kept for a failed stat, hence a hash that folds to 0 becomes 1.
uint32_t fileSignature(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return 0;
  uint64_t h = 1469598103934665603ull;
  for (uint64_t part : {uint64_t(st.st_ino), uint64_t(st.st_size), uint64_t(st.st_mtim.tv_sec),
                        uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_ctim.tv_nsec)}) {
    h ^= part;
    h *= 1099511628211ull;
  }
  const uint32_t folded = uint32_t(h ^ (h >> 32));
  return folded ? folded : 1;
}

}  // namespace vek::platform

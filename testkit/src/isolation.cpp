// Isolated machines for tests.
#include "testkit/isolation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/filesystem.h"
#include "platform/names.h"
#include "platform/whole_file.h"

namespace vek::testkit {
namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

std::string testProductFolder() {
  const char* p = std::getenv("VEK_TEST_PRODUCT_DIR");
  return p ? p : "";
}

}  // namespace

int permissionBits(const std::string& path) {
  struct stat st {};
  // Only the nine permission bits are kept: a directory of mode 01777 gives 0777. stat follows
  // symbolic links.
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void removeTree(const std::string& path) {
  // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed.
  // FTW_PHYS does not follow links, so their targets outside the tree survive. 16 bounds the
  // folders held open at once.
  if (!path.empty()) ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string uniqueNamespace(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // Gives for example "m1234x0x56789". The process number separates programs running together, the
  // counter separates calls within one process, and the random part helps when a process number
  // comes round again. The "x" keeps neighbouring numbers from running together.
  return stem + std::to_string(::getpid()) + "x" + std::to_string(counter++) + "x" + std::to_string(rd() % 100000);
}

IsolatedMachine::IsolatedMachine() : ns_(uniqueNamespace("m")) {
  std::string pattern = tempFolder() + "/vekmachine-XXXXXX";
  // mkdtemp replaces the six X in the string's own buffer, so `pattern` holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  (void)platform::makeDirectories(machineFolder(), 0700);
  (void)platform::makeDirectories(userFolder(), 0700);
}

IsolatedMachine::~IsolatedMachine() {
  removeTree(root_);
  // The runtime directories are derived from ns_, not from root_, so they are removed by their own
  // paths.
  removeTree(userRuntimeDirectory());
  removeTree(serviceRuntimeDirectory());
}

std::string IsolatedMachine::serviceRuntimeDirectory() const {
  return platform::runtimeDirectoryPath(platform::Scope::Service, ns_);
}

std::vector<std::pair<std::string, std::string>> IsolatedMachine::environment() const {
  return {{"VEK_NAMESPACE", ns_},
          {"VEK_TEST_ROOT", root_},
          {"VEK_MACHINE_FOLDER", machineFolder()},
          {"VEK_USER_FOLDER", userFolder()},
          {"VEK_LOCAL_APPDATA", root_ + "/appdata"},
          // Settings of the developer's own shell do not reach the test machine; its product
          // folder is the build's own (VEK_TEST_PRODUCT_DIR), where the message files lie.
          {"VEK_DRIVE_MAP", ""},
          {"VEK_SERIAL_MAP", ""},
          {"VEK_PRODUCT_DIR", testProductFolder()},
          // A test host left behind by a failing test ends by itself.
          {"VEK_TESTHOST_LIFETIME", "120"}};
}

std::string IsolatedMachine::userRuntimeDirectory() const {
  return platform::runtimeDirectoryPath(platform::Scope::User, ns_);
}

std::vector<std::string> IsolatedMachine::runtimeFiles() const {
  std::vector<std::string> names;
  (void)platform::listDirectory(userRuntimeDirectory(), names);
  return names;
}

int IsolatedMachine::runtimeFileHolders(const std::string& name) const {
  struct stat st {};
  if (::stat((userRuntimeDirectory() + "/" + name).c_str(), &st) != 0) return 0;
  // The kernel's table of file locks names each file by "major:minor:inode" (the device in hex).
  char key[64];
  // Major 8, minor 1 and inode 1234 give "08:01:1234". Whole words are compared below, so inode
  // 123 does not match 1234. The result counts lock entries: a file that is open but not locked
  // gives 0.
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  int holders = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string word;
    while (words >> word)
      if (word == key) ++holders;
  }
  return holders;
}

std::string readFile(const std::string& path) {
  std::string text;
  // A failed read and an empty file both give an empty string.
  return platform::readWholeFile(path, text) ? std::string() : text;
}

bool makeRecordingStandIn(const std::string& program, const std::string& record) {
  namespace fs = std::filesystem;
  const char* product = std::getenv("VEK_PRODUCT_DIR");
  const char* build = std::getenv("VEK_TEST_PRODUCT_DIR");
  // The product folder is deleted and rebuilt below, so it must be a disposable one and never the
  // build's own. environment() sets both to the same path, so the caller has to set
  // VEK_PRODUCT_DIR to another folder first.
  if (!product || !build || std::string(product) == build) return false;
  const std::string root = product, real = build;
  fs::remove_all(root);
  // System is a real folder, not a link, so that one program in it can be replaced while the
  // others still link to the build.
  fs::create_directories(root + "/System");
  for (const auto& entry : fs::directory_iterator(real))
    if (entry.path().filename() != "System")
      fs::create_symlink(entry.path(), root + "/" + entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(real + "/System"))
    if (entry.path().filename() != program)
      fs::create_symlink(entry.path(), root + "/System/" + entry.path().filename().string());
  const std::string standIn = root + "/System/" + program;
  // The script writes its own name and each argument on a line of its own, then renames the
  // finished file, so a test waiting for `record` never sees it half written. The temporary stream
  // closes the script at the end of this statement, before anything can run it.
  std::ofstream(standIn) << "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > " << record << ".new\nmv " << record
                         << ".new " << record << "\n";
  fs::permissions(standIn, fs::perms::owner_all);
  return true;
}

std::string sourceFolder(const char* file) {
  std::string path = file;
  if (path.empty() || path[0] != '/') {
    // The build folder is the one above its bin/, where the test host lies.
    std::string build = ".";
    if (const char* host = std::getenv("VEK_TESTHOST")) {
      build = host;
      // Two cuts drop the program's name and bin: "/b/default/bin/host" becomes "/b/default".
      for (int i = 0; i < 2 && build.find('/') != std::string::npos; ++i) build.erase(build.find_last_of('/'));
    }
    path = build + "/" + path;
  }
  return path.substr(0, path.find_last_of('/'));
}

void IsolatedMachine::writeFile(const std::string& relativePath, const std::string& text) const {
  // The "/" added here means the search for the last one below always finds a folder part.
  const std::string path = root_ + "/" + relativePath;
  (void)platform::makeDirectories(path.substr(0, path.rfind('/')), 0700);
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vek::testkit

// A machine of its own for a test: a fresh namespace and private folders that child processes
// share with each other but with no other test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vek::testkit {

class IsolatedMachine {
 public:
  /// Makes a new namespace and root folder (removed again by the destructor).
  IsolatedMachine();
  ~IsolatedMachine();
  IsolatedMachine(const IsolatedMachine&) = delete;
  IsolatedMachine& operator=(const IsolatedMachine&) = delete;

  const std::string& ns() const { return ns_; }
  const std::string& root() const { return root_; }
  /// Host path of the machine data folder (also the all-local-users folder).
  std::string machineFolder() const { return root_ + "/machine"; }
  std::string userFolder() const { return root_ + "/user"; }
  /// The environment that puts a child process on this machine.
  std::vector<std::pair<std::string, std::string>> environment() const;
  /// The user scope's runtime folder of this namespace (as the library names it).
  std::string userRuntimeDirectory() const;
  std::string serviceRuntimeDirectory() const;
  /// Names of the files in the user scope's runtime folder.
  std::vector<std::string> runtimeFiles() const;
  /// How many open descriptions hold a claim (a lock of any kind) on the named object's file
  /// `name` in the user scope's runtime folder: its holders; 0 when the file does not exist.
  int runtimeFileHolders(const std::string& name) const;
  /// Writes `text` to a file below the root, making folders as needed.
  void writeFile(const std::string& relativePath, const std::string& text) const;

 private:
  std::string ns_;
  std::string root_;
};

/// The whole content of a file, "" when it cannot be read.
std::string readFile(const std::string& path);
/// The permission bits of a file or folder (0777 mask), -1 when it does not exist.
int permissionBits(const std::string& path);
/// Removes a folder and everything in it.
void removeTree(const std::string& path);
/// Makes a unique namespace name.
std::string uniqueNamespace(const std::string& stem);
/// Makes the test's product folder (VEK_PRODUCT_DIR) the build's (VEK_TEST_PRODUCT_DIR) with the
/// program file `program` of its System folder replaced by a stand-in that prints its name (as it
/// was started) and then each argument, one a line, into `record`, written whole when it has
/// run. False when the two folders are not set or are one.
bool makeRecordingStandIn(const std::string& program, const std::string& record);
/// The folder of a test's source file, from its __FILE__: a compiler cache may give that name
/// relative to the build folder, where the compiler ran.
std::string sourceFolder(const char* file);

}  // namespace vek::testkit

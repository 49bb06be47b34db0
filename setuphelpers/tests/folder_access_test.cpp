// OpenUpFolderToPowUsAndNetServ: a data folder opened to the product group, and the folders that
// are never opened.
#include <gtest/gtest.h>

#include "platform/accounts.h"
#include "platform/process.h"
#include "setup_core.h"
#include "setup_test_support.h"
#include "setuphelpers/setup_helpers.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"

using namespace setup_test;

namespace {

// A group no account of the machine has, so that the grant shows by its number.
constexpr unsigned kGroup = 54321;

bool hasProgram(const char* name) {
  for (const char* folder : {"/usr/bin/", "/bin/"})
    if (vek::platform::isExecutable(std::string(folder) + name)) return true;
  return false;
}

// Runs a program of the system with `args` and gives its standard output.
std::string run(const std::vector<std::string>& args, int* code = nullptr) {
  vek::platform::ChildProcess::Options options;
  options.pipeStdout = true;
  vek::platform::ChildProcess child;
  if (vek::platform::ChildProcess::start(args, options, child)) return "<not started>";
  std::string out;
  vek::testkit::readChildToEnd(child, out, 20000);
  int exit = -1;
  child.wait(20000, exit);
  if (code) *code = exit;
  return out;
}

}  // namespace

TEST(SetupHelpers, TheProductGroupMayReadAndWriteTheFolderAndWhatIsMadeInIt) {
  if (vek::platform::currentUserId() != 0) GTEST_SKIP() << "giving a folder to another group needs root";
  if (!hasProgram("getfacl") || !hasProgram("setfacl")) GTEST_SKIP() << "getfacl and setfacl (package acl) are missing";
  const std::string folder = made(root() + "/data");
  int code = -1;
  run({"setfacl", "-m", "u:4242:r-x", folder}, &code);
  if (code != 0) GTEST_SKIP() << "the test's file system takes no access lists";
  ASSERT_EQ(vek::setup::openUpFolder(wide(folder), kGroup), 0u);
  const std::string acl = run({"getfacl", "-n", "-p", folder});
  for (const char* entry : {"group:54321:rwx", "default:group:54321:rwx", "user:4242:r-x", "user::rwx", "other::r-x"})
    EXPECT_NE(acl.find(std::string(entry) + "\n"), std::string::npos) << entry << " in\n" << acl;
  EXPECT_NE(acl.find("flags: -s-"), std::string::npos) << acl;
  // A folder made in it later takes the grant.
  const std::string inside = made(folder + "/Projects");
  EXPECT_NE(run({"getfacl", "-n", "-p", inside}).find("group:54321:rwx"), std::string::npos);
  // A second grant leaves the list as it is.
  ASSERT_EQ(vek::setup::openUpFolder(wide(folder), kGroup), 0u);
  EXPECT_EQ(run({"getfacl", "-n", "-p", folder}), acl);
}

TEST(SetupHelpers, TheProductFolderAMissingFolderAndAFileAreRefused) {
  const std::string product = made(root() + "/product"), machine = made(root() + "/data");
  ::setenv("VEK_PRODUCT_DIR", "", 1);
  ASSERT_NE(vek::setup::setMachineDirInRegistry(wide(product), wide(machine)), 0);
  made(product + "/System");
  vek::platform::makeSymbolicLink(product, root() + "/link-to-product");
  write(machine + "/plain.txt", "x");
  const struct {
    std::string folder;
    uint32_t code;
  } cases[] = {
      {product, vek::setup::kErrorAccessDenied},
      {product + "/System", vek::setup::kErrorAccessDenied},
      {root() + "/link-to-product", vek::setup::kErrorAccessDenied},
      {root() + "/missing", vek::setup::kErrorFileNotFound},
      {machine + "/plain.txt", vek::setup::kErrorDirectory},
  };
  for (const auto& c : cases) EXPECT_EQ(vek::setup::openUpFolder(wide(c.folder), kGroup), c.code) << c.folder;
  // The export refuses them the same way, whether or not the machine has the group.
  EXPECT_EQ(OpenUpFolderToPowUsAndNetServ(product.c_str()), vek::setup::kErrorAccessDenied);
  EXPECT_EQ(OpenUpFolderToPowUsAndNetServ((root() + "/missing").c_str()), vek::setup::kErrorFileNotFound);
}

// Set in a test program run again in a mount namespace of its own whose group file has "vek".
constexpr char kPrivateGroupMarker[] = "VEK_SETUP_TEST_PRIVATE_GROUP";

void expectGrantToVek() {
  const std::string folder = made(root() + "/data-" + vek::testkit::uniqueNamespace("g"));
  ASSERT_EQ(OpenUpFolderToPowUsAndNetServ(folder.c_str()), 0u);
  const std::string acl = run({"getfacl", "-p", folder});
  EXPECT_NE(acl.find("group:vek:rwx\n"), std::string::npos) << acl;
  EXPECT_NE(acl.find("default:group:vek:rwx\n"), std::string::npos) << acl;
  EXPECT_NE(acl.find("# group: vek\n"), std::string::npos) << acl;
}

TEST(SetupHelperProcesses, TheExportGrantsToTheGroupVek) {
  if (!hasProgram("getfacl")) GTEST_SKIP() << "getfacl (package acl) is missing";
  unsigned gid = 0;
  if (vek::platform::productGroup(gid)) {
    if (vek::platform::currentUserId() != 0 && !vek::platform::userInGroup(vek::platform::currentUserId(), gid))
      GTEST_SKIP() << "the test's user is neither root nor in the group vek";
    expectGrantToVek();
    return;
  }
  ASSERT_TRUE(env(kPrivateGroupMarker).empty()) << "the private group file did not take";
  // The machine has no group vek: the test runs again where the group file names one, in a mount
  // namespace of its own, so that no other process of the machine sees the group.
  if (vek::platform::currentUserId() != 0) GTEST_SKIP() << "the machine has no group vek, and a private one needs root";
  if (!vek::platform::isExecutable("/usr/bin/unshare")) GTEST_SKIP() << "unshare (package util-linux) is missing";
  const std::string groups = root() + "/group";
  write(groups, read("/etc/group") + "vek:x:54322:\n");
  const auto inPrivateMounts = [&](const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"/usr/bin/unshare",
                                     "-m",
                                     "--propagation",
                                     "private",
                                     "--",
                                     "/bin/sh",
                                     "-c",
                                     "mount --bind \"$0\" /etc/group && exec \"$@\"",
                                     groups};
    argv.insert(argv.end(), command.begin(), command.end());
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = {{kPrivateGroupMarker, "1"}};
    vek::platform::ChildProcess child;
    int code = -1;
    if (vek::platform::ChildProcess::start(argv, options, child) || !child.wait(60000, code)) return -1;
    return code;
  };
  if (inPrivateMounts({"/bin/true"}) != 0) GTEST_SKIP() << "this machine refuses a mount namespace of the test's own";
  const int code = inPrivateMounts(
      {vek::platform::currentProgramPath(), "--gtest_filter=SetupHelperProcesses.TheExportGrantsToTheGroupVek"});
  EXPECT_EQ(code, 0) << "the test inside the private mount namespace failed";
}

TEST(SetupHelpers, WithoutTheGroupVekAFolderStaysItsOwners) {
  unsigned gid = 0;
  if (vek::platform::productGroup(gid)) GTEST_SKIP() << "the machine has a group vek";
  const std::string folder = made(root() + "/data");
  EXPECT_EQ(OpenUpFolderToPowUsAndNetServ(folder.c_str()), vek::setup::kErrorNoneMapped);
}

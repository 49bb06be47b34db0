// vek-isolate: runs a program on a machine of its own (a fresh VEK_NAMESPACE and private
// folders), removes what it left behind, and exits with its exit code. Tests run through it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/isolation.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: vek-isolate <program> [arguments...]\n"
        "  Runs the program with VEK_NAMESPACE, VEK_TEST_ROOT, VEK_MACHINE_FOLDER,\n"
        "  VEK_USER_FOLDER and VEK_LOCAL_APPDATA set to a fresh namespace and folders, e.g.\n"
        "    vek-isolate build/default/bin/vekglib_tests --gtest_filter=SharedHeap.*\n");
    return argc < 2 ? 2 : 0;
  }
  vek::testkit::IsolatedMachine machine;
  for (const auto& [k, v] : machine.environment()) ::setenv(k.c_str(), v.c_str(), 1);
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("vek-isolate: fork");
    return 127;
  }
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("vek-isolate: waitpid");
      return 127;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
        "    vek-isolate build/default/bin/vekglib_tests --gtest_filter=SharedHeap.*\n"
        "  --setenv NAME=VALUE (before the program, repeatable) sets a variable as well.\n");
    return argc < 2 ? 2 : 0;
  }
  vek::testkit::IsolatedMachine machine;
  for (const auto& [k, v] : machine.environment()) ::setenv(k.c_str(), v.c_str(), 1);
  int first = 1;
  for (; first + 1 < argc && std::strcmp(argv[first], "--setenv") == 0; first += 2) {
    const char* assignment = argv[first + 1];
    const char* equals = std::strchr(assignment, '=');
    if (!equals) {
      std::fprintf(stderr, "vek-isolate: --setenv needs NAME=VALUE, not %s\n", assignment);
      return 2;
    }
    ::setenv(std::string(assignment, equals).c_str(), equals + 1, 1);
  }
  if (first >= argc) {
    std::fprintf(stderr, "vek-isolate: no program to run\n");
    return 2;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("vek-isolate: fork");
    return 127;
  }
  if (pid == 0) {
    ::execvp(argv[first], argv + first);
    std::perror(argv[first]);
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

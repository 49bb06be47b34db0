// Detached programs on Linux: posix_spawn, and a thread of ours that reaps the child.
#include "platform/program_start.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/system_info.h"

// Starts programs that outlive the caller's interest in them: startDetached spawns one in a
// session of its own and reports its pid, and openWithDesktop passes a target to an opener program
// through it. The spawn's result is returned at once, while the exit status is collected in the
// background and dropped.
extern char** environ;

namespace vek::platform {

std::error_code startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory, unsigned& pid,
                              Inheritance inheritance) {
  pid = 0;
  if (argv.empty() || argv[0].empty()) return std::make_error_code(std::errc::invalid_argument);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  // The pointers lead into copy, which must stay unchanged until the spawn.
  for (auto& s : copy) args.push_back(s.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inheritance == Inheritance::Nothing) {
    // The child's own descriptors: /dev/null in place of the streams, and every other one closed,
    // whether or not it was marked close-on-exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  // File actions run in order in the child, so the caller's own folder does not change.
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session detaches the child from our controlling terminal and its signals.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int rc = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {rc, std::generic_category()};
  pid = unsigned(child);
  // Without a waitpid the ended child would stay a zombie while this process runs. The thread
  // captures the pid by value, as it outlives this call.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::error_code openWithDesktop(const std::string& target, const std::string& workingDirectory, unsigned& pid) {
  std::string opener = environmentVariable("VEK_DESKTOP_OPENER");
  if (opener.empty()) opener = "xdg-open";
  return startDetached({opener, target}, workingDirectory, pid);
}

}  // namespace vek::platform

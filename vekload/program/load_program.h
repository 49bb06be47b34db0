// The VEKload program: its command line, and one load session run over the files it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::load::program {

/// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,          ///< DoJobs S_OK and AllOK
  kExitFailed = 1,      ///< DoJobs S_FALSE: an image failed to compile or to load
  kExitCancelled = 2,   ///< DoJobs S_OK, but the run was cancelled
  kExitUsage = 64,      ///< unknown option, no file, an unknown job switch
  kExitNoSession = 69,  ///< the component cannot be created
};

/// One file of the command line and the switch string in force for it ("" for none).
struct FileEntry {
  std::string file;
  std::string switches;
};

struct Options {
  std::string moduleFolder;  ///< -m: the module domain; "" keeps the current one
  int32_t route = 0;         ///< -r
  bool cleanLoad = false;    ///< -c
  std::string errorFile;     ///< -e
  bool appendErrors = false;
  std::string listFile;  ///< -l
  bool appendList = false;
  bool noListFiles = false;
  int answer = 0;  ///< --answer: the button questions get (6 yes, 7 no, 2 cancel, 4 retry), 0 the default
  bool help = false;
  bool window = false;     ///< --window: the session's output window (needs a display)
  std::string screenshot;  ///< --screenshot: the window saved as this PNG after the run
  std::string switches;    ///< the -s in force after the last argument
  std::vector<FileEntry> files;
};

/// Reads the arguments (without the program's name) as the shell gives them. False with
/// `error` set for an unknown option, an option without its value, or no file.
bool ParseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error);

/// Whether windows can be shown: a display, or a Qt platform named in QT_QPA_PLATFORM.
bool DesktopSession();

/// The exit code of a run: DoJobs' result and AllOK.
int ExitCodeOf(int32_t result, bool allOk);

/// The text of --help, with a worked example.
std::string UsageText();

/// Runs the program: the exit code.
int Run(const std::vector<std::string>& arguments);

}  // namespace vek::load::program

// The removal helper: the communication server's lines out of the start-up batch file.
#include <algorithm>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "settings/bootstrap_settings.h"
#include "settings/settings_file.h"
#include "setup_core.h"

namespace vek::setup {
namespace {

// The removal log's value is read as into a buffer of 256 characters.
constexpr size_t kValueCapacity = 256;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string logPathFromCommandLine(std::string_view commandLine) {
  const size_t f = commandLine.find("-f");
  if (f == std::string_view::npos) return {};
  size_t start = f + 2;
  // "-f LOG" as well as "-fLOG": the blanks between go.
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  if (start < commandLine.size() && commandLine[start] == '"') ++start;
  const size_t end = commandLine.find(" -c", start);
  if (end == std::string_view::npos) return {};
  return std::string(commandLine.substr(start, end - start));
}

std::string vulPath(const std::string& logPath) {
  const size_t name = logPath.find_last_of("/\\");
  const size_t dot = logPath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (name == std::string::npos || dot > name);
  return (hasExtension ? logPath.substr(0, dot) : logPath) + ".vul";
}

bool isTrueWord(std::string_view value) {
  for (std::string_view word : {"ja", "yes", "true", "1", "sant"})
    if (equalsNoCase(value, word)) return true;
  return false;
}

bool removeProgramLines(const std::string& batchFile, std::string_view program) {
  std::string text;
  // A batch file that cannot be read stays as it is.
  if (platform::readWholeFile(batchFile, text)) return false;
  const std::string lineEnd =
      text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n" : "\n";
  std::string name(program);
  std::transform(name.begin(), name.end(), name.begin(), lower);
  std::string out;
  bool changed = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool hasEnd = end != std::string::npos;
    end = hasEnd ? end + 1 : text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end;
    std::string folded(line);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    // The name alone covers the name with ".exe" after it.
    if (folded.find(name) != std::string::npos) {
      changed = true;
    } else if (hasEnd) {
      out += line;
    } else if (line.size() > 2) {
      out += line;
      out += lineEnd;
    }
  }
  if (!changed) return false;
  // The new content takes the old one's place by one rename: no moment without a batch file.
  return !platform::writeWholeFile(batchFile, out, 0644);
}

int32_t unsetupInitialize(std::string_view commandLine) {
  const std::string vul = vulPath(logPathFromCommandLine(commandLine));
  std::string value = "NO";
  if (!logPathFromCommandLine(commandLine).empty()) {
    const settings::ProfileFile log(vul, settings::NameMatch::Ascii);
    value = log.value("BATCH_FILE", "VEKCOM").value_or("NO");
    if (value.size() >= kValueCapacity) value.resize(kValueCapacity - 1);
  }
  // The platform is the NT family: its batch file lies in the system folder.
  if (isTrueWord(value)) removeProgramLines(settings::systemFolderHost() + "/system/autoexec.nt", "vekcomnt");
  if (!logPathFromCommandLine(commandLine).empty()) platform::removeFile(vul);
  return 1;
}

}  // namespace vek::setup

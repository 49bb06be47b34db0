// The version manager: the version of the open configuration, the newest version the tool
// writes and the controller's program version; their texts, numbers and comparisons, and the
// check on every connection that program and configuration agree.
#pragma once

#include <cstdint>
#include <string>

namespace vek::halda {

/// Major, minor, branch and number, as the controller reports its program version.
struct VersionRecord {
  int16_t major = 0;
  int16_t minor = 0;
  int16_t branch = 0;
  int16_t number = 0;
};

/// What the version check asks of the rest of the tool: its dialogs and the open document.
class VersionHost {
 public:
  virtual ~VersionHost() = default;
  /// The form offering to make the configuration compatible with an older program (`downgrade`
  /// true, the default) or to reload the controller; false on Cancel.
  virtual bool ShowModuleOlder(int16_t modMajor, int16_t modMinor, bool& downgrade) = 0;
  virtual void LoadModuleProgram() = 0;
  /// A yes/no question with No as the default button; true for Yes.
  virtual bool AskYesNoDefaultNo(const std::string& text) = 0;
  /// The document's path ("..." when untitled) and whether it is open read-only.
  virtual std::string DocumentPath() = 0;
  virtual bool DocumentReadOnly() = 0;
  /// Writes the document to `path`; true when written.
  virtual bool SaveDocument(const std::string& path) = 0;
  /// Opens the document at `path` again; true when loaded.
  virtual bool ReopenDocument(const std::string& path, bool readOnly) = 0;
  /// The document becomes untitled and writable again.
  virtual void MakeUntitledWritable() = 0;
  /// A new empty file of a unique name in the tool's work folder, for a document that has no
  /// file of its own; empty when none can be made.
  virtual std::string NewScratchFile() = 0;
  virtual void RemoveFile(const std::string& path) = 0;
};

namespace VerMgr {

/// The newest configuration version: 1.4-0-0.
void InitLatestVersion();
/// The configuration version, and the program version with it.
void SetVersion(const VersionRecord& version);
const VersionRecord& GetVersion();
/// The configuration version alone; the program version stays.
void SetConfigVersion(const VersionRecord& version);
const VersionRecord& GetLatestVersion();
const VersionRecord& GetProgramVersion();
/// The program version the controller reported on connecting.
void SetProgramVersion(const VersionRecord& version);
/// "major.minor-branch-number" in decimal.
std::string GetVersionText(const VersionRecord& v);
/// major * 1000 + minor * 100 + branch * 50 + number, in 32 bits so that no version wraps.
int32_t GetVersionNumber(const VersionRecord& v);
/// major * 10 + minor.
int32_t GetMajorMinor(const VersionRecord& v);
int32_t CompareMajorMinor(const VersionRecord& a, const VersionRecord& b);
/// The major/minor difference when a is older, else the difference of the numbers.
int32_t CompareWithNumber(const VersionRecord& a, const VersionRecord& b);
/// True when a connection to a controller of that program version may go on; offers to make
/// program and configuration agree when they do not (nothing is shown when `quiet`).
bool CheckModuleVersion(const VersionRecord& program, bool quiet, VersionHost& host);

}  // namespace VerMgr

}  // namespace vek::halda

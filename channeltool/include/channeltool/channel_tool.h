// ChannelTool's model of the channel file "AllLocalUsers:\VEKcom.Ini" on the object editor: the
// server's keys and the four channel types in the editor's tables, the open with the bound-mode
// question and the file's lock, the save, the list texts and the check of an entered channel.
// It links no widget: the window binds its controls to the editor and reads the focus the check
// asks for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolcommon/editor.h"
#include "vekglib/file_api.h"

namespace vek::channeltool {

using toolcommon::editor::Text;

/// Brings the workstation's communication files up to date from a logical computer's folder
/// (the project, a backslash and the computer), for a workstation bound to it.
class CommSettingsUpdate {
 public:
  virtual ~CommSettingsUpdate() = default;
  /// True when the files are current.
  virtual bool UpdateCommSettings(const Text& computerFolder) = 0;
};

/// The update that leaves the files as they are: what the tools use until the test console's
/// copy of the bound computer's files is linked in.
class KeepCommSettings : public CommSettingsUpdate {
 public:
  bool UpdateCommSettings(const Text& computerFolder) override;
  /// The folders asked for, in order.
  std::vector<Text> asked;
};

/// The bound-mode question of a tool ("channels" or "routings" in its first line); `Yes` starts
/// the binding program and asks for the end, `No` updates the files and opens read-only.
enum class BoundAnswer { NotBound, Yes, No, Cancel };
BoundAnswer AskBoundMode(const Text& what, CommSettingsUpdate& update);
/// The path of "AllLocalUsers:\Morvane.Ini".
inline constexpr char16_t kMorvaneFile[] = u"AllLocalUsers:\\Morvane.Ini";

/// The number after "COM" of a serial port name, read as the run-time reads it: blanks ignored,
/// reading stops where a number cannot go on, a fraction rounds; -1 when there is no number or
/// it is too large to read.
long long SerialPortNumber(const Text& rest);

/// Fields of a channel row.
enum ChannelField : int {
  kFieldName = 1,
  kFieldTitle = 2,
  kFieldType = 3,
  kFieldDescription = 4,
  kFieldAttribute1 = 5,
  /// The row's keys that the tool does not know, kept for the save: "key=value" lines.
  kFieldKeptKeys = 12,
  kChannelFields = 13,
};

/// The key under which a channel's title is kept.
inline constexpr char kTitleKey[] = "Title";

class ChannelTool : public toolcommon::editor::Tool {
 public:
  ChannelTool();
  ~ChannelTool() override;
  ChannelTool(const ChannelTool&) = delete;
  ChannelTool& operator=(const ChannelTool&) = delete;

  toolcommon::editor::Editor* editor = nullptr;
  /// The bound workstation's update; the least form when none is set.
  CommSettingsUpdate* update = nullptr;
  /// The editor's shut-down, asked for when the user chose the binding program.
  std::function<void()> shutdown;
  /// Starts the communication server when it is not running (a save with `IncomingTCPIP` "Yes").
  std::function<void()> startServer;
  /// The grid row whose value cell the last failed check focused (0 none, -1 the name field).
  int focusRow = 0;
  /// Called with that row when a check focuses it.
  std::function<void(int row)> focusCell;
  /// The base names of the modem properties files.
  std::vector<Text> modemProperties;
  /// The translated path of the channel file.
  Text filePath;
  /// True after the bound-mode question asked for the end.
  bool exitRequested = false;

  void DefineChannelAttributes();
  /// `readOnly` in: asked for; out: how the file is open.
  bool OpenChannelFile(const Text& path, bool& readOnly);
  bool SaveChannelFile(const Text& path);
  Text ChannelListText(int row);
  bool ValidateChannelAttributes(int row);
  /// Closes the file and so releases its lock.
  void ReleaseFile();

  // ---- the window's commands, without widgets
  /// The group and modem rule of an add or a paste at the insert position (the editor's
  /// CurrentObject) for the channel in the edit buffer: a new group takes the modems below it
  /// down to the next group, a new modem joins the nearest group above it. False (after the
  /// message) when a modem finds no group.
  bool ApplyGroupRule(int position);
  /// Before a cut or delete from the list: selects the modems of every selected group, asking
  /// once ("Cutting ..." or "Deleting ...") when one was not selected. False on Cancel.
  bool SelectGroupModems(bool cut);
  /// "Set as default" on the one selected channel; false when refused.
  bool SetDefaultChannel();
  /// The route tool's arguments: "ReadOnly=Yes" or "ReadOnly=No".
  Text RouteToolArguments() const;
  /// The options of the dial-up window for a list entry: "ModemGroup=<group>" for a group or a
  /// modem, else empty.
  Text DialUpOptions(int entry) const;
  /// "Act as server" changed: 0 clear, 1 checked, 2 greyed.
  void ActAsServerClicked(int state);
  /// The settings dialog's OK: false (the dialog stays, the password field to be focused) when a
  /// password is required but empty and the user cancels the question.
  bool AcceptServerSettings(bool required, const Text& password);
  /// Prints one channel (code 11); passwords print as "****".
  void PrintChannel(int row);
  /// True for an attribute that holds a password (a TCP/IP channel's and a group's).
  bool IsPasswordAttribute(int type, int attribute) const;
  bool holdsFile() const { return file_ != nullptr; }

  void ToolDefine(toolcommon::editor::Editor& editor) override;
  bool ToolOpen(const Text& path, bool readOnly) override;
  void ToolShowObject() override {}
  /// The fields are in the edit buffer already (set by the window or the host).
  bool ToolReadForm(int row) override;
  bool ToolValidate(int row) override { return ValidateChannelAttributes(row); }
  Text ToolListText(int row) override { return ChannelListText(row); }
  int16_t ToolNotify(int16_t code, Text& text) override;

  /// The server key of a general-key index 1 to 10.
  static const char* serverKey(int index);

 private:
  bool lock(bool readOnly, bool& openedReadOnly);
  void focus(int row);
  VEKFILE file_ = nullptr;
  /// Keys of the server's section that the tool does not know, "key=value" lines.
  std::vector<std::pair<std::string, std::string>> serverKept_;
};

}  // namespace vek::channeltool

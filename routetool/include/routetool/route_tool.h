// RouteTool's model of the routing file "VEKcomRouting.Ini" on the object editor: the entries in
// the editor's table in file order, the channels of the channel file it offers, the open with the
// bound-mode question and the file's lock, the save with its announcement to the server, the list
// texts and the check of an entered entry. It links no widget.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "channeltool/channel_tool.h"
#include "toolcommon/editor.h"
#include "vekglib/file_api.h"

namespace vek::routetool {

using toolcommon::editor::Text;

/// Fields of an entry row, in the file's key order.
enum RouteField : int {
  kFieldMinPla = 1,
  kFieldMaxPla = 2,
  kFieldMinEla = 3,
  kFieldMaxEla = 4,
  kFieldDevice = 5,
  kFieldAddress = 6,
  kFieldDescription = 7,
  kRouteFields = 8,
};

/// Channel kinds of the channel table.
enum RouteKind : int16_t { kKindNone = 0, kKindSerial = 1, kKindTcp = 2, kKindModemGroup = 3 };

/// One channel that routes can name.
struct RouteChannel {
  Text name;
  int16_t kind = kKindNone;
  Text defaultAddress;
};

/// The window's fields a failed check focuses.
enum class RouteFocus { None, MinPla, MaxPla, MinEla, MaxEla, Channel, Address };

/// Records a computer folder as the machine's current computer: its project is made current
/// (recorded when it holds "Modules.Dir"); a folder that holds "VEKanim.Ini" or "VEKscan.Vk4"
/// becomes `CurrentComputer` of the sections `Morvane` and `VEKoperator 4` of the user's
/// "Morvane.Ini", whose change is announced, and, unless `keepFolder`, the current folder.
bool SetCurrentComputer(const Text& folder, bool keepFolder);

/// The computers a project folder registers in its "Computrs.Dir": the `Name` of every section
/// `Computer` in file order (empty for none); "..." alone when the file cannot be read; nothing
/// without the file. A name that would lead out of the project folder (a separator, "..") is
/// not listed.
std::vector<Text> ComputerList(const Text& folder);

/// A folder that holds "Vk4Run.Vk4" or "VEKscan.Vk4".
bool IsComputerFolder(const Text& folder);

class RouteTool : public toolcommon::editor::Tool {
 public:
  RouteTool();
  ~RouteTool() override;
  RouteTool(const RouteTool&) = delete;
  RouteTool& operator=(const RouteTool&) = delete;

  toolcommon::editor::Editor* editor = nullptr;
  channeltool::CommSettingsUpdate* update = nullptr;
  std::function<void()> shutdown;
  bool exitRequested = false;
  /// The field the last failed check focused.
  RouteFocus focus = RouteFocus::None;

  /// The channel table: slots 1 to count (slot 0 empty), the channels of the file and "None"
  /// behind them; it holds every routable channel of the file.
  std::vector<RouteChannel> channels;
  int channelCount = 0;
  int defaultChannel = 1;
  int currentChannel = 0;
  /// The Channel list: the names, "None" and "(Default: …)".
  std::vector<Text> channelList;

  /// `readOnly` in: asked for; out: how the folder is open.
  bool OpenRoutingFile(const Text& folder, bool& readOnly);
  bool ReadChannelList();
  bool SaveRoutingFile(const Text& folder);
  Text RoutingListText(int row);
  bool ValidateRoutingEntry();
  void ReleaseFile();
  bool holdsFile() const { return file_ != nullptr; }
  /// The translated path of the routing file in the folder.
  static Text RoutingPath(const Text& folder);
  /// The channel slot the Channel field text names (0 none).
  int ResolveChannel(const Text& device) const;

  // ---- the window's commands, without widgets
  /// The lowest PLA from 1 to 255 that no entry uses (empty when all are used); a range that
  /// ends at 255 marks only its first PLA, and bounds that are no number from 0 to 255 mark
  /// nothing.
  Text NextFreePla() const;
  /// The dial-up window's arguments for an entry row (0: an entry without values) with the
  /// Channel field's channel slot `channel`.
  Text ConnectArguments(int row, int channel) const;
  /// What the Address field offers for the Channel field's text.
  struct AddressField {
    Text label;
    std::vector<Text> items;
    bool enabled = false;
    int channel = 0;
  };
  AddressField AddressFieldFor(const Text& channelText) const;

  void ToolDefine(toolcommon::editor::Editor& editor) override;
  bool ToolOpen(const Text& path, bool readOnly) override;
  void ToolShowObject() override {}
  bool ToolReadForm(int row) override;
  bool ToolValidate(int row) override { return ValidateRoutingEntry(); }
  Text ToolListText(int row) override { return RoutingListText(row); }
  int16_t ToolNotify(int16_t code, Text& text) override;

 private:
  bool lock(const Text& path, bool readOnly, bool& openedReadOnly);
  VEKFILE file_ = nullptr;
};

}  // namespace vek::routetool

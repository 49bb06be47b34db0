// vek-setup: the folders, the registry values, the stored seed and the folder grant of an
// installation, the way the installer calls the helpers.
#include "setup_program.h"

#include <cstdio>

#include "comsettings/settings_files.h"
#include "paths/host_path.h"
#include "platform/filesystem.h"
#include "settings/registry_paths.h"
#include "setup_core.h"
#include "vekglib/codepages.h"

namespace vek::setup {
namespace {

// Runs an installation from the command line: it parses the options, asks getDirsAndCaps for the
// folders, and passes them to the steps that record, create and open them. The registry step comes
// first among the writes because it also creates the machine data folder that the later steps use.
// Most later steps look for an existing value or file before adding one, which is what lets the
// program be run again. Progress goes to standard output and failures to standard error.
constexpr char16_t kUserDataFolder[] = u"HKEY_CURRENT_USER\\Software\\Norrvik\\UserDataFolder";

constexpr char kUsage[] =
    "usage: vek-setup [--product DIR] [--simulator-port PATH] [--help]\n"
    "Prepares this machine for the VEK tools (run it as root): finds the product, machine data and user\n"
    "data folders, records the machine data folder (MachineFolder) in the machine's registry hive and the\n"
    "product folder (ProductDir) in its Morvane.ini, moves the settings files of an older installation out\n"
    "of the system folder, writes the random generator's first StoredRandom from the kernel's random\n"
    "source, opens the machine data folder to the group vek (when the machine has it) and makes an empty\n"
    "channel file VEKcom.ini there when it has none. A second run changes nothing.\n"
    "  --product DIR          the product folder (default /opt/vek, or the one recorded before)\n"
    "  --simulator-port PATH  also add the channel \"Simulator\" (Port PATH, a bare name: a link in the\n"
    "                         machine data folder) and a route of every address to it, each only when\n"
    "                         missing (the main job of scripts/dev.sh)\n"
    "The system folder is $VEK_MACHINE_FOLDER, else /var/lib/vek; the local application-data folder\n"
    "$VEK_LOCAL_APPDATA, else $XDG_DATA_HOME, else ~/.local/share.\n"
    "Example: sudo build/default/bin/vek-setup --product /opt/vek\n";

void say(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

std::string shown(const std::u16string& folder) { return cp::utf16ToUtf8(folder); }

}  // namespace

// Handles the channel file and the routing file one after the other, each saved by itself. If the
// routing part fails, the new channel stays; a later call finds it and goes on to the route. On
// failure `why` names the file and the reason.
bool addChannelWhenMissing(const std::string& folder, const std::string& name, const std::string& port,
                           std::string& why) {
  using namespace comsettings;
  const std::string channelPath = folder + "/VEKcom.ini";
  const std::string routingPath = folder + "/VEKcomRouting.ini";
  ChannelFile channels;
  if (std::error_code ec = ChannelFile::read(channelPath, channels)) {
    why = channelPath + ": " + ec.message();
    return false;
  }
  if (!channels.findChannel(name)) {
    size_t index = 0;
    // Each step runs only when the one before succeeded, so a channel without its port never
    // reaches the disk.
    std::error_code ec = channels.addChannel(name, kSerialType, index);
    if (!ec) ec = channels.setChannel(index, "Port", port);
    if (!ec) ec = channels.write(channelPath);
    if (ec) {
      why = channelPath + ": " + ec.message();
      return false;
    }
    say("Added the channel \"" + name + "\" on " + port + " to " + channelPath + ".");
  }
  RoutingFile routes;
  if (std::error_code ec = RoutingFile::read(routingPath, routes)) {
    why = routingPath + ": " + ec.message();
    return false;
  }
  // Any route to this device is enough, even one that covers fewer addresses. Case is ignored, so
  // "simulator" matches "Simulator". The sizes are compared first because std::equal reads as many
  // characters from `name` as `device` has.
  for (size_t i = 0; i < routes.entryCount(); ++i) {
    const std::string device = routes.entry(i).device;
    if (device.size() == name.size() && std::equal(device.begin(), device.end(), name.begin(),
                                                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return true;
  }
  RouteText every;
  every.minPla = "0";
  every.maxPla = "255";
  every.minEla = "0";
  every.maxEla = "255";
  every.device = name;
  // Inserting at entryCount() puts the route last, behind the existing ones.
  std::error_code ec = routes.insertEntry(routes.entryCount(), every);
  if (!ec) ec = routes.write(routingPath);
  if (ec) {
    why = routingPath + ": " + ec.message();
    return false;
  }
  say("Added a route of every address to \"" + name + "\" to " + routingPath + ".");
  return true;
}

// Returns 0 on success or for help, 2 for a bad argument and 1 when a step fails. Arguments are
// all parsed before the first folder is looked up, so a mistyped option changes nothing.
int runSetupProgram(const std::vector<std::string>& args) {
  std::string product, simulatorPort;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // An option given last, without its value, fails this test and is reported as an unknown
    // argument. When an option is repeated the last value wins, and an empty value counts as not
    // given.
    if ((args[i] == "--product" || args[i] == "--simulator-port") && i + 1 < args.size()) {
      (args[i] == "--product" ? product : simulatorPort) = args[i + 1];
      ++i;
      continue;
    }
    std::fprintf(stderr, "vek-setup: unknown argument '%s'\n%s", args[i].c_str(), kUsage);
    return 2;
  }
  // 0x0501 is 5 * 256 + 1, version 5.1 as the lowest for the new layout.
  const DirsAndCaps d = getDirsAndCaps(0x0501);
  const std::u16string productFolder = product.empty() ? d.product : cp::utf8ToUtf16(product);
  // The machine folder is empty when getDirsAndCaps could not name a user data folder, so this
  // must be tested before anything is recorded.
  if (d.machine.empty() || productFolder.empty()) {
    std::fputs("vek-setup: the data folders cannot be named on this machine; nothing was written.\n", stderr);
    return 1;
  }
  say("System folder:       " + shown(systemFolder()));
  say("Product folder:      " + shown(productFolder));
  say("Machine data folder: " + shown(d.machine));
  say("User data folder:    " + shown(d.user));
  say("Settings folder:     " + shown(d.settings));
  // Printed ahead of the move itself, which happens inside setMachineDirInRegistry.
  if (d.oldInst == 3) say("An older installation's settings move out of the system folder.");
  if (!setMachineDirInRegistry(productFolder, d.machine)) {
    std::fputs("vek-setup: stopped; nothing was written.\n", stderr);
    return 1;
  }
  // The user's data folder as the library would record it at its next start, so that a second
  // run finds everything in place.
  std::u16string userFolder;
  // A recorded value is kept, even an empty one, because readString succeeds for any value that
  // exists.
  if (!d.user.empty() && !reg::readString(kUserDataFolder, userFolder)) {
    platform::makeDirectories(paths::toHostPathW(d.user), 0700);
    if (reg::writeString(kUserDataFolder, d.user)) say("Recorded the user data folder " + shown(d.user) + ".");
  }
  if (checkAndSetStoredRandom()) say("Wrote the random generator's first stored seed.");
  const std::string machine = paths::toHostPathW(d.machine);
  // The machine data folder must exist by now, or the grant would answer 2. No result here ends
  // the run: a missing group gets a hint, and other errors are printed before the set-up goes on.
  switch (const uint32_t granted = openUpFolderToProductGroup(d.machine)) {
    case kErrorSuccess: say("The group vek may read and write " + machine + "."); break;
    case kErrorNoneMapped:
      say("The machine has no group vek: " + machine +
          " stays its owner's (groupadd --system vek, then set up again).");
      break;
    default:
      std::fprintf(stderr, "vek-setup: %s was not opened to the group vek (error %u).\n", machine.c_str(), granted);
  }
  const std::string channelFile = machine + "/VEKcom.ini";
  // An existing channel file is left untouched. A new one holds just the server section, and it
  // has to be in place before addChannelWhenMissing reads it below.
  if (!platform::pathExists(channelFile)) {
    comsettings::ChannelFile empty;
    size_t index = 0;
    std::error_code ec = empty.document().addSection(comsettings::kServerSection, index);
    if (!ec) ec = empty.write(channelFile);
    if (ec) {
      std::fprintf(stderr, "vek-setup: %s: %s\n", channelFile.c_str(), ec.message().c_str());
      return 1;
    }
    say("Made the channel file " + channelFile + ".");
  }
  if (!simulatorPort.empty()) {
    // A bare name is a link in the machine data folder.
    if (simulatorPort.find('/') == std::string::npos) simulatorPort = machine + "/" + simulatorPort;
    std::string why;
    // The port is a full path or was completed above: "sim0" becomes the machine data folder plus
    // "/sim0", while "/dev/ttyS0" stays as given.
    if (!addChannelWhenMissing(machine, "Simulator", simulatorPort, why)) {
      std::fprintf(stderr, "vek-setup: %s\n", why.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace vek::setup

// vek-setup as the installer runs it: the folders it prints, a second run that changes nothing,
// a file it cannot read, and the channel it adds for the main job.
#include <gtest/gtest.h>

#include <map>

#include "comsettings/settings_files.h"
#include "platform/process.h"
#include "setup_program.h"
#include "setup_test_support.h"
#include "testkit/child_lines.h"

using namespace setup_test;

namespace {

// The code stays -1 when the program could not be started, so a check for 0 or 1 then fails.
struct SetupRun {
  int code = -1;
  std::string out;
};

// vek-setup with its standard error joined to its output.
SetupRun setup(const std::vector<std::string>& args) {
  // The shell is there only to join the two streams. The program arrives as $0 and its arguments
  // as "$@", so spaces or quotes in a path are not read as shell text, and exec makes the exit
  // code that of the program itself.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VEK_SETUP_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  vek::platform::ChildProcess::Options options;
  options.pipeStdout = true;
  vek::platform::ChildProcess child;
  SetupRun r;
  if (vek::platform::ChildProcess::start(argv, options, child)) return r;
  // The output is read to its end before the wait: a child that fills the pipe would otherwise
  // block and never exit.
  vek::testkit::readChildToEnd(child, r.out, 30000);
  child.wait(30000, r.code);
  return r;
}

// Every file below the folder with its content.
std::map<std::string, std::string> files(const std::string& folder) {
  // Keyed by full path, so two snapshots compare equal only when the same files exist with the
  // same content. Empty folders leave no entry.
  std::map<std::string, std::string> out;
  std::vector<std::string> names;
  // A folder that can't be listed gives an empty map rather than an error.
  if (vek::platform::listDirectory(folder, names)) return out;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (vek::platform::fileKind(path) == vek::platform::FileKind::Directory) {
      for (auto& [p, t] : files(path)) out[p] = t;
    } else if (name.size() < 5 || name.substr(name.size() - 5) != ".lock") {
      // Files ending in .lock are left out of the snapshot. The size test above comes first
      // because size() - 5 would wrap round for a shorter name and make substr throw.
      out[path] = read(path);
    }
  }
  return out;
}

}  // namespace

// The first run must do all the work and the second none, judged both by the files and by what it
// prints.
TEST(SetupHelperProcesses, SetUpPrintsTheFoldersAndASecondRunChangesNothing) {
  const std::string product = root() + "/product";
  const SetupRun first = setup({"--product", product});
  ASSERT_EQ(first.code, 0) << first.out;
  const std::string machine = system() + "/Norrvik";
  // The labels are matched with their padding and the line end, so a folder with anything after it
  // does not pass.
  for (const std::string& line : {"Product folder:      " + product, "Machine data folder: " + machine,
                                  "User data folder:    " + appData() + "/Norrvik"})
    EXPECT_NE(first.out.find(line + "\n"), std::string::npos) << line << " in\n" << first.out;
  // The channel file ChannelTool opens: the server's section and no channel.
  EXPECT_EQ(read(machine + "/VEKcom.ini").rfind("[VEKcom]\r\n", 0), 0u);
  vek::comsettings::ChannelFile channels;
  // A false result means the file was read without an error.
  ASSERT_FALSE(vek::comsettings::ChannelFile::read(machine + "/VEKcom.ini", channels));
  EXPECT_EQ(channels.channelCount(), 0u);
  // Only the name is checked, since the seed itself is random.
  EXPECT_NE(read(system() + "/registry/machine.hive").find("\"StoredRandom\"="), std::string::npos);
  // The user's data folder is recorded as the library would record it.
  EXPECT_NE(
      read(env("VEK_USER_FOLDER") + "/registry/user.hive").find("\"UserDataFolder\"=\"" + appData() + "/Norrvik\""),
      std::string::npos);
  // Taken after the first run, the snapshot covers the whole test root, so a file added, removed
  // or changed anywhere in it by the second run shows.
  const auto before = files(root());
  const SetupRun second = setup({"--product", product});
  EXPECT_EQ(second.code, 0) << second.out;
  EXPECT_EQ(files(root()), before);
  // These words report a change, so a run that found everything in place must print none of them.
  for (const char* done : {"Wrote", "Made", "Recorded", "Added"})
    EXPECT_EQ(second.out.find(done), std::string::npos) << second.out;
}

TEST(SetupHelperProcesses, SetUpStopsAtAHiveItCannotReadAndWritesNothing) {
  const std::string hive = system() + "/registry/machine.hive";
  // The value has no quotes round its text, which makes the hive unreadable as a whole.
  const std::string broken = "VEK registry hive 1\n[Software\\Norrvik]\n\"MachineFolder\"=nonsense\n";
  write(hive, broken);
  const SetupRun r = setup({"--product", root() + "/product"});
  EXPECT_EQ(r.code, 1) << r.out;
  // The message must name the file, so that the user knows which one to mend.
  EXPECT_NE(r.out.find(hive), std::string::npos) << r.out;
  EXPECT_EQ(read(hive), broken);
  // Neither folder may exist, which shows that the hive is read before anything is made.
  EXPECT_FALSE(exists(system() + "/Norrvik"));
  EXPECT_FALSE(exists(root() + "/product"));
}

TEST(SetupHelperProcesses, SetUpStopsAtASettingsFileItCannotRead) {
  const std::string settings = system() + "/Morvane.ini";
  // The length 30 takes in the zero byte after the 29 characters of text and stops there, so the
  // line end in the literal is not part of the file.
  const std::string broken("[Morvane]\nProductDir=/opt/old\0\n", 30);
  write(settings, broken);
  const SetupRun r = setup({});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find(settings), std::string::npos) << r.out;
  EXPECT_EQ(read(settings), broken);
  // No hive appears either, so the settings file is checked before the first write to the
  // registry.
  EXPECT_FALSE(exists(system() + "/registry/machine.hive"));
}

// Works on the function directly, with files that already hold a user's entries, then runs it
// again after a tool's changes.
TEST(SetupHelpers, TheSimulatorsChannelAndRouteAreAddedOnlyWhenMissing) {
  const std::string folder = made(root() + "/data");
  write(folder + "/VEKcom.ini", "; the user's channels\r\n[VEKcom]\r\nTrace=1\r\n");
  // This route covers address 7 alone and leads to another device, so it does not count as the
  // simulator's route.
  write(folder + "/VEKcomRouting.ini", "[Routing Entry]\r\nDevice=Other\r\nMinPLA=7\r\nMaxPLA=7\r\n");
  std::string why;
  ASSERT_TRUE(vek::setup::addChannelWhenMissing(folder, "Simulator", folder + "/controller", why)) << why;
  vek::comsettings::ChannelFile channels;
  ASSERT_FALSE(vek::comsettings::ChannelFile::read(folder + "/VEKcom.ini", channels));
  const auto index = channels.findChannel("Simulator");
  ASSERT_TRUE(index);
  EXPECT_EQ(channels.channel(*index, "Port"), folder + "/controller");
  // The server's own setting must survive the rewriting of the file.
  EXPECT_EQ(channels.server("Trace"), "1");
  vek::comsettings::RoutingFile routes;
  ASSERT_FALSE(vek::comsettings::RoutingFile::read(folder + "/VEKcomRouting.ini", routes));
  // The new route goes after the existing one, which keeps its place, and reaches up to address
  // 255.
  ASSERT_EQ(routes.entryCount(), 2u);
  EXPECT_EQ(routes.entry(0).device, "Other");
  EXPECT_EQ(routes.entry(1).device, "Simulator");
  EXPECT_EQ(routes.entry(1).maxPla, "255");
  // Changed by a tool, then set up again: the tool's entries stay as they are.
  channels.setChannel(*index, "BitRate", "19200");
  ASSERT_FALSE(channels.write(folder + "/VEKcom.ini"));
  // Without the other device's entry only the simulator's route is left, and the second call must
  // not bring the removed one back.
  routes.removeEntry(0);
  ASSERT_FALSE(routes.write(folder + "/VEKcomRouting.ini"));
  const std::string channelText = read(folder + "/VEKcom.ini"), routeText = read(folder + "/VEKcomRouting.ini");
  // The port differs on purpose: a channel is recognised by its name, so the existing one keeps
  // its port and its new BitRate, and both files keep their exact text.
  ASSERT_TRUE(vek::setup::addChannelWhenMissing(folder, "Simulator", "/elsewhere", why)) << why;
  EXPECT_EQ(read(folder + "/VEKcom.ini"), channelText);
  EXPECT_EQ(read(folder + "/VEKcomRouting.ini"), routeText);
}

// Help counts as success, so the exit code is 0 and not that of a wrong argument.
TEST(SetupHelperProcesses, SetUpAnswersHelp) {
  const SetupRun r = setup({"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: vek-setup [--product DIR]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Example:"), std::string::npos);
}

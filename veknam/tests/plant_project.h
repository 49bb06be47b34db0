// A small plant project written into a test's own folder: a boiler controller with tasks, VPacs
// of several pages, a BPac table, module-scope DPacs and a text, two controllers sharing one
// address and a plain one. Tests edit its files as a user would.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vek::nam::fixture {

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

/// An empty binary register: its header record only (record length 74, no slots); the entries
/// are in the profile form beside it.
inline std::string emptyBinaryRegister() {
  std::string bytes(74, '\0');
  bytes[10] = 74;
  return bytes;
}

inline std::string registerEntry(const std::string& name, int pla, int ela) {
  return "[Module]\r\nName=\"" + name + "\"\r\nPLA=\"" + std::to_string(pla) + "\"\r\nELA=\"" + std::to_string(ela) +
         "\"\r\nTitle=\"" + name + " title\"\r\nModel=\"M16\"\r\n\r\n";
}

/// Writes the plant project into `folder` (made when missing) and gives the folder.
inline std::string writePlantProject(const std::string& folder) {
  writeFile(folder + "/Modules.Dir", emptyBinaryRegister());
  writeFile(folder + "/Modules.Vek", registerEntry("Boiler1", 5, 1) + registerEntry("Twin1", 7, 1) +
                                         registerEntry("Twin2", 7, 1) + registerEntry("Plain", 8, 2));
  const std::string b = folder + "/Boiler1/";
  writeFile(b + "Exists.Mod", "[Module]\r\nModel=\"M16\"\r\n");
  writeFile(b + "Load.Mdl",
            "{ Task\r\n  Main /LN=2\r\n  Alarms\r\n  Spare /LN=7\r\n}\r\n"
            "{ DPac\r\n  Setp /MS\r\n  Lookup\r\n  Two\r\n  Extra /MS\r\n}\r\n"
            "{ Text\r\n  Texts\r\n}\r\n");
  writeFile(b + "Main.Tse",
            "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n  L Run\r\n  I Counter(0)\r\n  I Level\r\n  L Run\r\n}\r\n");
  writeFile(b + "Alarms.Tse", "{ Task\r\n  Ln = 3\r\n}\r\n{ Local\r\n  R Limit\r\n}\r\n");
  writeFile(b + "Spare.Tse", "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n  X Mode\r\n}\r\n");
  // Temp 0..2, b 3, c 4, Five 5, Arr(0) 6.
  writeFile(b + "Setp.Dpe",
            "{ VPac\r\n  Ln = 12\r\n  Pages = 3\r\n}\r\n"
            "{ Variables\r\n  R Temp\r\n  L b\r\n  L c\r\n  X Five\r\n  I Arr(0)\r\n}\r\n");
  // Fields Flow 0, Mode 2, Temp 3, On 7; records Pump1 at 0, Pump2 at 40.
  writeFile(b + "Lookup.Dpe",
            "{ BPac\r\n  Ln = 14\r\n  BlkSize = 10\r\n}\r\n"
            "{ Values\r\n        ( No     :I Flow:X Mode:R Temp:L On )\r\n"
            "Pump1   #0          1      2     3.5     1\r\n"
            "Pump2   #4          5      6     7.5     0\r\n}\r\n");
  writeFile(b + "Two.Dpe", "{ VPac\r\n  Ln = 16\r\n  Pages = 2\r\n}\r\n{ Variables\r\n  R Temp\r\n}\r\n");
  writeFile(b + "Extra.Dpe", "{ VPac\r\n  Ln = 17\r\n}\r\n{ Variables\r\n  X Other\r\n  I Vec(0)\r\n}\r\n");
  writeFile(b + "Texts.Txe",
            "{ Text\r\n}\r\n{ Strings\r\n  $ Hello:20 = \"Hi\"\r\n  I NotText\r\n  $ Bye:8 = \"Bye\"\r\n}\r\n");
  writeFile(folder + "/Plain/Exists.Mod", "[Module]\r\nModel=\"M16\"\r\n");
  writeFile(folder + "/Plain/Load.Mdl", "{ Task\r\n}\r\n");
  return folder;
}

/// The test's own root folder (set by the isolating launcher).
inline std::string testRoot() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root ? root : std::filesystem::temp_directory_path().string();
}

}  // namespace vek::nam::fixture

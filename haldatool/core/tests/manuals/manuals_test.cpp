// The manuals open with the desktop's opener from the documentation folder of the tool's
// language; a recorder stands in for the opener.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core_fixture.h"

namespace {

using namespace vek::halda;
namespace fs = std::filesystem;

// Replaces the desktop's opener with a shell script, named in an environment variable, that writes
// its first argument to a file. A test calls a manual command, and opened() then waits for that
// file, reads the path and deletes the file. The variable is removed again in TearDown, so the
// script is not used after its test.
class Manuals : public halda_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dir_ = halda_test::testFolder("opener");
    const fs::path opener = dir_ / "opener.sh";
    // The script writes to a temporary name and then renames it, so opened() cannot find the file
    // while it is still being written.
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > \"" << (dir_ / "opened.tmp").string() << "\" && mv \""
                          << (dir_ / "opened.tmp").string() << "\" \"" << (dir_ / "opened.txt").string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("VEK_DESKTOP_OPENER", opener.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VEK_DESKTOP_OPENER");
    CoreTest::TearDown();
  }
  /// The document the recorder was given; empty when it was not called within 10 s.
  std::string opened() {
    const fs::path file = dir_ / "opened.txt";
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Without this the next case would find the file at once and read the path of the previous
    // one.
    fs::remove(file);
    return line;
  }

  fs::path dir_;
};

TEST_F(Manuals, EachManualOpensInTheFolderOfTheLanguage) {
  // "Sve" and "SVE" lead to the Swedish folder, while "sve" and an unlisted language such as "Deu"
  // lead to the English one.
  const struct {
    const char* language;
    void (TesTool::*show)();
    const char* file;
  } cases[] = {
      {"sve", &TesTool::ShowToolManual, "/Documentation/English/Halda_tool_Manual_en.pdf"},
      {"Sve", &TesTool::ShowToolManual, "/Documentation/Svenska/Halda_tool_Manual_se.pdf"},
      {"SVE", &TesTool::ShowKolbyManual, "/Documentation/Svenska/Halda_Kolby_Manual_se.pdf"},
      {"Enu", &TesTool::ShowVanterManual, "/Documentation/English/Halda_Vanter_Manual_en.pdf"},
      {"Sve", &TesTool::ShowKTBManual, "/Documentation/Svenska/KTB_Manual_Se.pdf"},
      {"Deu", &TesTool::ShowKTBManual, "/Documentation/English/KTB_Manual_en.pdf"},
  };
  for (const auto& c : cases) {
    tool.SetLanguage(c.language);
    (tool.*c.show)();
    const std::string path = opened();
    // An empty path must stop here: the subtraction below would wrap around and substr would
    // throw.
    ASSERT_GE(path.size(), std::string(c.file).size()) << c.language << " " << c.file;
    EXPECT_EQ(path.substr(path.size() - std::string(c.file).size()), c.file) << path;
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  }
}

}  // namespace

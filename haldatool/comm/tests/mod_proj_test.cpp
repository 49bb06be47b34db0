// The module project over the fixture's program library: the temporary project's folders and
// files, its address, its removal, the VEK mode, and names resolved by the real name service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/vek_name.h"
#include "test_support.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

using namespace vek::halda;
using vek::halda::testing::FixtureCore;
using vek::halda::testing::RecordedMessages;
namespace fs = std::filesystem;

namespace {

// The project builds its paths with backslashes while the tests often write slashes. Passing both
// sides of a comparison through this makes them comparable and usable with the file system.
fs::path host(const std::string& path) { return fs::path(vek::files::toHostPath(path)); }

// Binary mode keeps CR LF and zero bytes as they are on disk. A file that cannot be opened gives
// an empty string.
std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts with an isolated temporary folder and the fixture core set. The project state
// is static in ModProj, so TearDown has to close it or it would reach the next test.
class ModuleProject : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::halda::testing::isolateTemp();
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    temp = ModuleCls::GetWorkPath();
    // Open avoids a folder that already exists by adding a number, so leftovers of these names
    // would change the paths the tests expect.
    for (const char* name : {"Office", "Office_1", "Office_2", "HaldaProgram"}) fs::remove_all(host(temp + "/" + name));
  }
  void TearDown() override {
    ModProj::Close();
    ModProj::SetCore(nullptr);
  }
  FixtureCore core;
  RecordedMessages messages;
  std::string temp;
};

}  // namespace

TEST_F(ModuleProject, OpenBuildsTheTemporaryProjectForTheDocumentsAddress) {
  // Office is taken beforehand, which forces the new project to Office_1.
  fs::create_directories(host(temp + "/Office"));
  ASSERT_TRUE(ModProj::Open("C:\\Documents\\Office.rtc", 12, 7));
  EXPECT_TRUE(ModProj::IsTempProject);
  EXPECT_EQ(host(ModProj::GetProjectDir()), host(temp + "\\Office_1"));
  EXPECT_EQ(host(ModProj::GetModuleDir()), host(temp + "\\Office_1\\module01"));
  EXPECT_EQ(ModProj::GetModuleName(), "module01");
  EXPECT_EQ(ModProj::Pla, 12);
  EXPECT_EQ(ModProj::Ela, 7);

  const std::string dir = bytesOf(host(ModProj::ProjectDir + "\\Modules.Dir"));
  // The file is three records of 74 bytes, 222 in all. The first is 14 bytes and 60 blanks. The
  // lengths are passed explicitly because the literals contain zero bytes, at which a plain string
  // conversion would stop.
  std::string expected = std::string("CODEFILE!\x1A\x4A\x00\x01\x00", 14) + std::string(60, ' ');
  // The second record holds the address as bytes, 0x0C for 12 and 0x07 for 7, then the module
  // name: 11 bytes, filled with 63 blanks to 74.
  expected += std::string("\x01\x0C\x07module01", 11) + std::string(63, ' ');
  expected += std::string(74, '\0');
  EXPECT_EQ(dir.size(), 222u);
  EXPECT_EQ(dir, expected);

  const std::string vek = ModProj::ProjectDir + "\\Modules.Vek";
  // The default of -1 tells a missing key from a stored address.
  EXPECT_EQ(VEKintpGetProfileInt(vek.c_str(), "Module", "PLA", -1), 12);
  EXPECT_EQ(VEKintpGetProfileInt(vek.c_str(), "Module", "ELA", -1), 7);

  const std::string exists = bytesOf(host(ModProj::ModuleDir + "\\Exists.Mod"));
  // The expected file is the library's own template with just its second line exchanged, so any
  // other changed byte fails the comparison.
  std::string original = bytesOf(host(core.GetProgramLibFolder() + "\\Exists.Mod"));
  // first is the start of the second line, just past the first CR LF, and second is the end of
  // that line, before its own CR LF.
  const size_t first = original.find("\r\n") + 2, second = original.find("\r\n", first);
  // The first number is filled with blanks to 15 columns and the second follows: "12" takes 13
  // blanks.
  original.replace(first, second - first, "12" + std::string(13, ' ') + "7");
  EXPECT_EQ(exists, original);
  EXPECT_FALSE(fs::exists(host(ModProj::ModuleDir + "\\NewExists.Mod")));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ModuleProject, ANewDocumentUsesTheWorkProjectName) {
  // A document name of three dots yields the work folder name given to InitWorkFolder in SetUp,
  // not a name taken from the document.
  ASSERT_TRUE(ModProj::Open("...", 254, 30));
  EXPECT_EQ(host(ModProj::ProjectDir), host(temp + "\\HaldaProgram"));
  const std::string exists = bytesOf(host(ModProj::ModuleDir + "\\Exists.Mod"));
  // The three digits of 254 leave 12 blanks, so the second number still begins after 15 columns.
  EXPECT_NE(exists.find("\r\n254            30\r\n"), std::string::npos);
}

TEST_F(ModuleProject, SetAddressWritesOnlyANewAddressAndSetsTheDefaults) {
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  const fs::path dir = host(ModProj::ProjectDir + "\\Modules.Dir"), exists = host(ModProj::ModuleDir + "\\Exists.Mod");
  // The times are taken before the call with the same address. If they are unchanged afterwards,
  // none of the three files was written again, which comparing contents could not show.
  const auto dirTime = fs::last_write_time(dir), existsTime = fs::last_write_time(exists);
  const auto vekTime = fs::last_write_time(host(ModProj::ProjectDir + "\\Modules.Vek"));
  EXPECT_TRUE(ModProj::SetAddress(12, 7));
  EXPECT_EQ(fs::last_write_time(dir), dirTime);
  EXPECT_EQ(fs::last_write_time(exists), existsTime);
  EXPECT_EQ(fs::last_write_time(host(ModProj::ProjectDir + "\\Modules.Vek")), vekTime);
  // The early way out for an unchanged address also leaves the defaults alone.
  EXPECT_TRUE(core.defaults.empty());

  EXPECT_TRUE(ModProj::SetAddress(13, 8));
  // Offset 74 is the start of the second record, where 13 and 8 now stand as 0x0D and 0x08.
  EXPECT_EQ(bytesOf(dir).substr(74, 3), std::string("\x01\x0D\x08", 3));
  EXPECT_NE(bytesOf(exists).find("\r\n13             8\r\n"), std::string::npos);
  // Both defaults receive the second number of the address, 8, and 13 goes to neither.
  EXPECT_EQ(core.defaults, (std::map<int, int16_t>{{346, 8}, {511, 8}}));
  EXPECT_NE(ModProj::Client, nullptr);
}

TEST_F(ModuleProject, CloseRemovesATemporaryProjectAndLeavesAVekModeOne) {
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  const fs::path project = host(ModProj::ProjectDir);
  ModProj::Close();
  EXPECT_FALSE(fs::exists(project));
  // Closing also resets the static state, so nothing still points at the deleted folder.
  EXPECT_EQ(ModProj::ProjectDir, "");
  EXPECT_EQ(ModProj::Client, nullptr);
  EXPECT_EQ(ModProj::Pla, 0);

  // In VEK mode the document lies in a module folder of a real project.
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  const std::string module = ModProj::ModuleDir;
  ModProj::Close();
  fs::create_directories(host(temp + "/Plant"));
  // A copy of the library root stands in for a real project. Closing must not delete it, and a
  // copy keeps the fixture's own files out of reach if it did.
  fs::copy(host(core.GetLibRootPath()), host(temp + "/Plant"), fs::copy_options::recursive);
  core.vekMode = true;
  // In this mode the module is the folder that holds the document, so its name is Rc1 and not
  // module01, and no temporary project is made.
  ASSERT_TRUE(ModProj::Open(temp + "\\Plant\\Rc1\\Office.rtc", 12, 7));
  EXPECT_FALSE(ModProj::IsTempProject);
  EXPECT_EQ(ModProj::GetModuleName(), "Rc1");
  ModProj::Close();
  EXPECT_TRUE(fs::exists(host(temp + "/Plant/Rc1/Exists.Mod")));
  // A document without a folder gives no module to work in, so VEK mode refuses it.
  EXPECT_FALSE(ModProj::Open("...", 254, 30));
  // Close leaves this project in place and SetUp does not clear Plant, so the test removes it
  // itself.
  fs::remove_all(host(temp + "/Plant"));
}

TEST_F(ModuleProject, CloseNeverDeletesThroughASymbolicLink) {
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  const fs::path project = host(ModProj::ProjectDir);
  // The first Close deletes the real folder, which frees its path for the link.
  ModProj::Close();
  // Someone puts a link where the project was; a stale state pointing there deletes nothing.
  const fs::path outside = host(temp + "/Outside");
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  fs::create_directory_symlink(outside, project);
  // The state is set by hand because Close has just cleared it. With the temporary flag on, this
  // is the state in which Close would normally delete the folder.
  ModProj::ProjectDir = project.string();
  ModProj::IsTempProject = true;
  ModProj::Close();
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // remove takes away the link itself and not its target, so the target is removed separately.
  fs::remove(project);
  fs::remove_all(outside);
}

TEST_F(ModuleProject, AMissingTemplateOrAddresslessExistsModIsNamedAndNothingStays) {
  // No template folder exists for this model, so Open fails while building the project. It has to
  // undo what it made: the folder is gone and ProjectDir is empty.
  core.model = "NoSuchModel";
  EXPECT_FALSE(ModProj::Open("Office.rtc", 12, 7));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].find("NoSuchModel"), std::string::npos);
  EXPECT_NE(messages.shown[0].find("Exists.Mod"), std::string::npos);
  EXPECT_FALSE(fs::exists(host(temp + "/Office")));
  EXPECT_EQ(ModProj::ProjectDir, "");

  // An Exists.Mod of one line keeps its content; the address is refused with a message.
  core.model = "Rc1";
  messages.shown.clear();
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  const fs::path exists = host(ModProj::ModuleDir + "\\Exists.Mod");
  // The address belongs on the second line, and this file has none to replace.
  std::ofstream(exists, std::ios::binary | std::ios::trunc) << "only line\r\n";
  EXPECT_FALSE(ModProj::SetAddress(20, 1));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_NE(messages.shown[0].find("Exists.Mod"), std::string::npos);
  EXPECT_EQ(bytesOf(exists), "only line\r\n");
  EXPECT_FALSE(fs::exists(host(ModProj::ModuleDir + "\\NewExists.Mod")));
  // With the file gone altogether the write fails as well and adds its own message, which makes
  // two since the list was cleared.
  fs::remove(exists);
  EXPECT_FALSE(ModuleCls::WriteExistsModAddr(20, 1));
  EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(ModuleProject, NamesResolveInTheModuleThroughTheNameService) {
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  EXPECT_EQ(ModProj::QualifiedName("QSystem.PLA"), "module01.QSystem.PLA");
  // Starting from -1, a result that was never written cannot pass for a valid 0, such as the addr
  // of QSystem.PLA.
  int32_t pla = -1, ela = -1, ln = -1, addr = -1, type = -1, kind = -1;
  ASSERT_TRUE(ModProj::NameToAddr("QSystem.PLA", pla, ela, ln, addr, type, kind));
  EXPECT_EQ(pla, 12);
  EXPECT_EQ(ela, 7);
  EXPECT_EQ(ln, 241);
  EXPECT_EQ(addr, 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(kind, 2);
  ASSERT_TRUE(ModProj::NameToAddr("HaldaRevision", pla, ela, ln, addr, type, kind));
  EXPECT_EQ(ln, 20);
  EXPECT_EQ(addr, 12);  // integers take two cells
  EXPECT_EQ(type, 3);
  // A name with a record and a field resolves to one 16-bit addr, and its kind is 3 where
  // QSystem.PLA has 2.
  ASSERT_TRUE(ModProj::NameToAddr("Table.Rec1.Level", pla, ela, ln, addr, type, kind));
  EXPECT_EQ(ln, 7);
  EXPECT_EQ(addr, 0x0102);
  EXPECT_EQ(kind, 3);
  EXPECT_FALSE(ModProj::NameToAddr("QSystem.Nothing", pla, ela, ln, addr, type, kind));
  std::string dpac, file;
  ASSERT_TRUE(ModProj::NameToSource("QSystem.PLA", dpac, file, 0));
  // Only the first seven characters are compared, so the check does not depend on what follows the
  // name.
  EXPECT_EQ(dpac.substr(0, 7), "QSystem");
  EXPECT_NE(file.find("QSystem"), std::string::npos);
  ModProj::Close();
  // Closing ends name resolution: the same name that resolved above is now refused.
  EXPECT_FALSE(ModProj::NameToAddr("QSystem.PLA", pla, ela, ln, addr, type, kind));
}

TEST_F(ModuleProject, TheNameServiceWrappersCopyTheirTextsOut) {
  ASSERT_TRUE(ModProj::Open("Office.rtc", 12, 7));
  // Both strings start with text, so the checks show that the wrappers replace what was there and
  // do not append.
  std::string name = "old", path = "old";
  int32_t status = 0;
  EXPECT_NE(VEKname::DPacAddrToDPacName(ModProj::Client, 12, 7, 241, name, 0, status), 0);
  EXPECT_EQ(name.substr(0, 7), "QSystem");
  std::string file = name;
  EXPECT_NE(VEKname::GetVEKLFilePath(ModProj::Client, 12, 7, file, path, 0, status), 0);
  EXPECT_NE(path.find("QSystem"), std::string::npos) << path;
  // The texts are the callers' own: a later call leaves them as they were.
  const std::string kept = path;
  std::string other = "Halda", otherPath;
  VEKname::GetVEKLFilePath(ModProj::Client, 12, 7, other, otherPath, 0, status);
  EXPECT_EQ(path, kept);
  // Nothing is known under number 99, so the result is 0 and the name is emptied. The caller
  // cannot mistake the earlier QSystem for an answer.
  EXPECT_EQ(VEKname::DPacAddrToDPacName(ModProj::Client, 12, 7, 99, name, 0x80000000u, status), 0);
  EXPECT_EQ(name, "");
  // TearDown closes again after this, so Close has to accept being called twice.
  ModProj::Close();
}

TEST_F(ModuleProject, TheModuleLibraryIsTheProgramLibrarysTranslated) {
  EXPECT_EQ(host(ModProj::GetModuleLibrary()), host(vek::halda::testing::translated(u"ALib:\\Halda\\ModLib")));
}

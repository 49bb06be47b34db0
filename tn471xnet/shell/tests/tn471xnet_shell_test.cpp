// libTN471xNet.so as a host meets it: registered by vek-register (a process of its own), its four
// entry points, and objects created by ProgID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "testkit/component_registration.h"
#include "tn471xnet/tn471xnet.h"
#include "vekglib/registry.h"

using namespace vek;
using namespace vek::component;
using namespace vek::tn471x;

namespace {

std::string classesValue(const std::string& path) {
  int32_t found = VEK_FALSE;
  const char* text = VEKlibGetRegistryStringA(("HKEY_CLASSES_ROOT\\" + path).c_str(), &found);
  return found == VEK_TRUE && text ? text : "<none>";
}

struct Class {
  const char* progId;
  const char* description;
  const char* clsid;
  const char* threading;
};
// The rows mirror the object map in tn471xModule. A class added or renamed there needs the same
// change here, since both loops of the registration test run over this table alone.
const Class kClasses[] = {
    {"TN4710Net.TarnCom", "TarnCom Class", "{DC2DFDBF-3FB9-4ECF-915C-3FC1794A11FA}", "<none>"},
    {"TN4710Net.Config", "Config Class", "{2EE689C5-373B-4A88-92FD-C1DF69D68923}", "Apartment"},
    {"TN4710Net.FactoryConfig", "FactoryConfig Class", "{4237C107-72EE-45D4-B227-2CFD5FC2CBFF}", "Apartment"},
    {"TN4710Net.FindPelmar", "FindPelmar Class", "{4FC2B495-7A71-4A28-BF66-70C8FACF7876}", "Apartment"},
    {"TN4710Net.Pelmar", "Pelmar Class", "{30710BE4-357F-4F46-AA19-2B98ABB38217}", "Apartment"},
    {"TN471xNet.ImageFile", "ImageFile Class", "{BDD47383-A99E-49AA-AE48-AB025F94306A}", "Apartment"},
};
// Expected below each class and below the TypeLib root. Its first eight digits are repeated as a
// literal in the last check of the registration test, so both must change together.
constexpr char kTypeLib[] = "{05A6723C-303F-4744-8E0E-7933E90CCFC5}";

class TN471xNetShell : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a registry that was not filled.
  void SetUp() override { ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {TN471XNET_LIBRARY}), 0); }
  // The exit code is not checked: the registration test has already unregistered the library when
  // this runs.
  void TearDown() override { vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", TN471XNET_LIBRARY}); }
};

}  // namespace

TEST_F(TN471xNetShell, RegistrationWritesTheSixClassesAndUnregistrationTakesThemAway) {
  std::string library;
  // The server path is expected in resolved form, so a relative path or a link in
  // TN471XNET_LIBRARY has to be resolved before the comparison.
  ASSERT_FALSE(platform::realPath(TN471XNET_LIBRARY, library));
  for (const Class& c : kClasses) {
    const std::string versioned = std::string(c.progId) + ".1";
    const std::string key = std::string("CLSID\\") + c.clsid;
    // A path ending in a backslash reads a key's default value, as in "TN4710Net.Config.1\CLSID\".
    // ThreadingModel has no trailing backslash because it is a named value of InprocServer32.
    struct Entry {
      std::string path, expected;
    } entries[] = {
        {versioned + "\\", c.description},
        {versioned + "\\CLSID\\", c.clsid},
        {std::string(c.progId) + "\\", c.description},
        {std::string(c.progId) + "\\CLSID\\", c.clsid},
        {std::string(c.progId) + "\\CurVer\\", versioned},
        {key + "\\", c.description},
        {key + "\\ProgID\\", versioned},
        {key + "\\VersionIndependentProgID\\", c.progId},
        {key + "\\InprocServer32\\", library},
        {key + "\\InprocServer32\\ThreadingModel", c.threading},
        {key + "\\TypeLib\\", kTypeLib},
    };
    for (const Entry& e : entries) EXPECT_EQ(classesValue(e.path), e.expected) << e.path;
  }
  EXPECT_EQ(classesValue(std::string("TypeLib\\") + kTypeLib + "\\1.0\\"), "TN4710Net 1.0 Type Library");

  ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", TN471XNET_LIBRARY}), 0);
  const std::string after = vek::testkit::classesHiveText();
  for (const Class& c : kClasses) {
    // The open prefix also finds the versioned key and subkeys: "[TN4710Net.Pelmar" would match
    // "[TN4710Net.Pelmar.1" too.
    EXPECT_EQ(after.find(std::string("[") + c.progId), std::string::npos) << c.progId;
    // Skips the brace and takes the first eight digits, for example DC2DFDBF, so a mention of the
    // class anywhere in the hive counts as a leftover.
    EXPECT_EQ(after.find(std::string(c.clsid).substr(1, 8)), std::string::npos) << c.clsid;
  }
  EXPECT_EQ(after.find("05A6723C"), std::string::npos);
}

TEST_F(TN471xNetShell, ObjectsByProgIdHoldTheLibrary) {
  platform::LibraryError error{};
  std::string detail;
  void* library = platform::loadLibrary(TN471XNET_LIBRARY, error, detail);
  ASSERT_NE(library, nullptr) << detail;
  auto get = reinterpret_cast<HRESULT (*)(const GUID&, const GUID&, void**)>(
      platform::librarySymbol(library, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<HRESULT (*)()>(platform::librarySymbol(library, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload);
  EXPECT_EQ(canUnload(), VEK_S_OK);
  // The first-generation classes are made by ProgID and hold the library as the others do.
  ITarnCom* boards = nullptr;
  ASSERT_EQ(CreateInstance("TN4710Net.TarnCom", nullptr, IID_ITarnCom, reinterpret_cast<void**>(&boards)), VEK_S_OK);
  // Starts at a value the getter must not return, so the 0 below proves that it was written.
  int32_t listed = 9;
  EXPECT_EQ(boards->get_nObjects(&listed), VEK_S_OK);
  EXPECT_EQ(listed, 0);
  IConfig* config = nullptr;
  ASSERT_EQ(CreateInstance("TN4710Net.Config.1", nullptr, IID_IConfig, reinterpret_cast<void**>(&config)), VEK_S_OK);
  int32_t baud = 0;
  EXPECT_EQ(config->get_baud(&baud), VEK_S_OK);
  EXPECT_EQ(baud, 9600);
  IFactoryConfig* factory = nullptr;
  ASSERT_EQ(CreateInstance("TN4710Net.FactoryConfig", nullptr, IID_IFactoryConfig, reinterpret_cast<void**>(&factory)),
            VEK_S_OK);
  int32_t model = 9;
  EXPECT_EQ(factory->get_Modell(&model), VEK_S_OK);
  EXPECT_EQ(model, 0);
  // Three objects are alive here, so the library has to refuse unloading; it agrees again once
  // each has given back its single reference.
  EXPECT_EQ(canUnload(), VEK_S_FALSE);
  EXPECT_EQ(boards->Release(), 0u);
  EXPECT_EQ(config->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(canUnload(), VEK_S_OK);

  IFindPelmar* finder = nullptr;
  ASSERT_EQ(CreateInstance("TN4710Net.FindPelmar", nullptr, IID_IFindPelmar, reinterpret_cast<void**>(&finder)),
            VEK_S_OK);
  IPelmar* port = nullptr;
  ASSERT_EQ(CreateInstance("TN4710Net.Pelmar.1", nullptr, IID_IPelmar, reinterpret_cast<void**>(&port)), VEK_S_OK);
  uint32_t count = 9;
  EXPECT_EQ(finder->GetTypeInfoCount(&count), VEK_S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(finder->GetTypeInfo(0, 0, nullptr), kENotImpl);
  VARIANT_BOOL broadcast = 0;
  EXPECT_EQ(finder->get_UseBroadcast(&broadcast), VEK_S_OK);
  EXPECT_EQ(broadcast, VARIANT_TRUE);
  int32_t index = 0;
  EXPECT_EQ(finder->get_SearchOnlyIf(&index), VEK_S_OK);
  EXPECT_EQ(index, -1);
  VARIANT_BOOL valid = VARIANT_TRUE;
  EXPECT_EQ(port->get_IsValid(&valid), VEK_S_OK);
  EXPECT_EQ(valid, VARIANT_FALSE);
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(port->Upgrade(nullptr, &ok), VEK_E_POINTER);
  IImageFile* image = nullptr;
  ASSERT_EQ(CreateInstance("TN471xNet.ImageFile", nullptr, IID_IImageFile, reinterpret_cast<void**>(&image)), VEK_S_OK);
  EXPECT_EQ(image->get_IsValid(&valid), VEK_S_FALSE);
  EXPECT_EQ(valid, VARIANT_FALSE);
  EXPECT_EQ(image->Release(), 0u);
  // The image file is gone, but the finder and the port each still hold the library.
  EXPECT_EQ(canUnload(), VEK_S_FALSE);
  EXPECT_EQ(finder->Release(), 0u);
  EXPECT_EQ(canUnload(), VEK_S_FALSE);  // the port lives
  EXPECT_EQ(port->Release(), 0u);
  EXPECT_EQ(canUnload(), VEK_S_OK);
  // The component brings no Qt into a headless host, nor its Qt part.
  EXPECT_FALSE(platform::libraryLoaded("libQt6Core.so.6"));
  EXPECT_FALSE(platform::libraryLoaded("libTN471xNetQt.so"));
  // Unloading comes last, as the code of the objects and of canUnload lies in the library.
  platform::unloadLibrary(library);
}

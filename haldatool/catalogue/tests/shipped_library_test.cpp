// The tables over the program library the product ships: every variable the catalogue and the
// tables name resolves through the name service in the module project, and a new document of
// every model takes its defaults from the library's packages without a single message.
#include <cstdlib>
#include <filesystem>

#include "haldacatalogue/package_defaults.h"
#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "package_fakes.h"
#include "tables_fixture.h"
#include "toolcommon/wrappers.h"

namespace halda_test {
namespace {

std::string translated(const char16_t* path) {
  return vek::toolcommon::toAnsi(vek::toolcommon::VEKlibDLL::TransVirtDrive(path, 0));
}

/// The library root and the model's program folder as the core gives them.
class LibraryCore : public ModProjCore {
 public:
  std::string GetLibRootPath() override { return translated(u"ALib:\\Halda"); }
  std::string GetProgramLibFolder() override {
    return GetLibRootPath() + (model < HalTool::kRoomUnitModel ? "/Rc1" : "/Rcp1");
  }
  bool IsVekMode() override { return false; }
  void SetParamDefault(int, int16_t) override {}
  int32_t model = ModelC(1);
};

class ShippedLibrary : public TablesTest {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VEK_TEST_ROOT");
    const std::string temp = std::string(root ? root : "/tmp") + "/temp";
    std::filesystem::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    ModProj::SetCore(&core);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    ASSERT_TRUE(ModProj::Open("...", 254, 30));
    resolver = &ModProj::Resolver();
    adjustHost = [this](TablesHost& host) {
      host.defaults = &defaults;
      host.GetModuleLibrary = [] { return ModProj::GetModuleLibrary(); };
    };
    TablesTest::SetUp();
  }
  void TearDown() override {
    TablesTest::TearDown();
    ModProj::Close();
    ModProj::SetCore(nullptr);
  }
  /// A new document of `model` as the core makes one: the module project of the model's folder,
  /// support, the parameters opened, the library's defaults and the version's labels.
  void newDocument(int32_t model) {
    ModProj::Close();
    core.model = model;
    ASSERT_TRUE(ModProj::Open("...", 254, 30));
    version = V(1, 5);
    document(model, version);
    tables.LoadDefaults(tool);
    p(343)->Value = Variant(int16_t(254));
    p(344)->Value = Variant(int16_t(30));
    p(340)->Value = Variant(int16_t(model));
    tables.ApplyVersionLabels(tool);
  }

  LibraryCore core;
  PackageDefaults defaults{&ModProj::Packages()};
  RecordingBoxes boxes;
};

TEST_F(ShippedLibrary, EveryVariableOfTheCatalogueAndTheTablesResolves) {
  const std::set<std::string> used = usedNames(true);
  EXPECT_GT(used.size(), 400u);
  for (const std::string& name : used) {
    int32_t pla = 0, ela = 0, ln = 0, addr = 0, type = 0, kind = 0;
    EXPECT_TRUE(ModProj::NameToAddr(name, pla, ela, ln, addr, type, kind)) << name;
  }
  // Records and their fields: the alarm points' words, the day plans' times, the holidays.
  const struct {
    const char* name;
    int32_t kind;
  } records[] = {{"AlaList.Posts(1).FN1", 3},
                 {"timedp.posts(10).T4", 3},
                 {"timehp.posts(9).ToTime", 3},
                 {"HaldaALarmCategory(9)", 1},
                 {"HaldaVerMajor", 1}};
  for (const auto& r : records) {
    VarAddress a;
    ASSERT_TRUE(ModProj::Resolver().NameToAddr(r.name, a)) << r.name;
    EXPECT_EQ(a.dataClass, r.kind) << r.name;
    EXPECT_EQ(a.pla, 254) << r.name;
    EXPECT_EQ(a.ela, 30) << r.name;
  }
  // Neighbouring records lie one block apart.
  VarAddress first, second;
  ASSERT_TRUE(ModProj::Resolver().NameToAddr("timedp.posts(0).T1", first));
  ASSERT_TRUE(ModProj::Resolver().NameToAddr("timedp.posts(1).T1", second));
  EXPECT_EQ(first.segment, second.segment);
  EXPECT_GT(second.cell, first.cell);
  EXPECT_TRUE(messages.shown.empty()) << messages.shown.front();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.texts().front();
}

class ShippedLibraryModels : public ShippedLibrary {
 protected:
  ShippedLibraryModels() { realModel = true; }
};

TEST_F(ShippedLibraryModels, ANewDocumentOfEveryModelOpensWithoutAMessage) {
  for (int32_t model : ModelCodes::kByNumber) {
    newDocument(model);
    EXPECT_TRUE(messages.shown.empty()) << model << ": " << messages.shown.front();
    EXPECT_TRUE(boxes.shown.empty()) << model << ": " << boxes.texts().front();
    messages.shown.clear();
    boxes.shown.clear();
    // The version is the library's own.
    EXPECT_EQ(version.major, 1) << model;
    EXPECT_EQ(version.minor, 4) << model;
    if (model < ModelC(1)) {
      EXPECT_FALSE(p(704)->IsSupported()) << model;
      continue;
    }
    // Series C: the alarm classes from the points' words (the condensation alarm is class 1,
    // the others class 2), the working days' first period from the day plans.
    for (int n = 704; n <= 712; ++n) {
      ASSERT_TRUE(p(n)->IsSupported()) << model << " " << n;
      EXPECT_EQ(p(n)->GetDefValAsStr(0), n == 706 ? "1" : "2") << model << " " << n;
    }
    EXPECT_EQ(p(550)->GetDefValAsStr(1), "07:00") << model;
    EXPECT_EQ(p(551)->GetDefValAsStr(1), "18:00") << model;
    EXPECT_EQ(p(550 + 4 * 5)->GetDefValAsStr(1), "00:00") << model;  // day plan 5 is free
  }
}

}  // namespace
}  // namespace halda_test

// Fuzzing the name service's reading of a controller's own files: any bytes as its exists.mod,
// its text file, its controller properties or its VEKflex configuration, in a small plant
// project, read again after each change as a tool's questions need them: the I/O count, the user
// area's title, the tasks, DPacs and text variables. The service answers every question without a
// crash, and what it names is found again.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../veknam/tests/plant_project.h"
#include "veknam/veknam.h"

namespace fixture = vek::nam::fixture;

namespace {

constexpr uint32_t kQuiet = 0x80000000u;

struct Project {
  std::string controller;  // the controller folder
  VEKnameClient* client = nullptr;
};

const Project& project() {
  static const Project p = [] {
    Project made;
    // A library of its own with a model whose I/O count comes from the controller's VEKflex file.
    const std::string product = fixture::testRoot() + "/FuzzNamesProduct";
    fixture::writeFile(product + "/SLib/M16.mdd", "[Model]\r\nNoOfIO=\"16\"\r\n");
    fixture::writeFile(product + "/SLib/FlexModel.mdd", "[Model]\r\nNoOfIO=\"VEKflex\"\r\n");
    setenv("VEK_PRODUCT_DIR", product.c_str(), 1);
    const std::string folder = fixture::writePlantProject(fixture::testRoot() + "/FuzzNames");
    made.controller = folder + "/Boiler1/";
    VEKnameRegClient(folder.c_str(), &made.client, 0, nullptr, kQuiet);
    if (made.client) VEKnameSetDefModule(made.client, "Boiler1", kQuiet);
    return made;
  }();
  return p;
}

const char kExists[] = "[Module]\r\nModel=\"M16\"\r\n";
const char kTexts[] =
    "{ Text\r\n}\r\n{ Strings\r\n  $ Hello:20 = \"Hi\"\r\n  I NotText\r\n  $ Bye:8 = \"Bye\"\r\n}\r\n";

void ask(VEKnameClient* client) {
  int32_t status = 0;
  int32_t count = 0;
  VEKnameGetModNoOfIO(client, "Boiler1", &count, kQuiet, &status);
  const char* title = nullptr;
  VEKnameGetCtrlUserAreaTitle(client, "Boiler1", &title, kQuiet, &status);
  uint16_t number = 0;
  const char* name = nullptr;
  for (int i = 0; i < 64 && VEKnameGetNextTask(client, 5, 1, &number, &name, kQuiet, &status); ++i)
    if (!name) std::abort();
  for (int i = 0; i < 64 && VEKnameGetNextDPac(client, 5, 1, &number, &name, kQuiet, &status); ++i)
    if (!name) std::abort();
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0;
  for (const char* variable : {"Boiler1.Texts.Bye", "Boiler1.Texts(Hello)", "Boiler1.Texts(3)"}) {
    if (VEKnameObjNameToVarAddr(client, variable, &pla, &ela, &segment, &cell, &type, &kind, kQuiet, &status) != -1)
      continue;
    const char* back = nullptr;
    int32_t backType = 0;
    VEKnameModVarAddrToObjName(client, uint32_t(pla), uint32_t(ela), uint16_t(segment), uint16_t(cell), kind, &backType,
                               &back, kQuiet | 1u, nullptr);
    if (!back) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  const Project& p = project();
  if (!p.client) std::abort();
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const int choice = data[0] % 4;
  fixture::writeFile(p.controller + "Exists.Mod", choice == 0   ? bytes
                                                  : choice == 3 ? "[Module]\r\nModel=\"FlexModel\"\r\n"
                                                                : kExists);
  fixture::writeFile(p.controller + "Texts.Txe", choice == 1 ? bytes : kTexts);
  fixture::writeFile(p.controller + "ControllerProperties.Vek", choice == 2 ? bytes : "");
  fixture::writeFile(p.controller + "VEKflex.dir", choice == 3 ? bytes : "");
  int32_t status = 0;
  VEKnameInvalidateAll(p.client, kQuiet, &status);
  ask(p.client);
  return 0;
}

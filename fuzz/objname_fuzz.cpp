// Fuzzing object names: any bytes as a compound variable name resolved in a small plant project
// (controller part, DPac, task and text members, pages, records, fields, direct forms), and the
// address found named back. A name never resolves outside the 16-bit fields, and naming an
// address never fails to come back.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../veknam/tests/plant_project.h"
#include "veknam/veknam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  static VEKnameClient* client = [] {
    const std::string folder = vek::nam::fixture::writePlantProject(vek::nam::fixture::testRoot() + "/FuzzPlant");
    VEKnameClient* c = nullptr;
    VEKnameRegClient(folder.c_str(), &c, 0, nullptr, 0x80000000u);
    if (c) VEKnameSetDefModule(c, "Boiler1", 0x80000000u);
    return c;
  }();
  if (!client) std::abort();
  const std::string name(reinterpret_cast<const char*>(data), size);
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = -1, kind = -1, status = -1;
  const int32_t r =
      VEKnameObjNameToVarAddr(client, name.c_str(), &pla, &ela, &segment, &cell, &type, &kind, 0x80000000u, &status);
  if (r != 0 && r != -1) std::abort();
  if (type < 0 || type > 5 || kind < 0 || kind > 6 || (status & ~0x3F)) std::abort();
  if (r == -1 && pla >= 0 && pla <= 255 && ela >= 0 && ela <= 255) {
    const char* back = nullptr;
    int32_t backType = 0;
    VEKnameModVarAddrToObjName(client, uint32_t(pla), uint32_t(ela), uint16_t(segment), uint16_t(cell), kind, &backType,
                               &back, 0x80000001u, nullptr);
    if (!back) std::abort();
  }
  return 0;
}

// Test-host commands of the name service: a client of this process attaching a project folder,
// and clients through the exports with their change notifications.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "name_db_internal.h"

#include "testkit/host_commands.h"
#include "vekglib/loops.h"
#include "vekglib/shared_heap.h"
#include "veknam/name_db.h"
#include "veknam/veknam.h"

using namespace vek::testkit;

namespace {

std::unique_ptr<vek::nam::VEKnameClient> g_client;

std::string projectState() {
  vek::nam::CNameProject* p = g_client ? g_client->Project() : nullptr;
  return std::to_string(vek::sharedOffset(p)) + " " + std::to_string(p ? p->clientUseCount : 0);
}

}  // namespace

// namattach <folder>: "<result> <project offset> <client use count>".
VEK_HOST_COMMAND("namattach") {
  if (!g_client) g_client = std::make_unique<vek::nam::VEKnameClient>(0x80000000u);
  const int32_t r = g_client->SetProject(args.at(0).c_str());
  return std::to_string(r) + " " + projectState();
}

// namrelease: the client lets its project go.
VEK_HOST_COMMAND("namrelease") {
  (void)args;
  if (g_client) g_client->ReleaseProject();
  return projectState();
}

// namcount: "<projects> <library DPacs>", after releasing the clients of ended processes.
VEK_HOST_COMMAND("namcount") {
  (void)args;
  vek::nam::SweepEndedClients();
  return std::to_string(vek::nam::ProjectCount()) + " " + std::to_string(vek::nam::LibraryDPacCount());
}

// namcontroller <name>: "<PLA> <ELA> <I/O count>" of the attached project's controller, "none" without it.
VEK_HOST_COMMAND("namcontroller") {
  vek::nam::CNameProject* p = g_client ? g_client->Project() : nullptr;
  vek::nam::CNameController* c = p ? p->FindControllerByName(args.at(0).c_str()) : nullptr;
  if (!c) return std::string("none");
  return std::to_string(c->pla) + " " + std::to_string(c->ela) + " " + std::to_string(c->NoOfIO());
}

// ---- clients through the exports, and their notifications ----

namespace {

VEKnameClient* g_registered = nullptr;
std::vector<int32_t> g_notified;

void recordNotification(int32_t kind, void* item) {
  g_notified.push_back(kind);
  if (item) {
    const char* controller = nullptr;
    int16_t pla = 0, ela = 0;
    VEKnameGetModuleInfo(g_registered, item, &controller, &pla, &ela);  // read once, freed
  }
}

}  // namespace

// namreg <folder>: a client notified by routine of every kind: "<result>".
VEK_HOST_COMMAND("namreg") {
  g_notified.clear();
  return std::to_string(VEKnameRegClient(args.at(0).c_str(), &g_registered,
                                         reinterpret_cast<uintptr_t>(&recordNotification), nullptr, 0x80000006u));
}

// namresolve <name>: "<result> <segment> <cell>".
VEK_HOST_COMMAND("namresolve") {
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0;
  const int32_t r = VEKnameObjNameToVarAddr(g_registered, args.at(0).c_str(), &pla, &ela, &segment, &cell, &type, &kind,
                                            0x80000000u, nullptr);
  return std::to_string(r) + " " + std::to_string(segment) + " " + std::to_string(cell);
}

// nampump <count> <ms>: runs the loop until <count> notifications came or <ms> passed:
// "<kinds, comma-separated> <changes this process applied>".
VEK_HOST_COMMAND("nampump") {
  const size_t count = size_t(hostNumber(args.at(0)));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(hostNumber(args.at(1)));
  while (g_notified.size() < count && std::chrono::steady_clock::now() < end) {
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string kinds;
  for (int32_t k : g_notified) kinds += (kinds.empty() ? "" : ",") + std::to_string(k);
  return (kinds.empty() ? "-" : kinds) + " " + std::to_string(vek::nam::WatchReloadCount());
}

// namunreg: "<handle cleared 1/0>".
VEK_HOST_COMMAND("namunreg") {
  (void)args;
  VEKnameUnRegClient(&g_registered);
  return std::to_string(g_registered == nullptr);
}

// naminvalidateat <computer>: asks that computer's name service to drop its data: "<result>".
VEK_HOST_COMMAND("naminvalidateat") {
  return std::to_string(VEKnameInvalidateAllInComputer(args.at(0).c_str(), "", 0, 0, 0));
}

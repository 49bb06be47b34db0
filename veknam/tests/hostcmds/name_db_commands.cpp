// Test-host commands of the name service: a client of this process attaching a project folder.
#include <memory>
#include <string>
#include <vector>

#include "testkit/host_commands.h"
#include "vekglib/shared_heap.h"
#include "veknam/name_db.h"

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

// The VEKload component's module and its process-wide state. Load order: the catalogue client
// name and the context slot at static initialisation, then the module with its object map; unload
// order the reverse. Every call through the component's interfaces runs in the one module of
// this library: there is no module state to switch to on this platform.
#include "vekload_module.h"

#include <string>

#include "job.h"
#include "platform/module_file.h"
#include "platform/thread_local_key.h"
#include "session.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"

namespace vek::load {
namespace {

// The library's own name as the system knows it ("VEKload.dll") lies beside its file.
std::string ownClient() {
  const std::string file = platform::moduleFileOf(reinterpret_cast<const void*>(&ownClient));
  const size_t slash = file.rfind('/');
  return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) +
         VEKlibRemoveExtension("VEKload.dll");
}

std::string g_client = ownClient();

struct ContextSlot {
  ContextSlot() {
    const void* none = nullptr;
    offset = VEKAllocTLS(int32_t(sizeof(void*)), &none, nullptr, nullptr, &index);
  }
  ~ContextSlot() { VEKFreeTLS(offset, int32_t(sizeof(void*))); }
  int32_t offset = 0;
  uint32_t index = 0;
};
ContextSlot g_slot;

// The slot in the calling thread's block: the block is the value of the library's system TLS index.
void** contextAddress() {
  auto* block = static_cast<char*>(platform::threadLocalValue(g_slot.index));
  return reinterpret_cast<void**>(block + g_slot.offset);
}

}  // namespace

const RegistryScript kHandlerScripts[2] = {
    {107, CLSID_InfoHandler, "VEKload.InfoHandler.1", "VEKload.InfoHandler", "InfoHandler Class"},
    {108, CLSID_ErrorHandler, "VEKload.ErrorHandler.1", "VEKload.ErrorHandler", "ErrorHandler Class"},
};

component::ComModule& module() {
  static component::ComModule theModule(
      {{CLSID_Session, "VEKload.Session.1", "VEKload.Session", "Session Class", "Apartment",
        &component::createObject<CVEKload>},
       {CLSID_Job, "VEKload.Job.1", "VEKload.Job", "Job Class", "Apartment", &component::createObject<CJobProfile>}},
      LIBID_VEKLOADLib, "3.0", "VEKload 3.0 Type Library", reinterpret_cast<const void*>(&ownClient));
  return theModule;
}

int32_t contextSlot() { return g_slot.offset; }

void* currentContext() {
  VEKSyncThread();
  return *contextAddress();
}

void setCurrentContext(void* context) {
  VEKSyncThread();
  *contextAddress() = context;
}

const std::string& catalogueClient() { return g_client; }
void setCatalogueClient(std::string client) { g_client = std::move(client); }

}  // namespace vek::load

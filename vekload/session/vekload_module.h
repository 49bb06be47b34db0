// The VEKload component's module: its ids, its object map, the per-thread context slot and the
// catalogue client name.
#pragma once

#include <string>

#include "vekglib/com_server.h"
#include "vekload_interfaces.h"

namespace vek::load {

/// InfoHandler {5AB4DD9C-A531-48BE-8B62-4A63DAB74E46} and ErrorHandler
/// {FA38BC21-4A2E-4CA0-8752-D434C5A553CD}: their registry scripts are kept, no class is made.
constexpr GUID CLSID_InfoHandler = {0x5AB4DD9C, 0xA531, 0x48BE, {0x8B, 0x62, 0x4A, 0x63, 0xDA, 0xB7, 0x4E, 0x46}};
constexpr GUID CLSID_ErrorHandler = {0xFA38BC21, 0x4A2E, 0x4CA0, {0x87, 0x52, 0xD4, 0x34, 0xC5, 0xA5, 0x53, 0xCD}};

/// A registry script of the library: the keys a class's registration would write.
struct RegistryScript {
  int resource;  ///< REGISTRY resource number
  GUID clsid;
  const char* progId;
  const char* versionIndependentProgId;
  const char* description;
};
/// The scripts of InfoHandler (107) and ErrorHandler (108), kept as data; registration never
/// runs them.
extern const RegistryScript kHandlerScripts[2];

/// The component's module: object map Session, Job; type library VEKLOADLib 3.0.
component::ComModule& module();

/// The per-thread slot of the session context (one pointer, none at first), allocated when the
/// library is loaded and freed when it is unloaded: its offset.
int32_t contextSlot();
/// The context of the calling thread's DoJobs, null outside one.
void* currentContext();
void setCurrentContext(void* context);

/// The name the message library finds the component's message file by: the library's own path
/// without extension, "<System folder>/VEKload" (the file "VEKload.Enu" lies beside the library).
const std::string& catalogueClient();
/// For tests: another message file base.
void setCatalogueClient(std::string client);

}  // namespace vek::load

// The VEKload component's module: its ids, its object map, the per-thread context slot and the
// catalogue client name.
#pragma once

#include <string>

#include "vekglib/com_server.h"

namespace vek::load {

/// Type library VEKLOADLib {6EC5E215-DAA9-4C43-8FD3-9983B92E8D00}, version 3.0.
constexpr GUID LIBID_VEKLOADLib = {0x6EC5E215, 0xDAA9, 0x4C43, {0x8F, 0xD3, 0x99, 0x83, 0xB9, 0x2E, 0x8D, 0x00}};
/// Coclass Session {B23984C2-65BF-4447-8CAE-608A5FB3AEDE} (its class comes with the session).
constexpr GUID CLSID_Session = {0xB23984C2, 0x65BF, 0x4447, {0x8C, 0xAE, 0x60, 0x8A, 0x5F, 0xB3, 0xAE, 0xDE}};
/// Coclass Job {19C94875-61D0-4CA9-9422-38A5AB928C92}.
constexpr GUID CLSID_Job = {0x19C94875, 0x61D0, 0x4CA9, {0x94, 0x22, 0x38, 0xA5, 0xAB, 0x92, 0x8C, 0x92}};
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

/// The component's module: object map Job (Session joins it with the session class), type library
/// VEKLOADLib 3.0.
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

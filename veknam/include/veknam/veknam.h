// The name service's C interface: clients register on a project folder and translate between
// controller, DPac, task, text and variable names and controller addresses; changes of the
// project's files reach them as the registered window message "VEKname" or a routine call.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

namespace vek::nam {
// The handle stays opaque to includers of this header: the class body is in name_db.h, which is
// not included here. A caller can hold and pass the pointer but neither create nor copy a client
// itself.
class VEKnameClient;
}
using VEKnameClient = vek::nam::VEKnameClient;

/// Flags of the exports: bit 31 no prompt; bit 0 numeric names for addresses that do not
/// resolve; bit 3 reverse names name module-scope DPacs too; bit 16 DPac number only. At
/// registration: bit 1 notify by routine, bit 2 deliver object changes (kinds 2 to 32).
enum : uint32_t {
  // The same bit works per call and at registration: the client keeps its registration flags,
  // while the thread's no-prompt bit is set from the flags of the entry point being called.
  VEKNAME_NO_PROMPT = 0x80000000u,
  VEKNAME_NUMERIC_NAME = 0x1u,
  // Decides how the `target` of VEKnameRegClient is read. With the bit it is the address of a
  // VEKnameNotifyRoutine, without it a window id, so the two arguments have to be chosen together.
  VEKNAME_NOTIFY_ROUTINE = 0x2u,
  // Changes of kind 1 are delivered without this bit as well; it adds the others, which concern
  // single tasks, DPacs and texts rather than the controller.
  VEKNAME_OBJECT_CHANGES = 0x4u,
  VEKNAME_NAME_SCOPE_DPACS = 0x8u,
  VEKNAME_NUMBER_ONLY = 0x10000u,
};

/// Status bits (the optional status word, cleared on entry).
enum : int32_t {
  // The values are separate bits, so one status word can carry several and is tested with a mask.
  // This one belongs to projects where the register gives one PLA and ELA to more than one
  // controller; CNameController chains such entries through nextSameAddress.
  VEKNAME_SEVERAL_AT_ADDRESS = 0x01,
  VEKNAME_NO_CONTROLLER = 0x02,
  VEKNAME_NO_DPAC = 0x04,
  VEKNAME_NO_TASK = 0x08,
  VEKNAME_NO_TEXT = 0x10,
  VEKNAME_NO_VARIABLE = 0x20,
};

/// The routine of a client registered with bit 1: (kind, item); read the item with the info
/// exports of its kind.
typedef void (*VEKnameNotifyRoutine)(int32_t kind, void* item);

VEK_API int32_t VEKnameCellNoToVarName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                       uint32_t cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                       int32_t* status);
VEK_API int32_t VEKnameDLLIDRequest(char* name, int16_t* version);
VEK_API int32_t VEKnameDPacAddrToDPacName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t number,
                                          const char** name, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameDPacNameToDPacAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                          uint16_t* number, uint32_t flags, int32_t* status);
// `item` is the pointer handed over with a notification, not a name or a number. The number leaves
// through an int16_t, although DPac numbers are kept as uint16_t: 0xFFFF, the mark for none, reads
// as -1, and a number from 32768 up reads as negative until it is converted back.
VEK_API void VEKnameGetDPacInfo(VEKnameClient* client, void* item, const char** dpac, const char** controller,
                                int16_t* pla, int16_t* ela, int16_t* number);
VEK_API int32_t VEKnameGetVEKLFilePath(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* file,
                                       const char** path, uint32_t flags, int32_t* status);
// A change of a controller carries an empty object name and the number 0xFFFF, so there is no
// object or number parameter here, just the controller and its address.
VEK_API void VEKnameGetModuleInfo(VEKnameClient* client, void* item, const char** controller, int16_t* pla,
                                  int16_t* ela);
VEK_API int32_t VEKnameGetNextDPac(VEKnameClient* client, uint32_t pla, uint32_t ela, uint16_t* number,
                                   const char** name, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameGetNextModule(VEKnameClient* client, uint16_t* pla, uint16_t* ela, const char** name,
                                     uint32_t flags);
VEK_API int32_t VEKnameGetNextTask(VEKnameClient* client, uint32_t pla, uint32_t ela, uint16_t* number,
                                   const char** name, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameGetNextVariable(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                       uint16_t* cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                       int32_t* status);
// A task number of 255 can stand for a task whose head or load list says "Proc" instead of giving
// digits.
VEK_API void VEKnameGetTaskInfo(VEKnameClient* client, void* item, const char** task, const char** controller,
                                int16_t* pla, int16_t* ela, int16_t* number);
// Texts have no number of their own; the change item holds 0xFFFF for them, which is why this
// export has no number parameter.
VEK_API void VEKnameGetTextInfo(VEKnameClient* client, void* item, const char** text, const char** controller,
                                int16_t* pla, int16_t* ela);
VEK_API int32_t VEKnameModAddrToModName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char** name,
                                        uint32_t flags, int32_t* status);
// The address parts fit an int16_t without a change of sign, since the project look-up accepts PLA
// and ELA from 0 to 255.
VEK_API int32_t VEKnameModNameToModAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                        uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameModObjNameToVarAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* object,
                                           int16_t* segment, int16_t* cell, int32_t* type, int32_t* kind,
                                           uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameModVarAddrToObjName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                           uint32_t cell, int32_t kind, int32_t* type, const char** name,
                                           uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameObjNameToDPacAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                         uint16_t* number, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameObjNameToTaskAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                         uint16_t* number, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameObjNameToVarAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                        int16_t* segment, int16_t* cell, int32_t* type, int32_t* kind, uint32_t flags,
                                        int32_t* status);
/// `target` is the window (endpoint id) that gets "VEKname", or the VEKnameNotifyRoutine with
/// bit 1 of the flags.
VEK_API int32_t VEKnameRegClient(const char* folder, VEKnameClient** handle, uintptr_t target, int32_t* message,
                                 uint32_t flags);
// The client keeps its default controller as a name in its own process, not in the shared project,
// so two clients of one project can have different defaults. The client's method takes the
// controller's name or its folder inside the project, and leaves the client without a default when
// neither matches.
VEK_API int32_t VEKnameSetDefModule(VEKnameClient* client, const char* controller, uint32_t flags);
// SetProject of the client gives -1 for success and 0 when the folder's register cannot be read.
// After a 0 the client has no project at all, not its former one.
VEK_API int32_t VEKnameSetProject(VEKnameClient* client, const char* folder, uint32_t flags);
VEK_API int32_t VEKnameTaskAddrToTaskName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t number,
                                          const char** name, uint32_t flags, int32_t* status);
// The number is signed here and unsigned in the DPac exports, following the stored fields: an
// unset task number is -1, an unset DPac number 0xFFFF.
VEK_API int32_t VEKnameTaskNameToTaskAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* task,
                                          int16_t* number, uint32_t flags, int32_t* status);
/// Destroys the client and clears the caller's handle.
VEK_API void VEKnameUnRegClient(VEKnameClient** handle);
VEK_API int32_t VEKnameVarAddrToObjName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                        uint32_t cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                        int32_t* status);
// The projects live in the shared heap, so contents dropped by one process are gone for the others
// attached to the same project too; they are read from the files again on next use.
VEK_API void VEKnameInvalidateAll(VEKnameClient* client, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameInvalidateAllInComputer(const char* computer, const char* password, uint32_t reserved1,
                                               uint32_t reserved2, uint32_t reserved3);
VEK_API int32_t VEKnameGetModNoOfIO(VEKnameClient* client, const char* name, int32_t* count, uint32_t flags,
                                    int32_t* status);
VEK_API int32_t VEKnameGetNextController(VEKnameClient* client, uint16_t* pla, uint16_t* ela, const char** name,
                                         const char** title, const char** model, uint32_t flags);
VEK_API int32_t VEKnameCtrlAddrToCtrlName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char** name,
                                          const char** title, const char** model, uint32_t flags, int32_t* status);
// A controller whose properties file gives no title holds the undefined marker as its text, so a
// missing title has to be recognised by comparing with that marker.
VEK_API int32_t VEKnameGetCtrlUserAreaTitle(VEKnameClient* client, const char* name, const char** title, uint32_t flags,
                                            int32_t* status);
VEK_API int32_t VEKnameDPacNameToDPacAddrW(VEKnameClient* client, uint32_t pla, uint32_t ela, const char16_t* dpac,
                                           uint16_t* number, uint32_t flags, int32_t* status);
// The meaning of p1 and p2 depends on the DPac's kind. A BPac of 10 records with a block size of 4
// has p1 = 10 and p2 = 4; a VPac of 3 pages has p1 = 3 and p2 = -1.
VEK_API int32_t VEKnameDPacNameToDPacProps(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                           uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                           int32_t* status);
VEK_API int32_t VEKnameDPacNameToDPacPropsW(VEKnameClient* client, uint32_t pla, uint32_t ela, const char16_t* dpac,
                                            uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                            int32_t* status);
VEK_API int32_t VEKnameObjNameToDPacAddrW(VEKnameClient* client, const char16_t* name, int16_t* pla, int16_t* ela,
                                          uint16_t* number, uint32_t flags, int32_t* status);
VEK_API int32_t VEKnameObjNameToDPacProps(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                          uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                          int32_t* status);
VEK_API int32_t VEKnameObjNameToDPacPropsW(VEKnameClient* client, const char16_t* name, int16_t* pla, int16_t* ela,
                                           uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                           int32_t* status);
VEK_API void VEKnameStageTwoStartNetServices(uint32_t reserved);
VEK_API void VEKnameNetServiceCallStub(int32_t packet);

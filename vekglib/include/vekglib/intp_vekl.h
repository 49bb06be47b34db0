// The controller-language files of a project read into handles: load-module lists, variable
// declarations with their cell numbers, head parameters, task files, BPac tables and data
// packages, the heads of compiled code files, and the splitters of value lists and compound names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekglib/export.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_model.h"
#include "vekglib/virtual_drives.h"

namespace vek {

namespace files {
class CVEKfileBase;
}

/// Selection bits of the task reader.
enum : uint32_t {
  kTaskSelectTask = 0x100,
  kTaskSelectAPac = 0x200,
  kTaskSelectVPac = 0x400,
  kTaskSelectQPac = 0x800,
  kTaskSelectText = 0x1000,
  kTaskSelectProc = 0x2000,
  kTaskSelectConst = 0x4000,
  kTaskSelectLocal = 0x8000,
  kTaskSelectCode = 0x10000,
  kTaskSelectMask = 0x1FF00,
};

/// Selection bits of the data-package readers.
enum : uint32_t {
  kDataSelectHead = 0x100,      ///< a VPac, QPac or Text head
  kDataSelectDecls = 0x200,     ///< a Variables or Strings body
  kDataSelectBPacHead = 0x400,  ///< a BPac head
  kDataSelectBody = 0x800,      ///< the table body
  kDataSelectRuler = 0x1000,    ///< the table ruler
  kDataSelectSymbol = 0x2000,   ///< the table has the symbol column (builds the body too)
  kDataSelectMask = 0x3F00,
};

/// The write flag that asks declarations for their cell numbers.
constexpr uint32_t kIntpWriteCells = 0x8000;
/// The write flag of a table body whose rows carry the symbol column.
constexpr uint32_t kIntpWriteSymbols = 0x2000;

/// An entry of a load-module list: 0 the file name, 1 the switches ("/A /B "), 2 the comment,
/// 3 not used. Written as "name /A /B  ; comment\r\n".
class VEK_CXX_API CLoadMdlIntpObject : public CIntpObjectHandleA {
 public:
  explicit CLoadMdlIntpObject(IIntpError* sink = nullptr) : CIntpObjectHandleA(4, sink) {}
  const char* GetRuntimeClass() const override { return "CLoadMdlIntpObject"; }
  IIntpObjectHandle* Copy() const override;
  std::string WriteToString(uint32_t flags) override;
};

/// A declared variable or array element: 0 the name ("arr(3)" for an element), 1 the initial
/// value, 2 the comment, 3 the data type ("L", "X", "I", "R", "T", "$", "DP"), 4 the cell number,
/// 5 the string length.
class VEK_CXX_API CVEKLVarDefIntpObject : public CIntpObjectHandleA {
 public:
  explicit CVEKLVarDefIntpObject(IIntpError* sink = nullptr) : CIntpObjectHandleA(6, sink) {}
  const char* GetRuntimeClass() const override { return "CVEKLVarDefIntpObject"; }
  /// A copy stands alone: it is no longer chained to the other elements of its array.
  IIntpObjectHandle* Copy() const override;
  /// With kIntpWriteCells one line per object with its cell; without, element 0 of an array
  /// writes the whole array and the other elements nothing.
  std::string WriteToString(uint32_t flags) override;

  int32_t isElement = 0;
  int32_t isFirst = 0;
  uint16_t count = 0;
  /// The next element of the same array (not owned), null for the last.
  CVEKLVarDefIntpObject* next = nullptr;
};

/// A head parameter: 0 the name, 1 the value. Written as "  name = value\r\n" ("  value\r\n" for
/// the switches).
class VEK_CXX_API CVEKLHeadParamIntpObject : public CIntpObjectHandleA {
 public:
  explicit CVEKLHeadParamIntpObject(IIntpError* sink = nullptr) : CIntpObjectHandleA(2, sink) {}
  const char* GetRuntimeClass() const override { return "CVEKLHeadParamIntpObject"; }
  IIntpObjectHandle* Copy() const override;
  std::string WriteToString(uint32_t flags) override;
};

/// A name declared in a task's APac, VPac, QPac, Text or Proc section: 0 the name, 1 the comment.
class VEK_CXX_API CVEKLDeclIntpObject : public CIntpObjectHandleA {
 public:
  explicit CVEKLDeclIntpObject(IIntpError* sink = nullptr) : CIntpObjectHandleA(2, sink) {}
  const char* GetRuntimeClass() const override { return "CVEKLDeclIntpObject"; }
  IIntpObjectHandle* Copy() const override;
  std::string WriteToString(uint32_t flags) override;
};

/// The columns of a BPac table: one object per column, 0 the name, 1 the type letter. Writes
/// nothing.
class VEK_CXX_API CBPacRulerIntpHandle : public CIntpHandle2D {
 public:
  CBPacRulerIntpHandle(IIntpError* sink, uint32_t creationFlags);
  const char* GetRuntimeClass() const override { return "CBPacRulerIntpHandle"; }
  std::string WriteToString(uint32_t flags) override;
  using CIntpHandle2D::WriteToString;
};

/// The rows of a BPac table: a types row and a names row (each "No", the columns, the symbol
/// column when there is one, the ruler's comment), then one object per row (row number, values,
/// symbol name, comment). Written as an aligned table that reads back the same.
class VEK_CXX_API CBPacBodyIntpHandle : public CIntpHandle2D {
 public:
  CBPacBodyIntpHandle(IIntpError* sink, uint32_t creationFlags);
  const char* GetRuntimeClass() const override { return "CBPacBodyIntpHandle"; }
  /// kIntpWriteNoBraces leaves out "{ Values" and "}", kIntpWriteSymbols writes the symbol column.
  std::string WriteToString(uint32_t flags) override;
  using CIntpHandle2D::WriteToString;
  /// Where each column of the last write ended (e0 ... eN).
  const std::vector<uint16_t>& ColumnEnds() const { return columnEnds_; }

 private:
  std::vector<uint16_t> columnEnds_;
};

}  // namespace vek

// ---- sections and load-module lists

/// The next section of a controller-language handle; its name in A2 (the undefined marker when
/// there is none).
VEK_API VEKINTPHANDLE VEKintpGetNextVEKLSection(VEKINTPHANDLE handle, const char** name, VEKINTPPOS* position);
/// The section of that name, or null and a message (bit 31 of `flags` passed on).
VEK_API VEKINTPHANDLE VEKintpGetVEKLSectionByName(VEKINTPHANDLE handle, const char* name, VEKINTPPOS* position,
                                                  uint32_t flags);
/// The next entry of a load-module section: name, switches and comment in A2, A3 and A4.
VEK_API VEKINTPOBJECT VEKintpGetNextVEKLFile(VEKINTPHANDLE section, const char** name, const char** switches,
                                             const char** comment, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetVEKLFileByName(VEKINTPHANDLE section, const char* name, const char** switches,
                                               const char** comment, VEKINTPPOS* position, uint32_t flags);
VEK_API int32_t VEKintpOpenReadLoadMdlFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description);
VEK_API int32_t VEKintpOpenReadLoadMdlFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                             const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadLoadMdlFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                       uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadLoadMdlFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                         uint32_t* status, const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadLoadMdlString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                         const char* description);
VEK_API int32_t VEKintpReadLoadMdlStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description, vek::IIntpError* sink);
VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                  const char* description);
VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandleEx(const char* name, uint32_t flags, uint32_t reserved,
                                                    const char* description, vek::IIntpError* sink);
VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                      const char* description);
VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandleEx(const char* name, uint32_t flags, uint32_t reserved,
                                                        const char* description, vek::IIntpError* sink);
VEK_API VEKINTPOBJECT VEKintpNewVEKLFile(const char* name, const char* switches, const char* comment);

// ---- variable declarations

/// The next declaration: name, value, comment and type point at the object's texts; the cell and
/// the length (-1 when none) as numbers. At the end the undefined marker (A2 to A5) and -1.
VEK_API VEKINTPOBJECT VEKintpGetNextVEKLVarDef(VEKINTPHANDLE section, const char** name, const char** value,
                                               const char** comment, const char** type, int32_t* cell, int32_t* length,
                                               VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetVEKLVarDefByName(VEKINTPHANDLE section, const char* name, const char** value,
                                                 const char** comment, const char** type, int32_t* cell,
                                                 int32_t* length, VEKINTPPOS* position, uint32_t flags);
VEK_API int32_t VEKintpGetVEKLVarDefSize(VEKINTPHANDLE section);
/// A length below 0 leaves the length undefined; the cell stays undefined.
VEK_API VEKINTPOBJECT VEKintpNewVEKLVarDef(const char* name, const char* value, const char* comment, const char* type,
                                           int32_t length);
VEK_API VEKINTPHANDLE VEKintpNewVEKLIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                               const char* description);
VEK_API VEKINTPHANDLE VEKintpNewVEKLIntpHandleEx(const char* name, uint32_t flags, uint32_t reserved,
                                                 const char* description, vek::IIntpError* sink);

// ---- head parameters

/// The next parameter: name and value point at the object's texts; the undefined marker (A2, A3)
/// at the end.
VEK_API VEKINTPOBJECT VEKintpGetNextVEKLHeadParam(VEKINTPHANDLE section, const char** name, const char** value,
                                                  VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetVEKLHeadParamByName(VEKINTPHANDLE section, const char* name, const char** value,
                                                    VEKINTPPOS* position, uint32_t flags);
VEK_API VEKINTPOBJECT VEKintpNewVEKLHeadParam(const char* name, const char* value);

// ---- task files

/// The procedure locals file of a task is found through `context` ("Mod:\<procedure>.Lib").
VEK_API int32_t VEKintpOpenReadVEKLTaskFile(const char* path, VEKINTPHANDLE* handle, VEKVirtContext context,
                                            uint32_t flags, uint32_t* status, const char* description);
VEK_API int32_t VEKintpOpenReadVEKLTaskFileEx(const char* path, VEKINTPHANDLE* handle, VEKVirtContext context,
                                              uint32_t flags, uint32_t* status, const char* description,
                                              vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLTaskFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, VEKVirtContext context,
                                        uint32_t flags, uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLTaskFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, VEKVirtContext context,
                                          uint32_t flags, uint32_t* status, const char* description,
                                          vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLTaskString(const char* text, VEKINTPHANDLE* handle, VEKVirtContext context,
                                          uint32_t flags, uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLTaskStringEx(const char* text, VEKINTPHANDLE* handle, VEKVirtContext context,
                                            uint32_t flags, uint32_t* status, const char* description,
                                            vek::IIntpError* sink);
/// The next declared name: name and comment point at the object's texts; the undefined marker
/// (A2, A3) at the end.
VEK_API VEKINTPOBJECT VEKintpGetNextVEKLDecl(VEKINTPHANDLE section, const char** name, const char** comment,
                                             VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetVEKLDeclByName(VEKINTPHANDLE section, const char* name, const char** comment,
                                               VEKINTPPOS* position, uint32_t flags);

// ---- BPac tables

VEK_API VEKINTPOBJECT VEKintpGetNextBPacElement(VEKINTPHANDLE ruler, const char** name, const char** type,
                                                VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetBPacElementByName(VEKINTPHANDLE ruler, const char* name, const char** type,
                                                  VEKINTPPOS* position, uint32_t flags);
VEK_API VEKINTPHANDLE VEKintpNewBPacBodyIntpHandle(uint32_t flags, uint32_t reserved);
VEK_API VEKINTPHANDLE VEKintpNewBPacBodyIntpHandleEx(uint32_t flags, uint32_t reserved, vek::IIntpError* sink);

// ---- data-package files (a ".DPC" path gives the head of the compiled code file)

VEK_API int32_t VEKintpOpenReadVEKLVarDefFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                              const char* description);
VEK_API int32_t VEKintpOpenReadVEKLVarDefFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags,
                                                uint32_t* status, const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLVarDefFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                          uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLVarDefFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                            uint32_t* status, const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLVarDefString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description);
VEK_API int32_t VEKintpReadVEKLVarDefStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                              const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpOpenReadBPacFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                        const char* description);
VEK_API int32_t VEKintpOpenReadBPacFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                          const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadBPacFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                    uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadBPacFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                      uint32_t* status, const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadBPacString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                      const char* description);
VEK_API int32_t VEKintpReadBPacStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                        const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpOpenReadVEKLDataFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description);
VEK_API int32_t VEKintpOpenReadVEKLDataFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                              const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLDataFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                        uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLDataFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                          uint32_t* status, const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLDataString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                          const char* description);
VEK_API int32_t VEKintpReadVEKLDataStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description, vek::IIntpError* sink);
/// The head section itself; its name in A1 (".DPC" and ".TSC" paths: "DPac" and "Task").
VEK_API int32_t VEKintpOpenReadVEKLHeadFile(const char* path, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                            uint32_t* status, const char* description);
VEK_API int32_t VEKintpOpenReadVEKLHeadFileEx(const char* path, VEKINTPHANDLE* handle, const char** name,
                                              uint32_t flags, uint32_t* status, const char* description,
                                              vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLHeadFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, const char** name,
                                        uint32_t flags, uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLHeadFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, const char** name,
                                          uint32_t flags, uint32_t* status, const char* description,
                                          vek::IIntpError* sink);
VEK_API int32_t VEKintpReadVEKLHeadString(const char* text, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                          uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadVEKLHeadStringEx(const char* text, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                            uint32_t* status, const char* description, vek::IIntpError* sink);

// ---- list and compound-name components (the text is cut in place)

/// Flags beside the separator: keep the blanks around components; bit 31 quiet.
constexpr uint32_t VEKINTP_LIST_KEEP_BLANKS = 0x20000000u;
/// The low 8 bits of `separatorAndFlags` are the separator (16 bits in the W form).
VEK_API char* VEKintpGetNextListComp(char** cursor, char** component, uint32_t separatorAndFlags);
VEK_API char* VEKintpGetNextCommaListComp(char** cursor, char** component, uint32_t flags);
VEK_API char* VEKintpGetNextLBreakListComp(char** cursor, char** component, uint32_t flags);
VEK_API char16_t* VEKintpGetNextListCompW(char16_t** cursor, char16_t** component, uint32_t separatorAndFlags);
VEK_API char16_t* VEKintpGetNextCommaListCompW(char16_t** cursor, char16_t** component, uint32_t flags);
VEK_API char16_t* VEKintpGetNextLBreakListCompW(char16_t** cursor, char16_t** component, uint32_t flags);
/// One component of a dotted name ("[My module].Task(1,2).Var"); null after an error.
VEK_API char* VEKintpGetNextCompoundVarComp(char** cursor, char** component, char** arguments, uint32_t flags);
VEK_API char16_t* VEKintpGetNextCompoundVarCompW(char16_t** cursor, char16_t** component, char16_t** arguments,
                                                 uint32_t flags);

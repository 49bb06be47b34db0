// The module register's reader: the handle that holds a register's modules and the reads of the
// binary file and its profile form behind the exports of vekglib/intp_moddir.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/intp_moddir.h"
#include "vekglib/intp_model.h"

namespace vek {

namespace files {
class CVEKfileBase;
}

/// The attributes of a module object.
enum ModuleAttribute : uint16_t {
  kModuleName = 0,
  kModulePla = 1,
  kModuleEla = 2,
  kModuleDescription = 3,
  kModuleTitle = 4,
  kModuleModel = 5,
  kModuleAttributes = 6
};

/// A module register: a 2D handle of modules, objects of six attributes (0 name, 1 PLA and
/// 2 ELA as one character whose code is the address, "" for 0, 3 description, 4 title, 5 model),
/// indexed by name. It is never written back.
class CModDirIntpHandle : public CIntpHandle2D {
 public:
  static constexpr size_t kRecordLength = 74;
  static constexpr size_t kBufferSize = 1024;

  /// `description` null or empty gives "the module register '<name>'"; the low five bits of
  /// `creationFlags` are cleared, so the name index is on attribute 0.
  CModDirIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description);

  const char* GetRuntimeClass() const override { return "CModDirIntpHandle"; }
  using CIntpHandleGeneral::WriteToFile;
  bool WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                   unsigned codePage) override;
  std::string WriteToString(uint32_t flags) override;
  bool WriteToString(std::u16string& out, uint32_t flags) override;

  /// Reads the profile form beside the open binary file, then the binary records. False after a
  /// corrupt or short binary file (reported; `status` is then 0x8000); the modules read so far
  /// stay. `status` may be null.
  bool Read(files::CVEKfileBase& file, uint32_t flags, uint32_t* status);

 private:
  void ReadProfileForm(const std::string& binaryPath, uint32_t flags);
  /// The byte at `offset`, read forward through the buffer; 0 (and the end flag) beyond the end.
  uint8_t GetByteNo(int32_t offset);

  int32_t position_ = -1;
  files::CVEKfileBase* file_ = nullptr;
  uint8_t buffer_[kBufferSize] = {};
  size_t filled_ = 0;
  bool endOfFile_ = false;
};

namespace intp {

/// Opens the binary register `path` read-only and reads both forms into a new register handed
/// out in every case (a file that does not open gives an empty one and 0x8000 in the status).
/// True when the register was read whole; `status` may be null.
bool readModDirFile(const char* path, CModDirIntpHandle** out, uint32_t flags, uint32_t* status,
                    const char* description, IIntpError* sink);
/// The same on a file the caller opened (and closes); the register is named after the file. A
/// null file is a misuse (reported, an empty register and 0x8000 in the status).
bool readModDirOpenFile(files::CVEKfileBase* file, CModDirIntpHandle** out, uint32_t flags, uint32_t* status,
                        const char* description, IIntpError* sink);

}  // namespace intp

}  // namespace vek

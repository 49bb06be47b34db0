// XML documents for automation callers: the BSTR forms of the tree's exports, reading from an
// open file object through a byte stream over it, and the error handler that puts an XML reader's
// errors as messages.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/export.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_error.h"

/// The partial-success and invalid-function results of the byte stream.
constexpr HRESULT VEK_S_PARTIAL = 1;
constexpr HRESULT VEK_STG_E_INVALIDFUNCTION = int32_t(0x80030001u);
constexpr HRESULT VEK_E_NOTIMPL = int32_t(0x80004001u);

namespace vek::intp {

/// A byte stream over a file object of the file family, which stays the caller's. Read answers
/// success when every byte came, partial success when some did and failure when none did; Write
/// answers success, failure for a failed write of bytes, partial success for a failed empty
/// write; Seek takes the origins 0 to 2 (others: invalid function); Commit flushes.
class VEK_CXX_API FileByteStream {
 public:
  explicit FileByteStream(vek::files::CVEKfileBase* file) : file_(file) {}
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read);
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written);
  HRESULT Seek(int64_t offset, uint32_t origin);
  HRESULT Commit();

 private:
  vek::files::CVEKfileBase* file_;
};

}  // namespace vek::intp

/// {a4a1e7a7-3d2b-4c46-8a61-1f6bb3a0d2e1}: the error callbacks of an XML reader.
constexpr GUID IID_IVEKXMLErrorHandler = {0xa4a1e7a7, 0x3d2b, 0x4c46, {0x8a, 0x61, 0x1f, 0x6b, 0xb3, 0xa0, 0xd2, 0xe1}};

/// What an XML reader tells of its place: the line (1 first; 0 when it knows none) and column.
struct IVEKXMLLocator : IUnknown {
  virtual HRESULT getColumnNumber(int32_t* column) = 0;
  virtual HRESULT getLineNumber(int32_t* line) = 0;

 protected:
  ~IVEKXMLLocator() = default;
};

/// The error callbacks that an XML reader calls; the locator may be null.
struct IVEKXMLErrorHandler : IUnknown {
  virtual HRESULT error(IVEKXMLLocator* locator, const char16_t* message, HRESULT code) = 0;
  virtual HRESULT fatalError(IVEKXMLLocator* locator, const char16_t* message, HRESULT code) = 0;
  virtual HRESULT ignorableWarning(IVEKXMLLocator* locator, const char16_t* message, HRESULT code) = 0;

 protected:
  ~IVEKXMLErrorHandler() = default;
};

/// Reads a file object open for reading (rewound first; it stays open and the caller's) into a
/// new document named `name` (null: the file's name). Always -1.
VEK_API int32_t VEKintpReadXMLFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document, const char* keyAttribute,
                                   uint32_t flags, uint32_t* status, const char* name, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadXMLFileW(vek::files::CVEKfileBase* file, VEKINTPHANDLE* document,
                                    const char16_t* keyAttribute, uint32_t flags, uint32_t* status,
                                    const char16_t* name, vek::IIntpError* sink);
/// Parses the wide text (its declaration's encoding does not count). Document "String". Always -1.
VEK_API int32_t VEKintpReadXMLStringBSTR(const char16_t* text, VEKINTPHANDLE* document, const char16_t* keyAttribute,
                                         uint32_t flags, uint32_t* status, const char16_t* reserved,
                                         vek::IIntpError* sink);
/// Not provided: reports so and answers 0.
VEK_API int32_t VEKintpWriteXMLStringBSTR(VEKINTPHANDLE element, BSTR* text, uint32_t flags, uint32_t* status,
                                          const char16_t* reserved);
/// The BSTR forms: each text out is the caller's BSTR, freed and replaced (set to null when the
/// call gives 0).
VEK_API int32_t VEKintpGetXMLElementInfoBSTR(VEKINTPHANDLE element, BSTR* name, int32_t* attributes,
                                             int32_t* subElements, int32_t* texts);
VEK_API int32_t VEKintpGetXMLBranchBSTR(VEKINTPHANDLE element, int32_t index, int16_t* isElement, VEKINTPHANDLE* sub,
                                        BSTR* text);
VEK_API int32_t VEKintpGetXMLElementDataBSTR(VEKINTPHANDLE element, int32_t n, BSTR* text);
VEK_API int32_t VEKintpGetXMLAttributeBSTR(VEKINTPHANDLE element, int32_t index, BSTR* name, BSTR* value);
/// A new error handler (reference 1) that puts errors and fatal errors as "Line <n>: <text>"
/// and warnings as information; each call answers success.
VEK_API IVEKXMLErrorHandler* VEKintpGetVEKmessageSAXErrorHandler(void);

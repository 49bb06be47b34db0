// Profiles for automation callers: reference-counted wrappers of a profile, a section, a
// parameter, a section list and an open text file, whose methods return their results directly,
// and the outgoing event interface through which a reader's reports reach the caller.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/export.h"
#include "vekglib/intp_api.h"
#include "vekglib/variant.h"

/// The arguments of a dispatch call, the last argument first.
struct DISPPARAMS {
  VARIANT* rgvarg;
  int32_t* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};
constexpr uint16_t DISPATCH_METHOD = 1;

/// {00020400-0000-0000-C000-000000000046}
constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/// {b196b284-bab4-101a-b69c-00aa00341d07}
constexpr GUID IID_IConnectionPointContainer = {
    0xb196b284, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};

/// Calls by number; the event sinks of the library's objects implement it.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(const GUID& iid, char16_t** names, uint32_t count, uint32_t locale, int32_t* ids) = 0;
  virtual HRESULT Invoke(int32_t id, const GUID& iid, uint32_t locale, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, void* exception, uint32_t* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

/// One outgoing interface of an object: sinks are connected with Advise and left with Unadvise.
struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(GUID* iid) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};
struct IConnectionPointContainer : IUnknown {
  virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

namespace VEKintp {

constexpr GUID IID_IIntp1D = {0x75d45aee, 0xff76, 0x4812, {0x88, 0x57, 0xee, 0x38, 0x92, 0xf7, 0xe1, 0x18}};
constexpr GUID IID_IIntp2D = {0x57b6052c, 0x0dcb, 0x4a43, {0x90, 0x68, 0x70, 0x3c, 0x85, 0xcf, 0xa0, 0x76}};
constexpr GUID IID_IIntp3D = {0xdadd06c6, 0xb229, 0x4c25, {0x91, 0x84, 0xfa, 0x06, 0x96, 0xcf, 0x9b, 0x09}};
constexpr GUID IID_IVEKSectionList = {0x77503647, 0x989b, 0x4795, {0xab, 0x17, 0x17, 0x19, 0xd2, 0xd3, 0x19, 0xe9}};
constexpr GUID IID_IIntpFile = {0x8fde311a, 0xb0d2, 0x4d65, {0x89, 0x76, 0xc8, 0x6c, 0xa0, 0xd1, 0x5b, 0x34}};
/// The events of a reader's reports: 1 (text, attributes as unsigned 32-bit), 2 (position text).
constexpr GUID DIID__IVEKintpError = {0x6ecfc8db, 0xe0ea, 0x4b7e, {0x80, 0x94, 0x89, 0x4e, 0x0f, 0x3b, 0x63, 0x63}};
constexpr int32_t kEventReport = 1;
constexpr int32_t kEventReportPosition = 2;
/// The locale the events are called with.
constexpr uint32_t kEventLocale = 1024;

/// What every wrapper of an object or handle does. A wrapper never deletes what it wraps when it
/// is released: Delete does, once, through any one of its wrappers.
struct IIntpBase : IUnknown {
  /// The object's attribute count or the handle's element count.
  virtual int32_t GetSize() = 0;
  /// Object: the cursor goes before the first attribute; handle: Reset with the flags.
  virtual void ResetPos(uint32_t flags, uint32_t reserved) = 0;
  virtual void Delete() = 0;

 protected:
  ~IIntpBase() = default;
};

struct IIntpGeneral : IIntpBase {
  virtual VARIANT_BOOL IsConvertableToCodepage(uint32_t codePage, uint32_t reserved1, uint32_t reserved2) = 0;
  virtual VARIANT_BOOL Is7bitAscii(uint32_t reserved1, uint32_t reserved2) = 0;

 protected:
  ~IIntpGeneral() = default;
};

/// An object: a parameter of a section.
struct IIntp1D : IIntpGeneral {
  /// The next attribute into `text` (the empty text at the end) and its index (-1 at the end).
  virtual VARIANT_BOOL GetNext(BSTR* text, int32_t* index) = 0;
  /// A new BSTR with attribute `index`.
  virtual BSTR GetAt(int32_t index) = 0;
  virtual VARIANT_BOOL SetAt(int32_t index, const char16_t* text) = 0;
  virtual VARIANT_BOOL RemoveAt(int32_t index) = 0;
  /// A new wrapper of a copy of the object.
  virtual IIntp1D* Copy(uint32_t reserved1, uint32_t reserved2, const char16_t* reserved3) = 0;

 protected:
  ~IIntp1D() = default;
};

/// A handle: 2 a section of parameters, 3 a profile of sections. Elements come in new wrappers
/// (reference 1); an inserted element belongs to the handle from then on.
template <int Dimensions>
struct IIntpHandleOf : IIntpGeneral {
  virtual IIntpGeneral* GetByName(const char16_t* name, VEKINTPPOS* position) = 0;
  virtual IIntpGeneral* GetNext(VEKINTPPOS* position) = 0;
  virtual VEKINTPPOS InsertFirst(IIntpGeneral* element) = 0;
  virtual VEKINTPPOS InsertLast(IIntpGeneral* element) = 0;
  virtual VEKINTPPOS InsertBefore(VEKINTPPOS position, IIntpGeneral* element) = 0;
  virtual VEKINTPPOS InsertAfter(VEKINTPPOS position, IIntpGeneral* element) = 0;
  virtual IIntpGeneral* GetAt(VEKINTPPOS position) = 0;
  /// Takes the element out of the handle; the caller owns it.
  virtual IIntpGeneral* RemoveAt(VEKINTPPOS position) = 0;

 protected:
  ~IIntpHandleOf() = default;
};
using IIntp2D = IIntpHandleOf<2>;
using IIntp3D = IIntpHandleOf<3>;

struct IVEKProfileSection : IIntp2D {
  virtual VARIANT_BOOL WriteToString(BSTR* text) = 0;
  /// Writing a section alone is not provided: 0.
  virtual VARIANT_BOOL WriteToFile(const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* description,
                                   uint32_t reserved) = 0;
  virtual IIntp1D* GetParamByName(const char16_t* name, BSTR* value, BSTR* comment, const char16_t* def,
                                  VEKINTPPOS* position, uint32_t flags) = 0;
  /// The next parameter with its three texts; null and three empty texts at the end.
  virtual IIntp1D* GetNextParam(BSTR* name, BSTR* value, BSTR* comment, VEKINTPPOS* position) = 0;

 protected:
  ~IVEKProfileSection() = default;
};

struct IVEKProfile : IIntp3D {
  virtual VARIANT_BOOL WriteToString(BSTR* text) = 0;
  virtual VARIANT_BOOL WriteToFile(const char16_t* path, uint32_t flags, uint32_t* status, const char16_t* description,
                                   uint32_t reserved) = 0;
  /// `comment` and `position` may be null.
  virtual IVEKProfileSection* GetSectionByName(const char16_t* name, BSTR* comment, VEKINTPPOS* position,
                                               uint32_t flags) = 0;
  /// The next section with its name and comment; null and the wide undefined marker at the end.
  virtual IVEKProfileSection* GetNextSection(BSTR* name, BSTR* comment, VEKINTPPOS* position) = 0;

 protected:
  ~IVEKProfile() = default;
};

/// The sections a profile read keeps (names in upper case).
struct IVEKSectionList : IUnknown {
  virtual void Add(const char16_t* name) = 0;

 protected:
  ~IVEKSectionList() = default;
};

/// An open text file; it is closed with the last release.
struct IIntpFile : IUnknown {
 protected:
  ~IIntpFile() = default;
};

}  // namespace VEKintp

/// Reads a profile file into a new profile object (reference 1; it holds no profile when the
/// file does not open). A given event sink is connected and receives the reader's reports.
VEK_API VEKintp::IVEKProfile* VEKintpOpenReadVEKProfileWBSTR(const char16_t* path, VEKintp::IVEKSectionList* sections,
                                                             IUnknown* sink, uint32_t flags, uint32_t* status,
                                                             const char16_t* description);
VEK_API VEKintp::IVEKProfile* VEKintpNewVEKProfileWBSTR(IUnknown* sink, uint32_t reserved1, uint32_t reserved2,
                                                        const char16_t* reserved3);
VEK_API VEKintp::IVEKProfileSection* VEKintpNewVEKProfileSectionWBSTR(uint32_t reserved1, uint32_t reserved2,
                                                                      uint32_t reserved3, uint32_t reserved4,
                                                                      const char16_t* reserved5,
                                                                      const char16_t* reserved6);
/// A new parameter (name, value, comment; null leaves one undefined).
VEK_API VEKintp::IIntp1D* VEKintpNewVEKProfileParamWBSTR(const char16_t* name, const char16_t* value,
                                                         const char16_t* comment, uint32_t reserved1,
                                                         uint32_t reserved2);
VEK_API VEKintp::IVEKSectionList* VEKintpNewVEKProfileSectionListW(void);
/// A text file opened for reading (UTF-16 with flag 0x200000); null when it does not open.
VEK_API VEKintp::IIntpFile* VEKintpOpenTextFileWBSTR(const char16_t* path, uint32_t flags, uint32_t* status,
                                                     const char16_t* description);
/// Reading a profile from a text-file object is not provided: 0.
VEK_API int32_t VEKintpReadVEKProfileWBSTR(VEKintp::IIntpFile* file, VEKintp::IVEKProfile** profile,
                                           VEKintp::IVEKSectionList* sections, uint32_t flags, uint32_t* status,
                                           const char16_t* description);
VEK_API int32_t VEKintpParseVEKProfileWBSTR(const char16_t* text, VEKintp::IVEKProfile** profile,
                                            VEKintp::IVEKSectionList* sections, uint32_t flags, uint32_t* status,
                                            const char16_t* description);

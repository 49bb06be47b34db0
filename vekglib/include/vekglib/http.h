// The small HTTP/1.0 server: host mode hands every request to the host's handler, file mode
// publishes a folder with default documents, listings, redirections and conditional GET.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com.h"
#include "vekglib/export.h"

namespace VEKlib {

/// {3968E405-D839-442A-AE04-C78F6D734EDD}: the listener.
constexpr GUID IID_IVEKlibHTTPListen = {0x3968E405, 0xD839, 0x442A, {0xAE, 0x04, 0xC7, 0x8F, 0x6D, 0x73, 0x4E, 0xDD}};
struct IVEKlibHTTPListen : IUnknown {
  /// Publishes the folder `root` (file mode).
  virtual HRESULT SetRootFolder(const char16_t* root) = 0;
  /// Back to the defaults (host mode, listings allowed), and listens again.
  virtual HRESULT Restart() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetName(const char* name) = 0;

 protected:
  ~IVEKlibHTTPListen() = default;
};

/// {0139A725-D68A-4FD4-9C0E-82652C027ABE}: one request.
constexpr GUID IID_IVEKlibHTTPHit = {0x0139A725, 0xD68A, 0x4FD4, {0x9C, 0x0E, 0x82, 0x65, 0x2C, 0x02, 0x7A, 0xBE}};
struct IVEKlibHTTPHit : IUnknown {
  virtual HRESULT TranslatedPathInfo(BSTR* out) = 0;
  virtual HRESULT PathInfo(BSTR* out) = 0;
  virtual HRESULT ClientAddress(BSTR* out) = 0;
  virtual HRESULT Method(BSTR* out) = 0;
  virtual HRESULT Url(BSTR* out) = 0;
  virtual HRESULT Version(BSTR* out) = 0;
  /// The time of the request as an OLE date in local time.
  virtual HRESULT RequestTime(double* out) = 0;
  /// The value of a header (name without regard to case); VEK_E_FAIL when there is none.
  virtual HRESULT Header(const char16_t* name, BSTR* out) = 0;
  /// Appends the text, in the ANSI code page, to the response.
  virtual HRESULT Write(const char16_t* text) = 0;

 protected:
  ~IVEKlibHTTPHit() = default;
};

/// The host's handler of requests in host mode (and of POSTs in file mode).
struct IVEKlibHTTPHitHandler : IUnknown {
  virtual HRESULT Hit(IVEKlibHTTPHit* hit) = 0;

 protected:
  ~IVEKlibHTTPHitHandler() = default;
};

}  // namespace VEKlib

/// Flag of VEKlibCreateHTTPListner: no message when listening fails.
constexpr uint32_t VEK_HTTP_QUIET = 0x80000000u;

/// A listener on `port` whose work runs in the calling thread's loop. The handler must outlive
/// it. `status` (optional): bit 0 no listener could be made, bit 1 it does not listen. Binds to
/// 127.0.0.1 unless VEK_HTTP_ADDRESS names another address ("0.0.0.0": all).
VEK_API VEKlib::IVEKlibHTTPListen* VEKlibCreateHTTPListner(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler,
                                                           uint32_t flags, uint32_t* status, const char16_t* name);

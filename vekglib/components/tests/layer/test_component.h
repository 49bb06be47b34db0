// The interfaces and ids of the layer's test component (libvek_test_component.so).
#pragma once

#include "vekglib/com_server.h"

namespace vek::component::testing {

/// {7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}, "VekTest.Source.1" / "VekTest.Source"
constexpr GUID CLSID_TestSource = {0x7D1E5A01, 0x3C2B, 0x4A19, {0x9E, 0x07, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10}};
/// {7D1E5A02-3C2B-4A19-9E07-5B6C7D8E9F10}
constexpr GUID IID_ITestSource = {0x7D1E5A02, 0x3C2B, 0x4A19, {0x9E, 0x07, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10}};
/// {7D1E5A03-3C2B-4A19-9E07-5B6C7D8E9F10}
constexpr GUID IID_ITestEvents = {0x7D1E5A03, 0x3C2B, 0x4A19, {0x9E, 0x07, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10}};
/// {7D1E5A04-3C2B-4A19-9E07-5B6C7D8E9F10}, the test component's type library
constexpr GUID LIBID_TestComponent = {0x7D1E5A04, 0x3C2B, 0x4A19, {0x9E, 0x07, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10}};

/// A dual interface: IDispatch's slots, then its own.
struct ITestSource : IDispatch {
  enum : int32_t { kDispFire = 1, kDispValue = 2 };
  /// Fires Ping(n) to every sink.
  virtual HRESULT Fire(int32_t n) = 0;
  virtual HRESULT get_Value(int32_t* value) = 0;
  virtual HRESULT put_Value(int32_t value) = 0;

 protected:
  ~ITestSource() = default;
};

/// The source's events.
struct ITestEvents : IUnknown {
  virtual HRESULT Ping(int32_t n) = 0;

 protected:
  ~ITestEvents() = default;
};

}  // namespace vek::component::testing

// The VEKrealUpgrade component's ids and interfaces ("VEKrealUpgradeCommand.CVEKrealUpgrade"):
// the dual interface _CVEKrealUpgrade, its events and the enumeration enShowWindow.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/com_server.h"
#include "vekglib/variant.h"

class QWidget;

namespace vek::vekrealupgrade {

/// Type library "VEKreal Upgrade Command" {15369EE8-E625-4473-A2E3-3643F649533B}.
constexpr GUID LIBID_VEKrealUpgradeCommand = {
    0x15369EE8, 0xE625, 0x4473, {0xA2, 0xE3, 0x36, 0x43, 0xF6, 0x49, 0x53, 0x3B}};
/// CVEKrealUpgrade {45A78690-009D-464D-939F-AA1095BF1BEF}.
constexpr GUID CLSID_CVEKrealUpgrade = {0x45A78690, 0x009D, 0x464D, {0x93, 0x9F, 0xAA, 0x10, 0x95, 0xBF, 0x1B, 0xEF}};
/// _CVEKrealUpgrade {13A82B2C-ECBE-4F32-A8B6-F0C6DD14E2B0}.
constexpr GUID IID__CVEKrealUpgrade = {0x13A82B2C, 0xECBE, 0x4F32, {0xA8, 0xB6, 0xF0, 0xC6, 0xDD, 0x14, 0xE2, 0xB0}};
/// __CVEKrealUpgrade {5293806C-7B55-4B93-AE35-4C65EF6C467B}, the events.
constexpr GUID DIID___CVEKrealUpgrade = {0x5293806C, 0x7B55, 0x4B93, {0xAE, 0x35, 0x4C, 0x65, 0xEF, 0x6C, 0x46, 0x7B}};
inline constexpr const char* kProgId = "VEKrealUpgradeCommand.CVEKrealUpgrade";

/// The show-window states (no operation uses them).
enum enShowWindow : int32_t {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_NORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
  SW_SHOWDEFAULT = 10,
  SW_MAX = 10,
  SW_PARENTCLOSING = 1,
  SW_OTHERZOOM = 2,
  SW_PARENTOPENING = 3,
  SW_OTHERUNZOOM = 4,
};

/// The class's dual interface, in its slot order after IDispatch's.
struct _CVEKrealUpgrade : component::IDispatch {
  virtual HRESULT get_Module(BSTR* value) = 0;
  virtual HRESULT put_Module(BSTR value) = 0;
  virtual HRESULT get_Model(BSTR* value) = 0;
  virtual HRESULT put_Model(BSTR value) = 0;
  virtual HRESULT get_ModelVariant(BSTR* value) = 0;
  virtual HRESULT put_ModelVariant(BSTR value) = 0;
  virtual HRESULT get_ModuleRevison(BSTR* value) = 0;
  virtual HRESULT put_ModuleRevison(BSTR value) = 0;
  virtual HRESULT get_UpgradeRevision(BSTR* value) = 0;
  virtual HRESULT put_UpgradeRevision(BSTR value) = 0;
  virtual HRESULT GetInfo(VARIANT_BOOL* Visible, int32_t* InFlags, VARIANT_BOOL* result) = 0;
  /// The result is a VT_BOOL variant.
  virtual HRESULT UpgradeNow(VARIANT_BOOL* Visible, int32_t* InFlags, VARIANT* result) = 0;
  /// The host's window (null: none).
  virtual HRESULT put_ParentWindow(QWidget* window) = 0;
  virtual HRESULT ShowMyForm() = 0;

 protected:
  ~_CVEKrealUpgrade() = default;
};

/// The events: ProgressInfo at every progress step, both arguments by reference.
struct __CVEKrealUpgrade : component::IDispatch {
  virtual HRESULT ProgressInfo(int16_t* percent, BSTR* Message) = 0;

 protected:
  ~__CVEKrealUpgrade() = default;
};

}  // namespace vek::vekrealupgrade

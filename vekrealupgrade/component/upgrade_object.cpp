// CVEKrealUpgrade: the component's one class over the upgrade command, its events and its module.
#include "upgrade_object.h"

#include <string>

#include "platform/dynamic_library.h"
#include "platform/module_file.h"
#include "vekrealupgrade/upgrade.h"

namespace vek::vekrealupgrade {
namespace {

/// The window parts of the Qt part beside the component, loaded only in a process that has Qt's
/// widgets already (and made only when it has a QApplication); else none.
std::unique_ptr<WindowParts> loadWindowParts() {
  // Runs once, at the first object made, and its result is kept even when it is null: a process
  // that brings in Qt's widgets later still gets no window parts.
  static void* library = [] {
    if (!platform::libraryLoaded("libQt6Widgets.so.6")) return static_cast<void*>(nullptr);
    // The address of this very function tells which file the component was loaded from, so its Qt
    // part is found wherever the component is installed.
    const std::string self = platform::moduleFileOf(reinterpret_cast<const void*>(&loadWindowParts));
    // Keeps the path up to and including the last slash: "/opt/a/libX.so" becomes
    // "/opt/a/libVEKrealUpgradeQt.so". Without a slash, rfind + 1 wraps to 0 and the bare name
    // remains.
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "libVEKrealUpgradeQt.so";
    // A non-empty answer is the reason for refusing the file. It is asked before loading, because
    // loading already runs the library's initializers.
    if (!component::libraryRefusal(beside).empty()) return static_cast<void*>(nullptr);
    platform::LibraryError error{};
    std::string detail;
    // A failed load gives no error to the host; the component simply goes on without windows.
    return platform::loadLibrary(beside, error, detail);  // kept while the process lives
  }();
  auto make = reinterpret_cast<MakeWindowParts>(platform::librarySymbol(library, kMakeWindowParts));
  // The library is shared, but each object gets window parts of its own. A null result is allowed
  // and means no windows.
  return std::unique_ptr<WindowParts>(make ? make() : nullptr);
}

/// The command's site in the component: progress goes to the object's event sinks too.
class ComponentSite : public WindowedSite {
 public:
  explicit ComponentSite(std::function<void(int16_t, const std::u16string&)> fire)
      : WindowedSite(loadWindowParts()), fire_(std::move(fire)) {}
  void progressInfo(int16_t percent, const std::u16string& message) override { fire_(percent, message); }

 private:
  std::function<void(int16_t, const std::u16string&)> fire_;
};

// Gives the caller a new string to free, never a pointer into the command's field.
HRESULT getText(const std::u16string& text, BSTR* value) {
  if (!value) return VEK_E_POINTER;
  *value = bstrAlloc(text);
  return VEK_S_OK;
}

class CVEKrealUpgrade
    : public component::ServerObject<component::DispatchSlots<_CVEKrealUpgrade>, component::IConnectionPointContainer,
                                     component::ISupportErrorInfo> {
 public:
  // site_ gets a lambda that leads back to fire, so a progress step runs from command_ through
  // site_ to the sinks in events_. The lambda holds a bare this, which is valid because site_ is
  // part of the object.
  CVEKrealUpgrade(component::ComModule& module, IUnknown* outer)
      : ServerObject(module, outer, IID__CVEKrealUpgrade, component::IID_IConnectionPointContainer,
                     component::IID_ISupportErrorInfo),
        events_(*this, DIID___CVEKrealUpgrade),
        site_([this](int16_t percent, const std::u16string& message) { fire(percent, message); }),
        command_(site_) {}

  // The texts live in the command itself, not in copies here, so a getter shows whatever GetInfo
  // or UpgradeNow last left in the field.
  HRESULT get_Module(BSTR* v) override { return getText(command_.Module, v); }
  HRESULT put_Module(BSTR v) override { return setText(command_.Module, v); }
  HRESULT get_Model(BSTR* v) override { return getText(command_.Model, v); }
  HRESULT put_Model(BSTR v) override { return setText(command_.Model, v); }
  HRESULT get_ModelVariant(BSTR* v) override { return getText(command_.ModelVariant, v); }
  HRESULT put_ModelVariant(BSTR v) override { return setText(command_.ModelVariant, v); }
  HRESULT get_ModuleRevison(BSTR* v) override { return getText(command_.ModuleRevison, v); }
  HRESULT put_ModuleRevison(BSTR v) override { return setText(command_.ModuleRevison, v); }
  HRESULT get_UpgradeRevision(BSTR* v) override { return getText(command_.UpgradeRevision, v); }
  HRESULT put_UpgradeRevision(BSTR v) override { return setText(command_.UpgradeRevision, v); }

  HRESULT GetInfo(VARIANT_BOOL* visible, int32_t* inFlags, VARIANT_BOOL* result) override {
    // All three pointers are checked before the command starts, so a bad call changes nothing.
    if (!visible || !inFlags || !result) return VEK_E_POINTER;
    // Any non-zero value counts as true on the way in, but VARIANT_TRUE (-1) goes out: a host that
    // passes 1 reads back -1 if the command leaves the flag set.
    bool shown = *visible != VARIANT_FALSE;
    *result = command_.GetInfo(shown, *inFlags) ? VARIANT_TRUE : VARIANT_FALSE;
    *visible = shown ? VARIANT_TRUE : VARIANT_FALSE;
    // The command's own failure is reported in result; the HRESULT tells only whether the call
    // could be made.
    return VEK_S_OK;
  }
  HRESULT UpgradeNow(VARIANT_BOOL* visible, int32_t* inFlags, VARIANT* result) override {
    if (!visible || !inFlags || !result) return VEK_E_POINTER;
    bool shown = *visible != VARIANT_FALSE;
    const bool ok = command_.UpgradeNow(shown, *inFlags);
    *visible = shown ? VARIANT_TRUE : VARIANT_FALSE;
    // The variant is treated as output only: its type and value are overwritten, and whatever it
    // held before is not freed.
    result->vt = VT_BOOL;
    result->boolVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return VEK_S_OK;
  }
  HRESULT put_ParentWindow(QWidget* window) override {
    command_.ParentWindow = window;
    return VEK_S_OK;
  }
  HRESULT ShowMyForm() override {
    command_.ShowMyForm();
    return VEK_S_OK;
  }

  HRESULT EnumConnectionPoints(void** points) override {
    // Cleared before the error is returned, so that the host is not left with an old pointer.
    if (points) *points = nullptr;
    return component::kENotImpl;
  }
  HRESULT FindConnectionPoint(const GUID& iid, component::IConnectionPoint** point) override {
    // The events are the one connection point offered.
    return component::findConnectionPoint({&events_}, iid, point);
  }
  HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override {
    return component::supportsErrorInfo({IID__CVEKrealUpgrade}, iid);
  }

 private:
  static HRESULT setText(std::u16string& field, BSTR value) {
    // Copies the text, so the caller still owns value and may free it after the call.
    field = std::u16string(bstrView(value));
    return VEK_S_OK;
  }
  void fire(int16_t percent, const std::u16string& message) {
    events_.fire([&](__CVEKrealUpgrade& sink) {
      // Both arguments go by reference, so each sink gets fresh copies; what one sink writes into
      // them cannot reach the next. The string is freed after the call, and the sink's return
      // value is ignored, so a failing sink does not stop the upgrade.
      int16_t p = percent;
      BSTR text = bstrAlloc(message);
      sink.ProgressInfo(&p, &text);
      bstrFree(text);
    });
  }

  // The order of these three members matters: command_ is built on site_, and site_ reports into
  // events_. Members are destroyed in reverse, so the command goes first and never outlives what
  // it reports to.
  component::EventSource<__CVEKrealUpgrade> events_;
  ComponentSite site_;
  UpgradeCommand command_;
};

}  // namespace

component::ComModule& module() {
  // Built at the first call and then shared by every caller in the library. The address of getText
  // serves only as a place inside this library, as loadWindowParts uses its own.
  static component::ComModule theModule({{CLSID_CVEKrealUpgrade, kProgId, kProgId, "CVEKrealUpgrade", "Apartment",
                                          &component::createObject<CVEKrealUpgrade>}},
                                        LIBID_VEKrealUpgradeCommand, "1.0", "VEKreal Upgrade Command",
                                        reinterpret_cast<const void*>(&getText));
  return theModule;
}

}  // namespace vek::vekrealupgrade

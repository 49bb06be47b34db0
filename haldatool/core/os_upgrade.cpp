// The controller OS upgrade command as the tool makes it: the upgrade component created by its
// class identifier through the component layer and driven through its dual interface.
#include "haldacore/tool_commands.h"
#include "toolcommon/wrappers.h"
#include "vekglib/bstr.h"
#include "vekrealupgrade/vekrealupgrade.h"

namespace vek::halda {

namespace {

using vekrealupgrade::_CVEKrealUpgrade;

// Drives the controller's OS upgrade through a component object and its dual interface.
// NewComponentOsUpgrade creates the object, gives it the parent window and wraps it in this class,
// which owns that one reference and releases it in the destructor, so copying is deleted. The
// methods convert between the tool's strings and booleans and the component's BSTR, VARIANT_BOOL
// and VARIANT; where a method has a result, a failed call comes out as false or an empty text.
class ComponentUpgrade : public OsUpgradeIf {
 public:
  explicit ComponentUpgrade(_CVEKrealUpgrade* object) : object_(object) {}
  ~ComponentUpgrade() override { object_->Release(); }
  ComponentUpgrade(const ComponentUpgrade&) = delete;
  ComponentUpgrade& operator=(const ComponentUpgrade&) = delete;

  void SetModule(const std::string& moduleFolder) override {
    BSTR text = bstrAlloc(toolcommon::fromAnsi(moduleFolder));
    object_->put_Module(text);
    bstrFree(text);
  }
  bool GetInfo(bool visible, int32_t inFlags) override {
    VARIANT_BOOL shown = visible ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT_BOOL result = VARIANT_FALSE;
    return object_->GetInfo(&shown, &inFlags, &result) >= 0 && result != VARIANT_FALSE;
  }
  std::string GetModuleRevision() override { return text(&_CVEKrealUpgrade::get_ModuleRevison); }
  std::string GetUpgradeRevision() override { return text(&_CVEKrealUpgrade::get_UpgradeRevision); }
  bool UpgradeNow(bool visible, int32_t inFlags) override {
    VARIANT_BOOL shown = visible ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT result{};
    if (object_->UpgradeNow(&shown, &inFlags, &result) < 0) return false;
    // The call can succeed and still bring no usable answer: a VARIANT of another type than
    // VT_BOOL counts as not upgraded.
    return result.vt == VT_BOOL && result.boolVal != VARIANT_FALSE;
  }

 private:
  // Shared by the two revision getters, which pass the property as a member pointer. The BSTR
  // belongs to the caller, so it is copied before it is freed. An empty text after a failure does
  // not parse as a revision, and OfferOsUpgrade then upgrades nothing.
  std::string text(HRESULT (_CVEKrealUpgrade::*get)(BSTR*)) {
    BSTR value = nullptr;
    if ((object_->*get)(&value) < 0) return {};
    const std::string out = toolcommon::toAnsi(std::u16string(bstrView(value)));
    bstrFree(value);
    return out;
  }

  _CVEKrealUpgrade* object_;
};

}  // namespace

std::unique_ptr<OsUpgradeIf> NewComponentOsUpgrade(QWidget* parentWindow) {
  void* made = nullptr;
  if (component::CreateInstance(component::guidText(vekrealupgrade::CLSID_CVEKrealUpgrade), nullptr,
                                vekrealupgrade::IID__CVEKrealUpgrade, &made) < 0 ||
      !made)
    return nullptr;
  auto* object = static_cast<_CVEKrealUpgrade*>(made);
  object->put_ParentWindow(parentWindow);
  return std::make_unique<ComponentUpgrade>(object);
}

}  // namespace vek::halda

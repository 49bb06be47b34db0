// The layer's test component: one class, VekTest.Source, a dual interface with an event source.
#include "test_component.h"

namespace vek::component::testing {
namespace {

// Supplies one creatable class that keeps an integer and pings the sinks advised on its connection
// point. The module's table ties the class id and both ProgIDs to the function that makes the
// object, and the entry-point macro exposes that module to a host. FindConnectionPoint hands out
// the same event source that Fire uses, so a sink must be advised there before it hears anything.
class TestSource : public ServerObject<DispatchSlots<ITestSource>, IConnectionPointContainer, ISupportErrorInfo> {
 public:
  TestSource(ComModule& module, IUnknown* outer)
      : ServerObject(module, outer, IID_ITestSource, IID_IConnectionPointContainer, IID_ISupportErrorInfo),
        events_(*this, IID_ITestEvents) {}

  HRESULT Fire(int32_t n) override {
    // The result of Ping is dropped, so Fire answers VEK_S_OK whatever a sink returns.
    events_.fire([n](ITestEvents& sink) { sink.Ping(n); });
    return VEK_S_OK;
  }
  HRESULT get_Value(int32_t* value) override {
    if (!value) return VEK_E_POINTER;
    *value = value_;
    return VEK_S_OK;
  }
  HRESULT put_Value(int32_t value) override {
    value_ = value;
    return VEK_S_OK;
  }
  HRESULT EnumConnectionPoints(void** points) override {
    if (points) *points = nullptr;
    return kENotImpl;
  }
  HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
    return findConnectionPoint({&events_}, iid, point);
  }
  HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override { return supportsErrorInfo({IID_ITestSource}, iid); }

 private:
  EventSource<ITestEvents> events_;
  int32_t value_ = 0;
};

ComModule g_module({{CLSID_TestSource, "VekTest.Source.1", "VekTest.Source", "Source Class", "Apartment",
                     &createObject<TestSource>}},
                   LIBID_TestComponent, "1.0", "VekTest 1.0 Type Library", &g_module);

}  // namespace
}  // namespace vek::component::testing

VEK_COMPONENT_ENTRY_POINTS(vek::component::testing::g_module)

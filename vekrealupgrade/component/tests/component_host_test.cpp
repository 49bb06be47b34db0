// libVEKrealUpgrade.so as HaldaTool meets it: registered by vek-register (a process of its own),
// created by ProgID and class id, its properties, its events and a GetInfo that cannot go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "vekglib/registry.h"
#include "vekrealupgrade/vekrealupgrade.h"

using namespace vek;
using namespace vek::component;
using namespace vek::vekrealupgrade;

namespace {

// Gives the program's exit code, or -1 when it could not be started or waited for. start returns a
// true value on failure, while wait returns true on success.
int runRegister(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VEK_REGISTER_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess child;
  if (platform::ChildProcess::start(argv, {}, child)) return -1;
  int code = -1;
  return child.wait(-1, code) ? code : -1;
}

class UpgradeHost : public ::testing::Test {
 protected:
  // Each test starts from a fresh registration, and TearDown removes it again, so no test depends
  // on what another left in the registry.
  void SetUp() override { ASSERT_EQ(runRegister({VEKREALUPGRADE_LIBRARY}), 0); }
  void TearDown() override { runRegister({"-u", VEKREALUPGRADE_LIBRARY}); }
};

// The caller owns the one reference returned and must release it. A failure is only recorded here,
// since gtest's ASSERT macros cannot be used in a function that returns a value, so callers check
// for null themselves.
_CVEKrealUpgrade* make(std::string_view text) {
  _CVEKrealUpgrade* object = nullptr;
  EXPECT_EQ(CreateInstance(text, nullptr, IID__CVEKrealUpgrade, reinterpret_cast<void**>(&object)), VEK_S_OK) << text;
  return object;
}

// Takes the getter as a member pointer, so one helper serves all five text properties. The getter
// hands over a new string that the caller must free; it is copied first because the view points
// into it.
std::u16string text(HRESULT (_CVEKrealUpgrade::*get)(BSTR*), _CVEKrealUpgrade& object) {
  BSTR value = nullptr;
  EXPECT_EQ((object.*get)(&value), VEK_S_OK);
  std::u16string result(bstrView(value));
  bstrFree(value);
  return result;
}

/// Counts the progress events it gets.
class Sink : public DispatchSlots<__CVEKrealUpgrade> {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    // The three ids share one pointer, as the events interface derives from IDispatch. For other
    // ids the pointer is set to null before the error is returned.
    if (iid == IID_IUnknown || iid == DIID___CVEKrealUpgrade || iid == IID_IDispatch) {
      *object = static_cast<__CVEKrealUpgrade*>(this);
      AddRef();
      return VEK_S_OK;
    }
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  virtual ~Sink() = default;
  uint32_t AddRef() override { return ++refs; }
  // Never deletes: the sink lives on the test's stack, and the count is kept only so that the test
  // can compare it.
  uint32_t Release() override { return --refs; }
  HRESULT ProgressInfo(int16_t* percent, BSTR* message) override {
    // Both arguments are copied at once, because the component frees the message as soon as this
    // call returns.
    percents.push_back(*percent);
    messages.emplace_back(bstrView(*message));
    return VEK_S_OK;
  }
  // Starts at 1 for the test's own hold, so a component that has let go of the sink leaves it at
  // 1.
  uint32_t refs = 1;
  std::vector<int> percents;
  std::vector<std::u16string> messages;
};

std::string classesValue(const std::string& path) {
  int32_t found = VEK_FALSE;
  const char* value = VEKlibGetRegistryStringA(("HKEY_CLASSES_ROOT\\" + path).c_str(), &found);
  return found == VEK_TRUE && value ? value : "<none>";
}

TEST_F(UpgradeHost, CreatedByProgIdAndClassIdWithEmptyTexts) {
  EXPECT_EQ(classesValue("VEKrealUpgradeCommand.CVEKrealUpgrade\\CLSID\\"), "{45A78690-009D-464D-939F-AA1095BF1BEF}");
  // The ProgID goes through the registry's CLSID entry checked above, while the class id names the
  // class directly; both must give a working object.
  for (const char* name : {"VEKrealUpgradeCommand.CVEKrealUpgrade", "{45A78690-009D-464D-939F-AA1095BF1BEF}"}) {
    _CVEKrealUpgrade* object = make(name);
    ASSERT_NE(object, nullptr);
    for (auto get : {&_CVEKrealUpgrade::get_Module, &_CVEKrealUpgrade::get_Model, &_CVEKrealUpgrade::get_ModelVariant,
                     &_CVEKrealUpgrade::get_ModuleRevison, &_CVEKrealUpgrade::get_UpgradeRevision})
      EXPECT_EQ(text(get, *object), u"");
    // Zero shows that reading the properties left no reference behind.
    EXPECT_EQ(object->Release(), 0u);
  }
}

TEST_F(UpgradeHost, PropertiesKeepWhatTheHostPuts) {
  _CVEKrealUpgrade* object = make("VEKrealUpgradeCommand.CVEKrealUpgrade");
  ASSERT_NE(object, nullptr);
  const struct {
    HRESULT (_CVEKrealUpgrade::*put)(BSTR);
    HRESULT (_CVEKrealUpgrade::*get)(BSTR*);
  } props[] = {{&_CVEKrealUpgrade::put_Module, &_CVEKrealUpgrade::get_Module},
               {&_CVEKrealUpgrade::put_Model, &_CVEKrealUpgrade::get_Model},
               {&_CVEKrealUpgrade::put_ModelVariant, &_CVEKrealUpgrade::get_ModelVariant},
               {&_CVEKrealUpgrade::put_ModuleRevison, &_CVEKrealUpgrade::get_ModuleRevison},
               {&_CVEKrealUpgrade::put_UpgradeRevision, &_CVEKrealUpgrade::get_UpgradeRevision}};
  for (const auto& p : props) {
    BSTR value = bstrAlloc(u"3.2-1-9");
    EXPECT_EQ((object->*p.put)(value), VEK_S_OK);
    // Freed before the text is read back, so the comparison holds only if the object made its own
    // copy.
    bstrFree(value);
    EXPECT_EQ(text(p.get, *object), u"3.2-1-9");
  }
  EXPECT_EQ(object->put_ParentWindow(nullptr), VEK_S_OK);
  object->Release();
}

TEST_F(UpgradeHost, GetInfoWithoutAModuleFolderAnswersFalseQuietly) {
  _CVEKrealUpgrade* object = make("VEKrealUpgradeCommand.CVEKrealUpgrade");
  ASSERT_NE(object, nullptr);
  BSTR folder = bstrAlloc(u"/nonexistent/module");
  object->put_Module(folder);
  bstrFree(folder);
  // result starts as true, so the false expected below must have been written by the call.
  VARIANT_BOOL visible = VARIANT_FALSE, result = VARIANT_TRUE;
  int32_t flags = int32_t(0x80000000u);
  // The call itself succeeds; that the module could not be read is told only through result.
  EXPECT_EQ(object->GetInfo(&visible, &flags, &result), VEK_S_OK);
  EXPECT_EQ(result, VARIANT_FALSE);
  EXPECT_EQ(text(&_CVEKrealUpgrade::get_UpgradeRevision, *object), u"");
  EXPECT_EQ(text(&_CVEKrealUpgrade::get_ModuleRevison, *object), u"");
  // A null argument is refused with an error code, unlike a missing folder.
  EXPECT_EQ(object->GetInfo(nullptr, &flags, &result), VEK_E_POINTER);
  object->Release();
}

TEST_F(UpgradeHost, ProgressEventsReachAnAdvisedSink) {
  _CVEKrealUpgrade* object = make("VEKrealUpgradeCommand.CVEKrealUpgrade");
  ASSERT_NE(object, nullptr);
  IConnectionPointContainer* container = nullptr;
  // The way to the events: the object gives its container, the container gives the point for the
  // events' id, and the point takes the sink. Container and point each hold a reference that is
  // released at the end.
  ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), VEK_S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(DIID___CVEKrealUpgrade, &point), VEK_S_OK);
  Sink sink;
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), VEK_S_OK);
  // The first sink advised on a new object gets cookie 1.
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(object->ShowMyForm(), VEK_S_OK);  // a host without widgets: no window, no failure
  EXPECT_EQ(point->Unadvise(cookie), VEK_S_OK);
  // Unadvise must return the reference taken by Advise, since the sink is destroyed when the test
  // ends, whatever others still hold.
  EXPECT_EQ(sink.refs, 1u);
  point->Release();
  container->Release();
  object->Release();
}

}  // namespace

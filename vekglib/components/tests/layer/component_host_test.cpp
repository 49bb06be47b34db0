// A host that links only VEKGLib creates the test component's objects through the classes hive,
// as every host of a component does: by ProgID, by class id, through CurVer, with events and in
// an aggregate.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "test_component.h"
#include "testkit/component_registration.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/registry.h"

using namespace vek::component;
using namespace vek::component::testing;

namespace {

// Drives a registered component library from the host's side: a separate program writes its
// entries to the classes hive, and the tests then create objects through CreateInstance, mostly by
// way of makeSource. Registration happens before each test and is undone after it, and some tests
// lean on this by editing or deleting hive entries without putting them back. Loaded libraries and
// registered class objects are state of the whole process, so a test must release what it creates.
// The counts returned by Release serve as the check that nothing is still held.
class ComponentHost : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against a hive
  // without the component's entries.
  void SetUp() override { ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {VEK_TEST_COMPONENT}), 0); }
  void TearDown() override { vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEK_TEST_COMPONENT}); }
};

// Uses EXPECT because ASSERT needs a function returning void; after a failure the test goes on, so
// the caller must check for null before use. The caller owns the one reference returned.
ITestSource* makeSource(std::string_view text) {
  ITestSource* source = nullptr;
  EXPECT_EQ(CreateInstance(text, nullptr, IID_ITestSource, reinterpret_cast<void**>(&source)), VEK_S_OK) << text;
  return source;
}

TEST_F(ComponentHost, CreatesByProgIdClassIdAndCurVer) {
  for (const char* text : {"VekTest.Source.1", "VekTest.Source", "vektest.source",
                           "{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}", "{7d1e5a01-3c2b-4a19-9e07-5b6c7d8e9f10}"}) {
    ITestSource* source = makeSource(text);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->put_Value(7), VEK_S_OK);
    int32_t value = 0;
    EXPECT_EQ(source->get_Value(&value), VEK_S_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(source->Release(), 0u);
  }
  EXPECT_EQ(loadedLibraryCount(), 1u);  // loaded once
}

TEST_F(ComponentHost, AProgIdWithoutAClassIdOfItsOwnGoesThroughCurVer) {
  // With the CLSID key gone, the lookup has to take the detour through CurVer, which names
  // VekTest.Source.1.
  ASSERT_EQ(VEKlibDeleteRegistryEntryA("HKEY_CLASSES_ROOT\\VekTest.Source\\CLSID\\"), VEK_TRUE);
  GUID clsid{};
  ASSERT_EQ(classIdOf("VekTest.Source", clsid), VEK_S_OK);
  EXPECT_TRUE(clsid == CLSID_TestSource);
  ITestSource* source = makeSource("VekTest.Source");
  ASSERT_NE(source, nullptr);
  source->Release();
  ASSERT_EQ(VEKlibSetRegistryStringA("HKEY_CLASSES_ROOT\\VekTest.Source\\CurVer\\", "VekTest.Gone.1"), VEK_TRUE);
  EXPECT_EQ(classIdOf("VekTest.Source", clsid), kClassNotRegistered);
}

TEST_F(ComponentHost, ErrorCodes) {
  // The second id differs from the registered one in its last digit alone, so it is well formed
  // but unknown. The fourth text has 38 characters, the length of a braced id, so a check of
  // length would not be enough to refuse it.
  struct Case {
    const char* text;
    HRESULT expected;
  } cases[] = {
      {"VekTest.Nothing", kClassNotRegistered},
      {"{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F11}", kClassNotRegistered},
      {"{7D1E5A01-3C2B-4A19-9E07}", kBadClassText},
      {"{not an id at all, not at all!!!!!!!!}", kBadClassText},
      {"", kBadClassText},
  };
  for (const Case& c : cases) {
    // Starts as a non-null address so that the check below proves CreateInstance cleared it on
    // failure.
    void* object = &cases;
    EXPECT_EQ(CreateInstance(c.text, nullptr, IID_ITestSource, &object), c.expected) << c.text;
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(CreateInstance("VekTest.Source", nullptr, IID_ITestSource, nullptr), VEK_E_POINTER);
}

TEST_F(ComponentHost, LoadsOnlyAnAbsoluteExistingPath) {
  const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{7D1E5A01-3C2B-4A19-9E07-5B6C7D8E9F10}\\InprocServer32\\";
  struct Case {
    const char* path;
    HRESULT expected;
  } cases[] = {
      {"libvek_test_component.so", kLibraryRefused},  // a name the loader would search for
      {"./libvek_test_component.so", kLibraryRefused},
      {"/nonexistent/libvek_test_component.so", kLibraryMissing},
      {VEK_PLAIN_LIBRARY, kLibraryRefused},  // a library without DllGetClassObject
  };
  // Each pass overwrites the same entry, so the test also needs CreateInstance to read the path
  // afresh instead of reusing an earlier answer.
  for (const Case& c : cases) {
    ASSERT_EQ(VEKlibSetRegistryStringA(key.c_str(), c.path), VEK_TRUE);
    void* object = nullptr;
    EXPECT_EQ(CreateInstance("VekTest.Source", nullptr, IID_ITestSource, &object), c.expected) << c.path;
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(ComponentHost, DispatchSlotsAndErrorInfo) {
  ITestSource* source = makeSource("VekTest.Source");
  ASSERT_NE(source, nullptr);
  uint32_t count = 5;
  EXPECT_EQ(source->GetTypeInfoCount(&count), VEK_S_OK);
  EXPECT_EQ(count, 0u);
  void* info = nullptr;
  EXPECT_EQ(source->GetTypeInfo(0, 0, &info), kENotImpl);
  EXPECT_EQ(source->GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, nullptr), kENotImpl);
  EXPECT_EQ(source->Invoke(1, IID_IUnknown, 0, 1, nullptr, nullptr, nullptr, nullptr), kENotImpl);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), VEK_S_OK);
  // ITestSource derives from IDispatch, so both interfaces share one pointer and one table of
  // slots.
  EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(static_cast<IDispatch*>(source)));
  dispatch->Release();
  ISupportErrorInfo* errors = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), VEK_S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_ITestSource), VEK_S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), VEK_S_FALSE);
  errors->Release();
  EXPECT_EQ(source->Release(), 0u);
}

#ifndef NDEBUG
TEST_F(ComponentHost, ACallFromAnotherThreadIsAsserted) {
  vek::testkit::ScriptedMessageBox boxes;
  ITestSource* source = makeSource("VekTest.Source");
  ASSERT_NE(source, nullptr);
  // The join makes the foreign call finish before the boxes are read, and the reference it may
  // gain is dropped again on that thread.
  std::thread([source] {
    void* object = nullptr;
    if (source->QueryInterface(IID_ITestSource, &object) == VEK_S_OK) source->Release();
  }).join();
  EXPECT_TRUE(boxes.sawText("A component object is called from a thread other than the one that made it."));
  source->Release();
}
#endif

// A sink that counts its calls and, when told, unadvises cookies of its point during its call.
class Sink : public ComObject<ITestEvents> {
 public:
  Sink(std::vector<int>& calls, int name) : ComObject(IID_ITestEvents), calls_(calls), name_(name) {}
  HRESULT Ping(int32_t) override {
    calls_.push_back(name_);
    // Removing its own cookie drops the point's reference while this loop still reads unadvise_,
    // so the firing side must hold the sink until Ping returns.
    for (uint32_t cookie : unadvise_) point->Unadvise(cookie);
    unadvise_.clear();
    return VEK_S_OK;
  }
  IConnectionPoint* point = nullptr;
  std::vector<uint32_t> unadvise_;

 private:
  std::vector<int>& calls_;
  int name_;
};

TEST_F(ComponentHost, EventsGoToASnapshotOfTheSinksInAdviseOrder) {
  ITestSource* source = makeSource("VekTest.Source");
  ASSERT_NE(source, nullptr);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), VEK_S_OK);
  IConnectionPoint* point = nullptr;
  // ITestSource is an interface of the object but not one of its event interfaces, so it has no
  // connection point.
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestSource, &point), kNoConnection);
  ASSERT_EQ(container->FindConnectionPoint(IID_ITestEvents, &point), VEK_S_OK);
  GUID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), VEK_S_OK);
  EXPECT_TRUE(iid == IID_ITestEvents);

  std::vector<int> calls;
  Sink* sinks[3];
  uint32_t cookies[3];
  for (int i = 0; i < 3; ++i) {
    sinks[i] = new Sink(calls, i + 1);
    sinks[i]->point = point;
    ASSERT_EQ(point->Advise(sinks[i], &cookies[i]), VEK_S_OK);
    // Cookies count up from 1, which leaves 0 free to mean no connection, as the refused Advise
    // below shows.
    EXPECT_EQ(cookies[i], uint32_t(i + 1));
    sinks[i]->Release();  // the point holds them now
  }
  Sink* second = sinks[1];
  second->unadvise_ = {cookies[1], cookies[2]};  // itself and the third, during its call
  // The second sink removes itself and the third while the first event is under way, yet the third
  // is still called because the list was taken beforehand; the next event reaches sink 1 alone.
  ASSERT_EQ(source->Fire(1), VEK_S_OK);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  calls.clear();
  ASSERT_EQ(source->Fire(2), VEK_S_OK);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(point->Unadvise(cookies[2]), kNoConnection);
  EXPECT_EQ(point->Unadvise(99), kNoConnection);
  EXPECT_EQ(point->Unadvise(cookies[0]), VEK_S_OK);

  // A sink without the event interface is refused.
  struct Other : ComObject<IUnknown> {
    Other() : ComObject(IID_IUnknown) {}
  };
  auto* other = new Other();
  uint32_t cookie = 7;
  EXPECT_EQ(point->Advise(other, &cookie), kCannotConnect);
  EXPECT_EQ(cookie, 0u);
  other->Release();

  point->Release();
  container->Release();
  EXPECT_EQ(source->Release(), 0u);
}

// An outer object that aggregates a Source: the Source's interfaces answer through it.
class Outer : public ComObject<IUnknown> {
 public:
  Outer() : ComObject(IID_IUnknown) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    // The request goes to the inner object's own unknown, so inner must be set before this
    // interface is asked for.
    if (iid == IID_ITestSource) return inner->QueryInterface(iid, object);
    return ComObject::QueryInterface(iid, object);
  }
  uint32_t AddRef() override {
    ++calls;
    return ComObject::AddRef();
  }
  IUnknown* inner = nullptr;
  int calls = 0;
};

TEST_F(ComponentHost, AnAggregatedObjectAnswersThroughItsOuterUnknown) {
  auto* outer = new Outer();
  void* object = nullptr;
  // Aggregation requires asking for IUnknown, because the outer object needs the inner one's own
  // unknown to manage its lifetime.
  EXPECT_EQ(CreateInstance("VekTest.Source", outer, IID_ITestSource, &object), kNoAggregation);
  ASSERT_EQ(CreateInstance("VekTest.Source", outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)), VEK_S_OK);

  ITestSource* source = nullptr;
  ASSERT_EQ(outer->QueryInterface(IID_ITestSource, reinterpret_cast<void**>(&source)), VEK_S_OK);
  // The count of 1 also shows that creating the inner object kept no reference on the outer one,
  // which would have formed a cycle.
  EXPECT_EQ(outer->calls, 1);  // the inner object's QueryInterface counted on the outer one
  IUnknown* unknown = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), VEK_S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(outer));  // identity is the outer object's
  unknown->Release();
  source->Release();

  EXPECT_EQ(outer->inner->Release(), 0u);
  EXPECT_EQ(outer->Release(), 0u);
}

TEST_F(ComponentHost, RegisteredClassObjectsComeFirstAndLibrariesUnloadWhenUnused) {
  // The component's own factory, registered for another id: CreateInstance of that id uses it.
  ITestSource* source = makeSource("VekTest.Source");
  ASSERT_NE(source, nullptr);
  FreeUnusedLibraries();
  EXPECT_EQ(loadedLibraryCount(), 1u);  // a Source is alive
  source->Release();
  FreeUnusedLibraries();
  EXPECT_EQ(loadedLibraryCount(), 0u);

  vek::platform::LibraryError error{};
  std::string detail;
  // Loaded directly, past the hive, so the host's own count of libraries stays at 0.
  void* library = vek::platform::loadLibrary(VEK_TEST_COMPONENT, error, detail);
  ASSERT_NE(library, nullptr) << detail;
  auto get = reinterpret_cast<HRESULT (*)(const GUID&, const GUID&, void**)>(
      vek::platform::librarySymbol(library, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<HRESULT (*)()>(vek::platform::librarySymbol(library, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(CLSID_TestSource, IID_IClassFactory, reinterpret_cast<void**>(&factory)), VEK_S_OK);
  // Differs from CLSID_TestSource in the first field, 5A09 against 5A01, and has no entry in the
  // hive, so creation by this id depends on the registered factory.
  constexpr GUID kOwnId = {0x7D1E5A09, 0x3C2B, 0x4A19, {0x9E, 0x07, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F, 0x10}};
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterClassObject(kOwnId, factory, &cookie), VEK_S_OK);
  EXPECT_EQ(cookie, 1u);
  // The registration holds its own reference, so the factory lives on after this.
  factory->Release();
  source = makeSource("{7D1E5A09-3C2B-4A19-9E07-5B6C7D8E9F10}");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(loadedLibraryCount(), 0u);  // nothing loaded through the hive
  source->Release();
  EXPECT_EQ(canUnload(), VEK_S_FALSE);  // the registration holds the factory
  EXPECT_EQ(RevokeClassObject(cookie), VEK_S_OK);
  EXPECT_EQ(RevokeClassObject(cookie), kEInvalidArg);
  EXPECT_EQ(canUnload(), VEK_S_OK);
  void* none = nullptr;
  EXPECT_EQ(CreateInstance("{7D1E5A09-3C2B-4A19-9E07-5B6C7D8E9F10}", nullptr, IID_ITestSource, &none),
            kClassNotRegistered);
  // Unloading comes last: objects and factory run code inside the library, so they must be gone
  // first, which canUnload has just confirmed.
  vek::platform::unloadLibrary(library);
}

}  // namespace

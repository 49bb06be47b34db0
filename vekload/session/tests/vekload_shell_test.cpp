// libVEKload.so as a host meets it: registered by vek-register (a process of its own), its four
// entry points, and Jobs created by ProgID and class id.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "session.h"
#include "testkit/component_registration.h"
#include "vekglib/registry.h"
#include "vekload_module.h"

using namespace vek;
using namespace vek::component;
using namespace vek::load;

namespace {

std::string classesValue(const std::string& path) {
  int32_t found = VEK_FALSE;
  const char* text = VEKlibGetRegistryStringA(("HKEY_CLASSES_ROOT\\" + path).c_str(), &found);
  return found == VEK_TRUE && text ? text : "<none>";
}

// The classes hive as its file holds it (key lines "[name]").
bool hasKeyLine(const std::string& hive, const std::string& key) {
  // Upper and lower case count as equal. The brackets are part of the search, so only the complete
  // key matches: "VEKload.Job" is not found in "[VEKload.Job.1]".
  std::string folded = hive, wanted = "[" + key + "]";
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : wanted) c = char(std::tolower(static_cast<unsigned char>(c)));
  return folded.find(wanted) != std::string::npos;
}

constexpr char kJob[] = "CLSID\\{19C94875-61D0-4CA9-9422-38A5AB928C92}";
constexpr char kSession[] = "CLSID\\{B23984C2-65BF-4447-8CAE-608A5FB3AEDE}";

// Each test starts with the library registered by a separate process and leaves it unregistered.
class VEKloadShell : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {VEKLOAD_LIBRARY}), 0); }
  // The result is not checked: a test may already have unregistered the library itself, and this
  // is then the second time.
  void TearDown() override { vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEKLOAD_LIBRARY}); }
};

TEST_F(VEKloadShell, RegistrationWritesSessionAndJobAndNothingOfTheHandlers) {
  std::string library;
  // realPath returns an error, so false means success. The registration should hold the resolved
  // path, which may differ from the one the program was given.
  ASSERT_FALSE(platform::realPath(VEKLOAD_LIBRARY, library));
  const std::string job = kJob;
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"VEKload.Job.1\\", "Job Class"},
      {"VEKload.Job.1\\CLSID\\", "{19C94875-61D0-4CA9-9422-38A5AB928C92}"},
      {"VEKload.Job\\", "Job Class"},
      {"VEKload.Job\\CLSID\\", "{19C94875-61D0-4CA9-9422-38A5AB928C92}"},
      {"VEKload.Job\\CurVer\\", "VEKload.Job.1"},
      {job + "\\", "Job Class"},
      {job + "\\ProgID\\", "VEKload.Job.1"},
      {job + "\\VersionIndependentProgID\\", "VEKload.Job"},
      {job + "\\InprocServer32\\", library},
      {job + "\\InprocServer32\\ThreadingModel", "Apartment"},
      {job + "\\TypeLib\\", "{6EC5E215-DAA9-4C43-8FD3-9983B92E8D00}"},
      {"TypeLib\\{6EC5E215-DAA9-4C43-8FD3-9983B92E8D00}\\3.0\\", "VEKload 3.0 Type Library"},
      {"VEKload.Session\\", "Session Class"},
      {"VEKload.Session\\CLSID\\", "{B23984C2-65BF-4447-8CAE-608A5FB3AEDE}"},
      {"VEKload.Session\\CurVer\\", "VEKload.Session.1"},
      {std::string(kSession) + "\\InprocServer32\\ThreadingModel", "Apartment"},
      {std::string(kSession) + "\\ProgID\\", "VEKload.Session.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(classesValue(c.path), c.expected) << c.path;
  // Programmable is a key without a value to read, so it is looked for in the text of the hive.
  const std::string hive = vek::testkit::classesHiveText();
  EXPECT_TRUE(hasKeyLine(hive, job + "\\Programmable"));
  // Searched for anywhere in the hive, so neither a key nor a value may mention the two handler
  // classes.
  for (const char* never : {"{5AB4DD9C-A531-48BE-8B62-4A63DAB74E46}", "{FA38BC21-4A2E-4CA0-8752-D434C5A553CD}",
                            "VEKload.InfoHandler", "VEKload.ErrorHandler"})
    EXPECT_EQ(hive.find(never), std::string::npos) << never;

  ASSERT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEKLOAD_LIBRARY}), 0);
  const std::string after = vek::testkit::classesHiveText();
  for (const std::string& gone : {std::string("VEKload.Job.1"), std::string("VEKload.Job"), job,
                                  std::string("TypeLib\\{6EC5E215-DAA9-4C43-8FD3-9983B92E8D00}")})
    EXPECT_FALSE(hasKeyLine(after, gone)) << gone;
  // The class id must not be left in a value either, for example below a ProgID; the key check
  // above would not see that.
  EXPECT_EQ(after.find("19C94875"), std::string::npos);
}

// Two processes change the same hive at once. If one wrote back a copy read before the other's
// change, that component's keys would be missing. How far the two overlap depends on timing, hence
// five rounds.
TEST(VEKloadRegistration, TwoRegistrationsAtOnceLoseNothing) {
  for (int round = 0; round < 5; ++round) {
    platform::ChildProcess first, second;
    ASSERT_FALSE(platform::ChildProcess::start({VEK_REGISTER_PROGRAM, VEKLOAD_LIBRARY}, {}, first));
    // Started before the first is waited for, so that both run at the same time.
    ASSERT_FALSE(platform::ChildProcess::start({VEK_REGISTER_PROGRAM, VEK_TEST_COMPONENT}, {}, second));
    int code = -1;
    ASSERT_TRUE(first.wait(-1, code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(second.wait(-1, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(classesValue("VEKload.Job\\CurVer\\"), "VEKload.Job.1") << round;
    EXPECT_EQ(classesValue("VekTest.Source\\CurVer\\"), "VekTest.Source.1") << round;
    // Unregistering both makes the next round start without the keys, so its checks can't pass on
    // leftovers.
    EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEKLOAD_LIBRARY}), 0);
    EXPECT_EQ(vek::testkit::runRegister(VEK_REGISTER_PROGRAM, {"-u", VEK_TEST_COMPONENT}), 0);
    EXPECT_EQ(classesValue("VEKload.Job\\CurVer\\"), "<none>");
  }
}

// Follows what keeps the library in memory, one holder at a time: a factory reference, then a
// server lock, then a Job. Only when the last is gone may DllCanUnloadNow answer VEK_S_OK.
TEST_F(VEKloadShell, ClassObjectsAndUnloading) {
  platform::LibraryError error{};
  std::string detail;
  void* library = platform::loadLibrary(VEKLOAD_LIBRARY, error, detail);
  ASSERT_NE(library, nullptr) << detail;
  auto get = reinterpret_cast<HRESULT (*)(const GUID&, const GUID&, void**)>(
      platform::librarySymbol(library, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<HRESULT (*)()>(platform::librarySymbol(library, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload);
  for (const char* other : {"DllRegisterServer", "DllUnregisterServer"})
    EXPECT_NE(platform::librarySymbol(library, other), nullptr) << other;
  // The mangled name of vek::load::module(), an internal function that must not be visible from
  // outside.
  EXPECT_EQ(platform::librarySymbol(library, "_ZN3vek4load6moduleEv"), nullptr);  // nothing else

  EXPECT_EQ(get(CLSID_Job, IID_IClassFactory, nullptr), VEK_E_POINTER);
  // Starts as a non-null pointer, so the check below proves that a refused request clears it.
  void* none = &error;
  EXPECT_EQ(get(CLSID_InfoHandler, IID_IClassFactory, &none), kClassNotAvailable);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(get(CLSID_ErrorHandler, IID_IClassFactory, &none), kClassNotAvailable);
  IClassFactory* first = nullptr;
  IClassFactory* second = nullptr;
  ASSERT_EQ(get(CLSID_Job, IID_IClassFactory, reinterpret_cast<void**>(&first)), VEK_S_OK);
  ASSERT_EQ(get(CLSID_Job, IID_IClassFactory, reinterpret_cast<void**>(&second)), VEK_S_OK);
  // Repeated requests return the same factory object, each with a reference of its own to release.
  EXPECT_EQ(first, second);
  EXPECT_EQ(canUnload(), VEK_S_FALSE);  // the factory is held
  second->Release();
  EXPECT_EQ(first->LockServer(1), VEK_S_OK);
  first->Release();
  EXPECT_EQ(canUnload(), VEK_S_FALSE);  // a server lock
  IJob* job = nullptr;
  ASSERT_EQ(CreateInstance("VEKload.Job", nullptr, IID_IJob, reinterpret_cast<void**>(&job)), VEK_S_OK);
  // The earlier pointer has been released, so the factory is fetched again. The lock counts for
  // the library, not for the pointer through which it was taken.
  ASSERT_EQ(get(CLSID_Job, IID_IClassFactory, reinterpret_cast<void**>(&first)), VEK_S_OK);
  EXPECT_EQ(first->LockServer(0), VEK_S_OK);
  first->Release();
  EXPECT_EQ(canUnload(), VEK_S_FALSE);  // a Job
  EXPECT_EQ(job->Release(), 0u);
  EXPECT_EQ(canUnload(), VEK_S_OK);
  // Comes last, since the code behind every interface pointer lies in the library and no call
  // through one is possible afterwards.
  platform::unloadLibrary(library);
}

TEST_F(VEKloadShell, AHostCreatesJobsByProgIdAndClassId) {
  for (const char* text : {"VEKload.Job", "VEKload.Job.1", "{19C94875-61D0-4CA9-9422-38A5AB928C92}"}) {
    IJob* job = nullptr;
    ASSERT_EQ(CreateInstance(text, nullptr, IID_IJob, reinterpret_cast<void**>(&job)), VEK_S_OK) << text;
    // A switch is stored as 0 or 1, so the 5 reads back as 1 below.
    EXPECT_EQ(job->put_Run(5), VEK_S_OK);
    int32_t run = 0;
    EXPECT_EQ(job->get_Run(&run), VEK_S_OK);
    EXPECT_EQ(run, 1);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(job->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), VEK_S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID__IJobEvents, &point), VEK_S_OK);
    // A failed EXPECT lets the test go on, so the pointer may still be null here.
    if (point) point->Release();
    container->Release();
    // Zero shows that the connection point and its container, already released, left no reference
    // on the job.
    EXPECT_EQ(job->Release(), 0u);
  }
  void* object = nullptr;
  EXPECT_EQ(CreateInstance("VEKload.Nothing", nullptr, IID_IJob, &object), kClassNotRegistered);
  // The Session comes first in the object map and is made the same ways.
  for (const char* text : {"VEKload.Session", "VEKload.Session.1", "{B23984C2-65BF-4447-8CAE-608A5FB3AEDE}"}) {
    ASSERT_EQ(CreateInstance(text, nullptr, IID_IUnknown, &object), VEK_S_OK) << text;
    static_cast<IUnknown*>(object)->Release();
  }
}

TEST_F(VEKloadShell, TheSessionsVersionStringIsTheLibrarysVersion) {
  IVEKload* session = nullptr;
  ASSERT_EQ(CreateInstance("VEKload.Session", nullptr, IID_IVEKload, reinterpret_cast<void**>(&session)), VEK_S_OK);
  BSTR version = nullptr;
  ASSERT_EQ(session->get_VersionString(&version), VEK_S_OK);
  const std::u16string text(bstrView(version));
  // Converts each UTF-16 unit to one char, which is enough because the expected version is plain
  // ASCII.
  EXPECT_EQ(std::string(text.begin(), text.end()), "3.0-1-01");
  // VersionOf is given the library's file name, so the string from the object and the one found
  // for the file must agree.
  EXPECT_EQ(std::string(text.begin(), text.end()), CVEKload::VersionOf(VEKLOAD_LIBRARY));
  bstrFree(version);
  EXPECT_EQ(session->Release(), 0u);
}

}  // namespace

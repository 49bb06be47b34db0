// Job profiles: switches by string and by property, and binding a profile to a job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job.h"
#include "testkit/scripted_message_box.h"
#include "vekload_module.h"

using namespace vek;
using namespace vek::component;
using namespace vek::load;

namespace {

// The object comes back as an IJob pointer inside a void pointer, so it must be cast to IJob first
// and only then down to CJobProfile; a direct cast could give a wrong address. The caller owns one
// reference and releases it.
CJobProfile* newProfile() {
  void* made = nullptr;
  EXPECT_EQ(createObject<CJobProfile>(module(), nullptr, IID_IJob, &made), VEK_S_OK);
  return static_cast<CJobProfile*>(static_cast<IJob*>(made));
}

// A BSTR as a host passes it: the byte count in the four bytes before the characters.
struct Bstr {
  // "/L" has two characters and so stores the byte count 4, low half first, then the text and a
  // terminating zero that is not counted.
  explicit Bstr(std::u16string_view text) {
    const uint32_t bytes = uint32_t(text.size() * 2);
    storage.push_back(char16_t(bytes & 0xFFFF));
    storage.push_back(char16_t(bytes >> 16));
    storage.insert(storage.end(), text.begin(), text.end());
    storage.push_back(u'\0');
    // Set last, because each earlier insertion may move the vector's storage. Two char16_t units
    // are the four bytes of the count.
    value = storage.data() + 2;
  }
  std::vector<char16_t> storage;
  BSTR value;
};

using Flags = std::array<bool, CJobProfile::kFlagCount>;
Flags flagsOf(const CJobProfile& profile) {
  Flags flags{};
  for (int i = 0; i < CJobProfile::kFlagCount; ++i) flags[i] = profile.flag(CJobProfile::Flag(i));
  return flags;
}
// The complete expected state: flags not listed must be false, so a switch that sets one too many
// is noticed.
Flags only(std::initializer_list<CJobProfile::Flag> set) {
  Flags flags{};
  for (CJobProfile::Flag f : set) flags[f] = true;
  return flags;
}

// An unknown switch makes the result kEInvalidArg but does not stop the rest: "/L /Q /R" still
// sets Load and Run. The switches of the third row are accepted although they set no flag here.
// Case is ignored, but the name must match as a whole, so "/Debug" is refused where "/Deb" is
// known.
TEST(JobProfile, SwitchStrings) {
  using P = CJobProfile;
  struct Case {
    std::u16string text;
    HRESULT result;
    Flags expected;
  } cases[] = {
      {u"/L /R /F", VEK_S_OK, only({P::Load, P::Run, P::ListFile})},
      {u"/L /Q /R", kEInvalidArg, only({P::Load, P::Run})},
      {u"/2FIL /X /Ln=5 /ND", VEK_S_OK, {}},
      {u"/l /r /f", VEK_S_OK, only({P::Load, P::Run, P::ListFile})},
      {u"/EXML /P /S /C /Ign /MS /Deb", VEK_S_OK,
       only({P::EXML, P::PrintList, P::ListWin, P::CodeFile, P::Ignore, P::ModuleScope, P::Debug})},
      {u"/CPP", VEK_S_OK, only({P::CPP})},
      {u"/L=0", VEK_S_OK, only({P::Load})},  // the value is ignored
      {u"/Debug", kEInvalidArg, {}},
  };
  for (const Case& c : cases) {
    CJobProfile* profile = newProfile();
    Bstr text(c.text);
    EXPECT_EQ(profile->SetSwitches(text.value), c.result);
    EXPECT_EQ(flagsOf(*profile), c.expected);
    profile->Release();
  }
}

// Unlike an unknown switch, a string that cannot be parsed is rejected before any flag changes:
// the "/L" in front has no effect, and the Debug set beforehand survives.
TEST(JobProfile, AnUnreadableStringChangesNothing) {
  testkit::ScriptedMessageBox boxes;
  CJobProfile* profile = newProfile();
  profile->put_Debug(1);
  Bstr text(u"/L /Name=");
  EXPECT_EQ(profile->SetSwitches(text.value), kEInvalidArg);
  EXPECT_EQ(flagsOf(*profile), only({CJobProfile::Debug}));
  profile->Release();
}

// Properties store truth, not the number: 5 reads back as 1. The variable starts at 7 so that a
// getter that does not write is caught, and each flag is set back to 0 so that the final
// comparison finds a cleared profile.
TEST(JobProfile, PropertiesStoreWhetherNotZero) {
  CJobProfile* profile = newProfile();
  IJob& job = *profile;
  using Get = HRESULT (IJob::*)(int32_t*);
  using Put = HRESULT (IJob::*)(int32_t);
  const std::pair<Get, Put> properties[] = {
      {&IJob::get_Load, &IJob::put_Load},           {&IJob::get_Run, &IJob::put_Run},
      {&IJob::get_ListFile, &IJob::put_ListFile},   {&IJob::get_EXML, &IJob::put_EXML},
      {&IJob::get_PrintList, &IJob::put_PrintList}, {&IJob::get_ListWin, &IJob::put_ListWin},
      {&IJob::get_CodeFile, &IJob::put_CodeFile},   {&IJob::get_Debug, &IJob::put_Debug},
      {&IJob::get_Ignore, &IJob::put_Ignore},       {&IJob::get_ModuleScope, &IJob::put_ModuleScope},
  };
  for (const auto& [get, put] : properties) {
    int32_t value = 7;
    EXPECT_EQ((job.*get)(&value), VEK_S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ((job.*put)(5), VEK_S_OK);
    EXPECT_EQ((job.*get)(&value), VEK_S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ((job.*put)(0), VEK_S_OK);
    EXPECT_EQ((job.*get)(&value), VEK_S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ((job.*get)(nullptr), VEK_E_POINTER);
  }
  EXPECT_EQ(flagsOf(*profile), Flags{});  // CPP has no property
  profile->Release();
}

// The flags are copied when the job is constructed. Changing the prototype afterwards, or one
// job's profile, must not show in the other job, since one prototype may serve several jobs.
TEST(Job, BindsACopyOfAPrototypeOfThisComponent) {
  CJobProfile* prototype = newProfile();
  Bstr text(u"/L /Deb /CPP");
  ASSERT_EQ(prototype->SetSwitches(text.value), VEK_S_OK);
  const Flags expected = only({CJobProfile::Load, CJobProfile::Debug, CJobProfile::CPP});
  CJob first("a.tsk", static_cast<IJob*>(prototype), nullptr);
  CJob second("b.tsk", static_cast<IJob*>(prototype), nullptr);
  EXPECT_EQ(flagsOf(first.profile()), expected);
  EXPECT_EQ(first.profile().job(), &first);
  prototype->put_Run(1);
  prototype->put_Load(0);
  EXPECT_EQ(flagsOf(first.profile()), expected);  // later changes do not reach the jobs
  EXPECT_EQ(flagsOf(second.profile()), expected);
  first.profile().put_Ignore(1);
  EXPECT_FALSE(second.profile().flag(CJobProfile::Ignore));  // independent profiles
  prototype->Release();
}

// A host's own object with the IJob interface: not a Job of this component.
class HostJob : public ComObject<DispatchSlots<IJob>> {
 public:
  HostJob() : ComObject(IID_IJob) {}
  HRESULT SetSwitches(BSTR) override { return VEK_S_OK; }
// Each getter answers 1, so if a job read a foreign prototype through its properties, flags would
// be set. The next test expects none, which proves that only this component's own profile is
// copied.
#define HOST_PROPERTY(name)                     \
  HRESULT get_##name(int32_t* value) override { \
    *value = 1;                                 \
    return VEK_S_OK;                            \
  }                                             \
  HRESULT put_##name(int32_t) override { return VEK_S_OK; }
  HOST_PROPERTY(Load)
  HOST_PROPERTY(Run)
  HOST_PROPERTY(ListFile)
  HOST_PROPERTY(EXML)
  HOST_PROPERTY(PrintList)
  HOST_PROPERTY(ListWin)
  HOST_PROPERTY(CodeFile)
  HOST_PROPERTY(Debug)
  HOST_PROPERTY(Ignore)
  HOST_PROPERTY(ModuleScope)
#undef HOST_PROPERTY
};

// A foreign object and a null prototype end the same way, with a cleared profile and no error.
TEST(Job, AnyOtherPrototypeLeavesEveryFlagCleared) {
  auto* host = new HostJob();
  CJob fromHost("a.tsk", static_cast<IJob*>(host), nullptr);
  EXPECT_EQ(flagsOf(fromHost.profile()), Flags{});
  host->Release();
  CJob fromNone("b.tsk", nullptr, nullptr);
  EXPECT_EQ(flagsOf(fromNone.profile()), Flags{});
}

// A job without a converter must accept Phase, Progress and Cancel with a null converter, so that
// unsupported files can stay in the job list.
TEST(Job, AFileWithoutAConverterGoesThroughEveryPhaseWithoutEffect) {
  CJob job("notes.xyz", nullptr, nullptr);
  for (int phase = 0; phase < 20; ++phase) {
    job.Phase(phase);
    job.Progress(phase, 1);
    EXPECT_EQ(job.converter(), nullptr);
  }
  job.Cancel();
}

}  // namespace

// Profiles for automation callers: the reader's reports arriving as events, walking sections and
// parameters through the wrappers, and what a wrapper owns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_automation.h"
#include "vekglib/message_box.h"

using namespace VEKintp;

namespace {

// An event sink that records every event: its number, text and attributes.
class RecordingEvents final : public IDispatch {
 public:
  // The text is copied here because the BSTR in the arguments is lent for the length of the call
  // only.
  struct Event {
    int32_t id;
    std::string text;
    uint32_t attributes;
  };
  std::vector<Event> events;
  // Starts at 1 for the test's own reference, so a count of 1 at the end means that the other
  // holders have let go.
  uint32_t refs = 1;
  uint32_t locale = 0;

  // The three interfaces share one pointer, since this class has a single base. A successful query
  // counts as a reference, which the caller has to release.
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IVEKintpError) {
      *object = this;
      ++refs;
      return VEK_S_OK;
    }
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Reaching 0 deletes nothing, because the sinks are local variables of the tests.
  uint32_t Release() override { return --refs; }
  // There is no type information and no look-up of names, so the sender has to call Invoke by
  // event number.
  HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, VEK_S_OK; }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void**) override { return VEK_E_FAIL; }
  HRESULT GetIDsOfNames(const GUID&, char16_t**, uint32_t, uint32_t, int32_t*) override { return VEK_E_FAIL; }
  HRESULT Invoke(int32_t id, const GUID&, uint32_t lcid, uint16_t flags, DISPPARAMS* params, VARIANT*, void*,
                 uint32_t*) override {
    EXPECT_EQ(flags, DISPATCH_METHOD);
    locale = lcid;
    // The arguments come last first.
    const VARIANT& text = params->rgvarg[params->cArgs - 1];
    EXPECT_EQ(text.vt, VT_BSTR);
    Event e{id, vek::cp::wideToAnsi(vek::bstrView(text.bstrVal)), 0};
    // With two arguments the text is in rgvarg[1] and the attributes in rgvarg[0]. An event with
    // the text alone keeps attributes 0.
    if (params->cArgs == 2) {
      EXPECT_EQ(params->rgvarg[0].vt, VT_UI4);
      e.attributes = params->rgvarg[0].ulVal;
    }
    events.push_back(e);
    return VEK_S_OK;
  }
  // Other events are recorded too, so a test that counts reports has to leave them out.
  std::vector<Event> reports() const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.id == kEventReport) out.push_back(e);
    return out;
  }
};

std::filesystem::path profileFile(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vek-profile-automation-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  // The name of the running test names the file, so two tests here do not share one. It can be
  // called only while a test runs.
  const auto path = dir / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::u16string wide(const std::filesystem::path& p) { return vek::cp::ansiToWide(p.string()); }

// Copies the text and leaves the BSTR to its owner.
std::string text(BSTR b) { return vek::cp::wideToAnsi(vek::bstrView(b)); }

// Frees the texts on every way out, failed ASSERTs included. A null member is a text that was not
// asked for.
struct Bstrs {
  BSTR name = nullptr, value = nullptr, comment = nullptr;
  ~Bstrs() {
    for (BSTR b : {name, value, comment}) vek::bstrFree(b);
  }
};

}  // namespace

TEST(ProfileAutomation, SyntaxErrorArrivesAsEventOneAndTheSectionsReadSoFarStay) {
  vek::testkit::ScriptedMessageBox boxes;
  // The header in the third line has no closing bracket, while the section before it is complete.
  const auto path = profileFile("[Main]\r\nPort = \"COM1\"\r\n[Broken\r\nSpeed = \"9600\"\r\n");
  RecordingEvents sink;
  uint32_t status = 0;
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), nullptr, &sink, 0, &status, nullptr);
  ASSERT_NE(profile, nullptr);
  const auto reports = sink.reports();
  // The number of reports is left open; just the first is looked at.
  ASSERT_FALSE(reports.empty());
  EXPECT_FALSE(reports[0].text.empty());
  EXPECT_EQ(sink.locale, kEventLocale);
  EXPECT_TRUE(boxes.shown().empty()) << "with an event sink nothing is put as a message";
  BSTR comment = nullptr;
  IVEKProfileSection* main = profile->GetSectionByName(u"Main", &comment, nullptr, 0);
  ASSERT_NE(main, nullptr);
  Bstrs p;
  // With a null position the section walks by its own cursor, which starts at its first parameter.
  IIntp1D* port = main->GetNextParam(&p.name, &p.value, &p.comment, nullptr);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(text(p.name), "Port");
  EXPECT_EQ(text(p.value), "COM1");
  port->Release();
  main->Release();
  vek::bstrFree(comment);
  // Delete ends the profile's contents and Release the wrapper. Release alone would leave the
  // contents, so the tests call both, in this order.
  profile->Delete();
  // The count falls to 0, so the section and parameter wrappers made from the profile hold no
  // reference to it now.
  EXPECT_EQ(profile->Release(), 0u);
  EXPECT_EQ(sink.refs, 1u) << "the profile object lets its event sink go";
}

TEST(ProfileAutomation, WithoutASinkTheReportIsPut) {
  vek::testkit::ScriptedMessageBox boxes;
  const auto path = profileFile("[Broken\r\n");
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), nullptr, nullptr, 0, nullptr, nullptr);
  // A faulty file still gives a profile object, so null can not be used as the sign of a syntax
  // error.
  ASSERT_NE(profile, nullptr);
  EXPECT_FALSE(boxes.shown().empty());
  profile->Delete();
  profile->Release();
}

TEST(ProfileAutomation, GetNextParamAtTheEndGivesNullAndThreeEmptyTexts) {
  const auto path = profileFile("[Main]\r\nPort = \"COM1\" ; first\r\nSpeed = \"9600\"\r\n");
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(profile, nullptr);
  Bstrs s;
  VEKINTPPOS position = nullptr;
  IVEKProfileSection* main = profile->GetNextSection(&s.name, &s.comment, &position);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(text(s.name), "Main");
  std::vector<std::pair<std::string, std::string>> seen;
  for (;;) {
    // Declared inside the loop, so the texts of one parameter are freed before the next is
    // fetched.
    Bstrs p;
    IIntp1D* parameter = main->GetNextParam(&p.name, &p.value, &p.comment, nullptr);
    // The null result marks the end of the walk. The texts can not, as an empty one may also
    // belong to a real parameter.
    if (!parameter) {
      for (BSTR b : {p.name, p.value, p.comment}) {
        // At the end of the parameters the texts are empty BSTRs, not null, and not the marker
        // that a section walk gives at its end.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(vek::bstrLength(b), 0u);
      }
      break;
    }
    seen.emplace_back(text(p.name), text(p.value));
    // The parameter comes with its cursor at the start: GetNext walks its three attributes.
    BSTR attribute = nullptr;
    // -2 is not an index of an attribute, so the 0 below was written by the call.
    int32_t index = -2;
    EXPECT_EQ(parameter->GetNext(&attribute, &index), VARIANT_TRUE);
    EXPECT_EQ(index, 0);
    // Attribute 0 is the name, so walking the attributes begins with what GetNextParam gave as
    // name.
    EXPECT_EQ(text(attribute), text(p.name));
    vek::bstrFree(attribute);
    parameter->Release();
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Port", "COM1"}, {"Speed", "9600"}}));
  // Past the last section: null and the undefined marker in both texts.
  IVEKProfileSection* none = profile->GetNextSection(&s.name, &s.comment, &position);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(vek::bstrView(s.name), vek::intp::undefinedAttrW());
  EXPECT_EQ(vek::bstrView(s.comment), vek::intp::undefinedAttrW());
  main->Release();
  profile->Delete();
  profile->Release();
}

TEST(ProfileAutomation, AnInsertedParameterIsFoundByNameAndWrittenWithTheProfile) {
  const auto path = profileFile("[Main]\r\nPort = \"COM1\"\r\n");
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(profile, nullptr);
  IVEKProfileSection* main = profile->GetSectionByName(u"Main", nullptr, nullptr, 0);
  ASSERT_NE(main, nullptr);
  IIntp1D* parity = VEKintpNewVEKProfileParamWBSTR(u"Parity", u"even", nullptr, 0, 0);
  ASSERT_NE(parity, nullptr);
  // The comment was given as null but still takes its place: name, value and comment make three.
  EXPECT_EQ(parity->GetSize(), 3);
  ASSERT_NE(main->InsertLast(parity), nullptr);
  parity->Release();  // the section owns the parameter now
  EXPECT_EQ(main->GetSize(), 2);
  Bstrs p;
  // The search finds the new parameter behind Port without a reset.
  IIntp1D* found = main->GetParamByName(u"Parity", &p.value, &p.comment, nullptr, nullptr, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(text(p.value), "even");
  // GetAt hands out a text of its own, which the caller frees.
  BSTR second = found->GetAt(1);
  EXPECT_EQ(text(second), "even");
  vek::bstrFree(second);
  // The change is made through a wrapper and shows up in the written profile below, so the wrapper
  // works on the stored parameter and not on a copy.
  EXPECT_EQ(found->SetAt(1, u"odd"), VARIANT_TRUE);
  found->Release();
  BSTR written = nullptr;
  EXPECT_EQ(profile->WriteToString(&written), VARIANT_TRUE);
  EXPECT_NE(text(written).find("Parity"), std::string::npos);
  EXPECT_NE(text(written).find("odd"), std::string::npos);
  vek::bstrFree(written);
  // Writing a section alone is not provided.
  EXPECT_EQ(main->WriteToFile(u"x.ini", 0, nullptr, nullptr, 0), VARIANT_FALSE);
  main->Release();
  profile->Delete();
  profile->Release();
}

TEST(ProfileAutomation, ReleasingAWrapperLeavesWhatItWraps) {
  const auto path = profileFile("[Main]\r\nPort = \"COM1\"\r\n");
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(profile, nullptr);
  IVEKProfileSection* first = profile->GetSectionByName(u"Main", nullptr, nullptr, 0);
  ASSERT_NE(first, nullptr);
  // 0 means that the wrapper is gone; the section it stood for is not touched.
  EXPECT_EQ(first->Release(), 0u);
  // Every wrapper is new and independent; the section itself stays in the profile.
  profile->ResetPos(1, 0);
  IVEKProfileSection* again = profile->GetSectionByName(u"Main", nullptr, nullptr, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetSize(), 1);
  again->Release();
  profile->Delete();
  // After Delete the wrapper can still be asked and answers as an empty profile until it is
  // released.
  EXPECT_EQ(profile->GetSize(), 0);
  profile->Release();
}

TEST(ProfileAutomation, SectionListKeepsOnlyTheNamedSections) {
  const auto path = profileFile("[Main]\r\nA = \"1\"\r\n[Other]\r\nB = \"2\"\r\n");
  IVEKSectionList* list = VEKintpNewVEKProfileSectionListW();
  ASSERT_NE(list, nullptr);
  // The name is matched without regard to case: "other" lets [Other] in.
  list->Add(u"other");
  // The list works while the file is read: Main does not get into the profile at all, so the size
  // is 1.
  IVEKProfile* profile = VEKintpOpenReadVEKProfileWBSTR(wide(path).c_str(), list, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetSize(), 1);
  IVEKProfileSection* other = profile->GetSectionByName(u"Other", nullptr, nullptr, 0);
  ASSERT_NE(other, nullptr);
  other->Release();
  profile->Delete();
  profile->Release();
  // The reader does not take the list over; the test releases its own reference.
  list->Release();
}

TEST(ProfileAutomation, WrappersWithoutAHandleReportTheirMisuse) {
  RecordingEvents sink;
  // This profile has a sink but no handle behind it, so its calls have nothing to work on and
  // report that as events.
  IVEKProfile* empty = VEKintpNewVEKProfileWBSTR(&sink, 0, 0, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetSectionByName(u"Main", nullptr, nullptr, 0), nullptr);
  ASSERT_EQ(sink.reports().size(), 1u);
  // The text is compared in full, including the small l at the start of the class name.
  EXPECT_EQ(sink.reports()[0].text, "Input error in lVEKProfile::GetSectionByName. The interpretation handle is NULL!");
  EXPECT_EQ(empty->GetSize(), 0);
  // The event point is found through the container like any other.
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(empty->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), VEK_S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(DIID__IVEKintpError, &point), VEK_S_OK);
  RecordingEvents second;
  uint32_t cookie = 0;
  // The second sink joins the one given at creation, so the next misuse reaches both: one report
  // in `second`, two in `sink`.
  ASSERT_EQ(point->Advise(&second, &cookie), VEK_S_OK);
  empty->GetSectionByName(u"Main", nullptr, nullptr, 0);
  EXPECT_EQ(second.reports().size(), 1u);
  EXPECT_EQ(sink.reports().size(), 2u);
  EXPECT_EQ(point->Unadvise(cookie), VEK_S_OK);
  // A cookie is good for one Unadvise; the second try has to fail.
  EXPECT_NE(point->Unadvise(cookie), VEK_S_OK);
  point->Release();
  container->Release();
  // Container and point are released before this, so the last reference goes here and the first
  // sink is let go with it.
  EXPECT_EQ(empty->Release(), 0u);
  EXPECT_EQ(sink.refs, 1u);
  EXPECT_EQ(second.refs, 1u);

  // The section below has no event sink, so its report is put as a message and must be caught.
  vek::testkit::ScriptedMessageBox boxes;
  IVEKProfileSection* section = VEKintpNewVEKProfileSectionWBSTR(0, 0, 0, 0, nullptr, nullptr);
  ASSERT_NE(section, nullptr);
  Bstrs p;
  EXPECT_EQ(section->GetParamByName(u"Port", &p.value, &p.comment, nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(boxes.sawText("The interpretation handle is not crated correctly"));
  EXPECT_EQ(section->GetNextParam(&p.name, &p.value, &p.comment, nullptr), nullptr);
  // Without a handle the name is empty, just as at the end of a walk.
  EXPECT_EQ(vek::bstrLength(p.name), 0u);
  section->Release();
}

TEST(ProfileAutomation, TextFilesOpenOnlyWhenThereIsAFile) {
  const auto path = profileFile("[Main]\r\n");
  uint32_t status = 1;
  IIntpFile* file = VEKintpOpenTextFileWBSTR(wide(path).c_str(), 0, &status, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(status, 0u);
  // 1 is an address that is not used, only compared: the null afterwards shows that the call
  // cleared the pointer.
  IVEKProfile* read = reinterpret_cast<IVEKProfile*>(1);
  // Reading from a file that is already open gives 0 and no profile, even though the file itself
  // is sound.
  EXPECT_EQ(VEKintpReadVEKProfileWBSTR(file, &read, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(file->Release(), 0u);
  // Set up before the missing file is opened, so that a message would be answered with Cancel and
  // not wait for a user.
  vek::testkit::ScriptedMessageBox boxes(vek::kIdCancel);
  const std::u16string missing = wide(path.parent_path() / "missing.ini");
  EXPECT_EQ(VEKintpOpenTextFileWBSTR(missing.c_str(), 0, &status, nullptr), nullptr);
}

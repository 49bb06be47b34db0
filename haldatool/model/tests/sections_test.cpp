// Value conversion by data type, and parameters and object lists in document sections, written
// into a real profile file and read back from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "haldamodel/containers.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/param_types.h"
#include "model_fakes.h"
#include "vekglib/intp_api.h"

using namespace vek::halda;
using halda_test::ModelTest;

namespace {

// A document saved to a file of the test's folder and read back.
class HaldaSections : public ModelTest {
 protected:
  // VEK_TEST_ROOT must be set in the environment: getenv() returns null otherwise, and a
  // std::string cannot be built from null. Every document of a test goes to the one path formed
  // here, so each write replaces the file before it.
  void SetUp() override {
    ModelTest::SetUp();
    path_ = std::string(std::getenv("VEK_TEST_ROOT")) + "/document.rtc";
  }
  // Both documents are released here, so a test may leave them open, even when an ASSERT ends it
  // early.
  void TearDown() override {
    VEKintpDeleteIntpHandle(&written_);
    VEKintpDeleteIntpHandle(&read_);
    ModelTest::TearDown();
  }

  /// Saves the parameters into a section "Test" of a new document, writes the file and reads it
  /// back; the section of the read document.
  VEKINTPHANDLE roundTrip(const TesSub::ParamList& params) {
    // Releases the document of an earlier call, whose handle the next line overwrites. On the
    // first call the handle is still null.
    VEKintpDeleteIntpHandle(&written_);
    written_ = VEKintpNewProfileIntpHandle("document", 0, 0, "");
    // The empty last argument is the list of groups: only the parameters themselves go into the
    // section.
    TesSub::SaveOwnSection(written_, "Test", params, {});
    uint32_t status = 0;
    // The write answers -1 when it succeeds, not 0 or 1.
    EXPECT_EQ(VEKintpWriteToFile(written_, path_.c_str(), 0, &status, ""), -1);
    // The returned section belongs to read_, which the next readBack(), document() or TearDown()
    // deletes. Tests therefore finish with it before they load another document.
    return readBack("Test");
  }
  VEKINTPHANDLE readBack(const char* section) {
    VEKintpDeleteIntpHandle(&read_);
    uint32_t status = 0;
    // The result of the open is judged by the handle it fills in; status is only passed because
    // the call takes it.
    VEKintpOpenReadProfileFile(path_.c_str(), &read_, nullptr, 0, &status, "");
    EXPECT_NE(read_, nullptr);
    const char* comment = nullptr;
    return VEKintpGetProfileSectionByName(read_, section, &comment, nullptr, 0);
  }
  std::string fileText() const {
    // Binary mode hands over the bytes as they are in the file, with no conversion of line ends.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// A document read from text.
  VEKINTPHANDLE document(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream would still be open, and its text perhaps unwritten, when the file is
    // opened for reading below.
    std::ofstream(path_, std::ios::binary) << text;
    VEKintpDeleteIntpHandle(&read_);
    uint32_t status = 0;
    VEKintpOpenReadProfileFile(path_.c_str(), &read_, nullptr, 0, &status, "");
    return read_;
  }
  VEKINTPHANDLE section(VEKINTPHANDLE doc, const char* name) {
    const char* comment = nullptr;
    return VEKintpGetProfileSectionByName(doc, name, &comment, nullptr, 0);
  }

  std::string path_;
  VEKINTPHANDLE written_ = nullptr;
  VEKINTPHANDLE read_ = nullptr;
};

// An object with a section of its own and a group living in it.
class SectionOwner : public StorableIf {
 public:
  // The parameters and the group are shared with the test, which sets and checks their values
  // directly while this object reads and saves them.
  SectionOwner(std::string name, TesSub::ParamList params, std::shared_ptr<ParamGroup> group)
      : name_(std::move(name)), params_(std::move(params)), group_(std::move(group)) {}
  // Reading and saving pass the same name, parameters and group, so what one writes the other
  // finds again. The group has no section of its own: its parameters stand in this object's
  // section, after the object's own.
  void ReadConfig(VEKINTPHANDLE hIntp) override { TesSub::ReadOwnSection(hIntp, name_, params_, {group_}); }
  void SaveConfig(VEKINTPHANDLE hIntp) override { TesSub::SaveOwnSection(hIntp, name_, params_, {group_}); }

 private:
  std::string name_;
  TesSub::ParamList params_;
  std::shared_ptr<ParamGroup> group_;
};

}  // namespace

TEST_F(HaldaSections, LogicValueRoundTripsAndNumbersReadAsBooleans) {
  // QOff gets no value before it is saved, so the "False" expected below is what a fresh logic
  // parameter is written as.
  auto on = openParam("QOn", kTypeLogic);
  auto off = openParam("QOff", kTypeLogic);
  on->Value = Variant(true);
  VEKINTPHANDLE s = roundTrip({on, off});
  ASSERT_NE(s, nullptr);
  EXPECT_NE(fileText().find("QOn = \"True\""), std::string::npos) << fileText();
  EXPECT_NE(fileText().find("QOff = \"False\""), std::string::npos);
  // Both values are turned round before reading, so a read that changed nothing would fail the
  // checks.
  on->Value = Variant(false);
  off->Value = Variant(true);
  EXPECT_TRUE(TesSub::ReadParam(s, *on));
  EXPECT_TRUE(TesSub::ReadParam(s, *off));
  EXPECT_EQ(on->Value, Variant(true));
  EXPECT_EQ(off->Value, Variant(false));

  // A logic value may also be stored as a number: "-1" reads as true and "0" as false.
  VEKINTPHANDLE doc = document("[Test]\r\nQOn = \"-1\"\r\nQOff = \"0\"\r\n");
  TesSub::ReadParams(section(doc, "Test"), {on, off});
  EXPECT_EQ(on->Value, Variant(true));
  EXPECT_EQ(off->Value, Variant(false));
}

TEST_F(HaldaSections, IntegerReadsAsADoubleAndDisplaysWithoutDecimals) {
  auto n = openParam("QCount", kTypeInteger);
  // The value goes out as an int16_t and comes back as a double: 42 is written as "42" and read as
  // 42.0. Code that compares a value after reading must expect the changed kind, which the display
  // text "42" does not show.
  n->Value = Variant(int16_t(42));
  VEKINTPHANDLE s = roundTrip({n});
  EXPECT_NE(fileText().find("QCount = \"42\""), std::string::npos);
  // Emptied first, so that the 42 checked below can only come from the file.
  n->Value = Variant();
  ASSERT_TRUE(TesSub::ReadParam(s, *n));
  EXPECT_EQ(n->Value.kind(), VariantKind::Double);
  EXPECT_EQ(n->Value, Variant(42.0));
  EXPECT_EQ(n->GetValAsStr(kFmtDisplay), "42");
}

TEST_F(HaldaSections, RealDisplaysRoundedWhileTheFileHoldsTheFullValue) {
  auto r = openParam("QTemp", kTypeReal);
  r->Value = Variant(21.456);
  VEKINTPHANDLE s = roundTrip({r});
  EXPECT_NE(fileText().find("QTemp = \"21.456\""), std::string::npos);
  r->Value = Variant();
  TesSub::ReadParam(s, *r);
  EXPECT_EQ(r->Value, Variant(21.456));
  // The number of decimals is looked up at each display, without a new read: 21.456 shows as 21.46
  // with two, 21.5 with one and 21 with none. The stored value is not rounded.
  texts.decimals = 2;
  EXPECT_EQ(r->GetValAsStr(kFmtDisplay), "21.46");
  texts.decimals = 1;
  EXPECT_EQ(r->GetValAsStr(kFmtDisplay), "21.5");
  texts.decimals = 0;
  EXPECT_EQ(r->GetValAsStr(kFmtDisplay), "21");
}

TEST_F(HaldaSections, CommaLocaleKeepsTheFractionInDocuments) {
  // This locale writes a decimal comma. The file must keep the point, or a document saved under
  // one locale would lose its fraction under another; only the display form follows the user, as
  // "21,46".
  setLocale("sv_SE.UTF-8");
  auto r = openParam("QTemp", kTypeReal);
  r->Value = Variant(21.456);
  VEKINTPHANDLE s = roundTrip({r});
  EXPECT_NE(fileText().find("QTemp = \"21.456\""), std::string::npos) << fileText();
  r->Value = Variant();
  TesSub::ReadParam(s, *r);
  EXPECT_EQ(r->Value, Variant(21.456));
  EXPECT_EQ(r->GetValAsStr(kFmtDisplay), "21,46");
  // The display form is read in the user's format.
  EXPECT_TRUE(r->SetValAsStr("19,5", kFmtDisplay));
  EXPECT_EQ(r->Value, Variant(19.5));
}

TEST_F(HaldaSections, EmptyValueAndMissingKeyGiveTheDefault) {
  auto a = openParam("QA", kTypeReal);
  auto b = openParam("QB", kTypeReal);
  auto t = openParam("QText", kTypeText);
  a->DefValue = Variant(5.5);
  b->DefValue = Variant(6.5);
  t->DefValue = Variant("");
  // The starting values differ from the defaults, so a default found afterwards must have been put
  // there by the read.
  a->Value = b->Value = Variant(1.0);
  t->Value = Variant("typed");
  VEKINTPHANDLE doc = document("[Test]\r\nQA = \"\"\r\n");
  VEKINTPHANDLE s = section(doc, "Test");
  // The answer tells whether the key was there, not whether it held a value. QA is present but
  // empty and gives true; QB and QText are missing and give false. All three end up with their
  // defaults.
  EXPECT_TRUE(TesSub::ReadParam(s, *a));
  EXPECT_FALSE(TesSub::ReadParam(s, *b));
  EXPECT_FALSE(TesSub::ReadParam(s, *t));
  EXPECT_EQ(a->Value, Variant(5.5));
  EXPECT_EQ(b->Value, Variant(6.5));
  EXPECT_EQ(t->Value, Variant(""));
}

TEST_F(HaldaSections, TimeIsStoredInItsStoredForm) {
  // The stored number holds the hours before the point and the minutes as two decimals after it:
  // 07:30 is 7.30, written as "7.3". It is not a fraction of an hour, which would make it 7.5.
  auto start = openParam("QStart", kTypeReal, "", std::make_shared<TesTimeType>());
  ASSERT_TRUE(start->SetValAsStr("07:30", kFmtDisplay));
  VEKINTPHANDLE s = roundTrip({start});
  EXPECT_NE(fileText().find("QStart = \"7.3\""), std::string::npos) << fileText();
  start->Value = Variant();
  TesSub::ReadParam(s, *start);
  EXPECT_EQ(start->GetValAsStr(kFmtDisplay), "07:30");
}

TEST_F(HaldaSections, UnsupportedParameterIsReadButNotWritten) {
  auto kept = openParam("QKept", kTypeInteger);
  auto gone = openParam("QGone", kTypeInteger);
  gone->SetSupported(false);
  // The new document is assigned to written_ inside the call, so TearDown() would still release it
  // if the test ended here. SaveParam() answers false for a parameter it leaves out.
  EXPECT_FALSE(TesSub::SaveParam(written_ = VEKintpNewProfileIntpHandle("d", 0, 0, ""), *gone));
  VEKintpDeleteIntpHandle(&written_);
  VEKINTPHANDLE s = roundTrip({kept, gone});
  EXPECT_EQ(fileText().find("QGone"), std::string::npos) << fileText();
  // One object in the section: QKept alone was written.
  EXPECT_EQ(VEKintpGetIntpObjectSize(s), 1);

  VEKINTPHANDLE doc = document("[Test]\r\nQGone = \"17\"\r\n");
  // Support matters only for saving. A document that holds the key still sets the value, here 17.
  EXPECT_TRUE(TesSub::ReadParam(section(doc, "Test"), *gone));
  EXPECT_EQ(gone->Value, Variant(17.0));
}

TEST_F(HaldaSections, ParametersAreWrittenInOrderWithoutComment) {
  auto a = openParam("QA", kTypeInteger);
  auto b = openParam("QB", kTypeText);
  b->Value = Variant("Room 12");
  // QB is passed before QA, against the alphabet, so the check tells the given order from a sorted
  // one.
  roundTrip({b, a});
  const std::string text = fileText();
  const size_t atB = text.find("QB = \"Room 12\"");
  const size_t atA = text.find("QA = \"0\"");
  ASSERT_NE(atB, std::string::npos) << text;
  ASSERT_NE(atA, std::string::npos) << text;
  EXPECT_LT(atB, atA);
  // A semicolon would begin a comment in the profile file, and none of the values written here
  // contains one.
  EXPECT_EQ(text.find(';'), std::string::npos) << text;
}

TEST_F(HaldaSections, SectionPatternsOwnSectionAndGroupInIt) {
  auto own = openParam("QOwn", kTypeInteger);
  auto inGroup = openParam("QGrouped", kTypeReal);
  auto group = std::make_shared<ParamGroup>();
  group->Init("G", "Group");
  group->AddParam(inGroup);
  auto owner = std::make_shared<SectionOwner>("Owner", TesSub::ParamList{own}, group);
  // The second object has no parameters and an empty group, yet its section header is expected in
  // the file. It marks where the section of the first one ends.
  auto second = std::make_shared<SectionOwner>("Second", TesSub::ParamList{}, std::make_shared<ParamGroup>());
  own->Value = Variant(int16_t(3));
  inGroup->Value = Variant(1.25);

  written_ = VEKintpNewProfileIntpHandle("document", 0, 0, "");
  TesSub::SaveList(written_, {owner, second});
  uint32_t status = 0;
  ASSERT_EQ(VEKintpWriteToFile(written_, path_.c_str(), 0, &status, ""), -1);
  const std::string text = fileText();
  // The positions rise in the order header, own parameter, grouped parameter, next header, which
  // places both parameters inside [Owner].
  EXPECT_LT(text.find("[Owner]"), text.find("QOwn"));
  EXPECT_LT(text.find("QOwn"), text.find("QGrouped"));
  EXPECT_LT(text.find("QGrouped"), text.find("[Second]"));

  own->Value = Variant();
  inGroup->Value = Variant();
  // Called for its effect on read_, which the list is read from. Each object looks up its section
  // by itself, so the returned one is not needed.
  VEKINTPHANDLE doc = readBack("Owner");
  (void)doc;
  TesSub::ReadList(read_, {owner});
  EXPECT_EQ(own->Value, Variant(3.0));
  EXPECT_EQ(inGroup->Value, Variant(1.25));

  // A document without the section leaves the values as they are.
  VEKINTPHANDLE other = document("[Else]\r\nQOwn = \"9\"\r\n");
  TesSub::ReadList(other, {owner});
  EXPECT_EQ(own->Value, Variant(3.0));
}

TEST_F(HaldaSections, StoredTextThatDoesNotConvertGivesAnEmptyValueQuietly) {
  auto e = std::make_shared<TesEnumType>();
  // The escaped backslashes are single ones in the string and separate the three names.
  e->Init("Auto\\Off\\On", -1);
  auto mode = openParam("QMode", kTypeInteger, "", e);
  auto logic = openParam("QOn", kTypeLogic);
  // Set beforehand, so the test also shows that an unreadable text empties the value instead of
  // leaving the old one.
  mode->Value = Variant(int16_t(1));
  VEKINTPHANDLE doc = document("[Test]\r\nQMode = \"On\"\r\nQOn = \"perhaps\"\r\n");
  TesSub::ReadParams(section(doc, "Test"), {mode, logic});
  // The name "On" is not accepted as stored text, although the type knows it. No message is shown
  // for it, so opening a document does not stop at each bad value.
  EXPECT_TRUE(mode->Value.isEmpty());
  EXPECT_TRUE(logic->Value.isEmpty());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(HaldaSections, FormatTexts) {
  // Numbers outside the known formats, above or below, give this text instead of failing.
  EXPECT_EQ(TesParamCls::GetFormatText(9), "unresolved");
  EXPECT_EQ(TesParamCls::GetFormatText(-1), "unresolved");
  EXPECT_EQ(TesParamCls::GetFormatText(4), "real");
  EXPECT_EQ(TesParamCls::GetFormatText(5), "text");
}

TEST_F(HaldaSections, ConversionByDataType) {
  // The plain format is lenient and the display format strict. Plain "12 C" gives 12.0 from its
  // leading digits and plain "abc" gives 0.0, both as successes, while "x" for display fails.
  // Display also keeps the integer's range: 12 becomes an int16_t, but 40000 is above 32767 and
  // fails. Types 0 and 7 convert nothing. A failure always comes with an empty value in these
  // rows.
  struct Case {
    int dataType;
    const char* text;
    int fmt;
    Variant expected;
    bool success;
  } cases[] = {
      {kTypeLogic, "True", kFmtPlain, Variant(true), true},
      {kTypeLogic, "-1", kFmtDisplay, Variant(true), true},
      {kTypeLogic, "no", kFmtPlain, Variant(), false},
      {kTypeByte, "12 C", kFmtPlain, Variant(12.0), true},
      {kTypeInteger, "abc", kFmtPlain, Variant(0.0), true},
      {kTypeInteger, "12", kFmtDisplay, Variant(int16_t(12)), true},
      {kTypeInteger, "40000", kFmtDisplay, Variant(), false},
      {kTypeReal, "21.456", kFmtPlain, Variant(21.456), true},
      {kTypeReal, "21.5", kFmtDisplay, Variant(21.5), true},
      {kTypeReal, "x", kFmtDisplay, Variant(), false},
      {kTypeText, " as is ", kFmtDisplay, Variant(" as is "), true},
      {0, "12", kFmtPlain, Variant(), false},
      {7, "12", kFmtPlain, Variant(), false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so StrToVal() has to set it in both outcomes.
    bool ok = !c.success;
    EXPECT_EQ(TesParamCls::StrToVal(c.dataType, c.text, c.fmt, nullptr, ok), c.expected) << "case " << (&c - cases);
    EXPECT_EQ(ok, c.success) << "case " << (&c - cases);
  }
  TesTimeType time;
  bool ok = false;
  EXPECT_EQ(TesParamCls::StrToVal(kTypeLogic, "maybe", kFmtPlain, &time, ok), Variant());
  EXPECT_FALSE(ok);
  // With a type object the logic value comes back as the number -1.0 instead of a boolean.
  EXPECT_EQ(TesParamCls::StrToVal(kTypeLogic, "True", kFmtPlain, &time, ok), Variant(-1.0));
  EXPECT_TRUE(ok);
  EXPECT_EQ(TesParamCls::ValToStr(Variant(float(2.5f)), kFmtDisplay, nullptr), "2.5");
  // 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the tie goes to the even
  // digit.
  EXPECT_EQ(TesParamCls::ValToStr(Variant(0.125), kFmtDisplay, nullptr), "0.12");
  EXPECT_EQ(TesParamCls::ValToStr(Variant(true), kFmtDisplay, nullptr), "True");
  // The same number in both forms: plain keeps the stored 7.3, display lets the type object turn
  // it into 07:30.
  EXPECT_EQ(TesParamCls::ValToStr(Variant(7.3), kFmtPlain, &time), "7.3");
  EXPECT_EQ(TesParamCls::ValToStr(Variant(7.3), kFmtDisplay, &time), "07:30");
}

TEST(HaldaProgramLib, ShippedInTheBuildProduct) {
  // The build's product folder holds the shipped program library; a product without it is shown
  // by the test program of its own (tests/product_library/).
  EXPECT_TRUE(TesSub::ProgramLibExists());
}

TEST_F(HaldaSections, DocumentReadTwiceGivesTheStoredValuesBothTimes) {
  auto a = openParam("QA", kTypeReal);
  // The default differs from the stored 2.5, so a later pass that no longer found the key would
  // show as 1.0.
  a->DefValue = Variant(1.0);
  auto group = std::make_shared<ParamGroup>();
  group->AddParam(a);
  auto owner = std::make_shared<SectionOwner>("Owner", TesSub::ParamList{}, group);
  VEKINTPHANDLE doc = document("[Owner]\r\nQA = \"2.5\"\r\n");
  for (int pass = 0; pass < 3; ++pass) {
    // Emptied before each pass, so a value left over from the pass before cannot satisfy the
    // check. The same document handle serves all passes: reading must not use it up.
    a->Value = Variant();
    owner->ReadConfig(doc);
    EXPECT_EQ(a->Value, Variant(2.5)) << "pass " << pass;
  }
}

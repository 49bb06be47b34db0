// Interpretation objects, the undefined marker and the error sinks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interp/model/intp_error.h"
#include "interp/tests/intp_test_sink.h"
#include "testkit/scripted_message_box.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_model.h"

using namespace vek;

namespace {

// The attributes keep the order of the braces, because each text goes in with InsertLast on an
// object that starts at size 0. Without a sink the object falls back on its own one, which the
// test of copies relies on.
std::unique_ptr<CIntpObjectHandleA> objectOf(std::initializer_list<const char*> texts, IIntpError* sink = nullptr) {
  auto o = std::make_unique<CIntpObjectHandleA>(0, sink);
  for (const char* t : texts) o->InsertLast(t);
  return o;
}

// Switches the machine's ANSI code page for one test and chooses the marker again.

}  // namespace

TEST(IntpObject, GetNextRunsThroughTheAttributesThenNoneThenStartsAgain) {
  auto o = objectOf({"a0", "a1", "a2"});
  // Cleared first, so that the IsRead check below shows that GetNext itself sets the flag.
  o->SetRead(false);
  // The 7 is a value that fits no attribute here. GetNext still gives a0, so the position comes
  // from the cursor inside the object and index is only written to.
  uint16_t index = 7;
  EXPECT_STREQ(o->GetNext(&index), "a0");
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(o->IsRead());
  EXPECT_STREQ(o->GetNext(&index), "a1");
  EXPECT_STREQ(o->GetNext(&index), "a2");
  EXPECT_EQ(index, 2);
  // The end takes a call of its own: null comes back, index becomes 0xFFFF (-1 as a signed 16-bit
  // value), and only the call after that starts again at a0.
  EXPECT_EQ(o->GetNext(&index), nullptr);
  EXPECT_EQ(int16_t(index), -1);
  EXPECT_STREQ(o->GetNext(&index), "a0");
  EXPECT_EQ(index, 0);
  // The wide form walks the same cursor.
  EXPECT_EQ(std::u16string(o->GetNextW(&index)), u"a1");
}

TEST(IntpObject, GetByNumPlacesTheCursorAndEveryChangeResetsIt) {
  auto o = objectOf({"a0", "a1", "a2"});
  std::string out;
  ASSERT_TRUE(o->GetByNum(1, out));
  EXPECT_EQ(out, "a1");
  // GetByNum(1) leaves the cursor on 1, so the next attribute is number 2. The index pointer may
  // be left out.
  EXPECT_STREQ(o->GetNext(), "a2");

  // Lambdas without captures convert to plain function pointers, so each change can sit in the
  // table next to the name that a failure prints.
  struct Change {
    const char* what;
    bool (*apply)(CIntpObjectHandleA&);
  } changes[] = {
      {"Set", [](CIntpObjectHandleA& x) { return x.Set(2, "b2"); }},
      {"InsertLast", [](CIntpObjectHandleA& x) { return x.InsertLast("b3"); }},
      {"InsertAfter", [](CIntpObjectHandleA& x) { return x.InsertAfter(0, "b"); }},
      {"Remove", [](CIntpObjectHandleA& x) { return x.Remove(1); }},
  };
  // The changes add up on one object: three attributes after Set, four after InsertLast, five
  // after InsertAfter, four again after Remove. None of them touches attribute 0, so a0 is the
  // right first text every time. GetByNum(1) moves the cursor off -1 before each change; otherwise
  // the reset could not be seen.
  for (const Change& c : changes) {
    ASSERT_TRUE(o->GetByNum(1, out));
    ASSERT_TRUE(c.apply(*o)) << c.what;
    EXPECT_EQ(o->GetCursor(), -1) << c.what;
    EXPECT_STREQ(o->GetNext(), "a0") << c.what;
  }
}

TEST(IntpObject, ReadingPastTheEndIsAnIndexError) {
  testkit::ScriptedMessageBox boxes;
  auto o = objectOf({"a0", "a1", "a2"});
  // The attributes behind the removed one move down: a1 is now number 0 and a2 number 1, which
  // makes 2 the first index past the end.
  ASSERT_TRUE(o->Remove(0));
  EXPECT_EQ(o->GetSize(), 2);
  // A failed GetByNum must empty the output text, and an old value in it makes that visible.
  std::string out = "stale";
  EXPECT_FALSE(o->GetByNum(2, out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(o->GetAttributeByNum(2), nullptr);
  // One box for each of the two failed reads. With no sink given, the errors of the object end up
  // in message boxes.
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Internal error in CIntpObjectHandle::GetByNum. Index too large!");
  EXPECT_STREQ(o->GetAttributeByNum(1), "a2");
}

TEST(IntpObject, GetNextOnAnEmptyObjectAssertsAndGivesNothing) {
  testkit::ScriptedMessageBox boxes;
  CIntpObjectHandleA o(0, nullptr);
  // Starts at a valid index to show that the failing call overwrites it with kNoIndex.
  uint16_t index = 0;
  EXPECT_EQ(o.GetNext(&index), nullptr);
  EXPECT_EQ(index, intp::kNoIndex);
  EXPECT_TRUE(boxes.sawText("Internal error in CIntpObjectHandle::GetNext. The attribute list is empty!"));
}

TEST(IntpObject, ChangesOfMissingAttributesAreReportedThroughTheSink) {
  RecordingSink sink;
  auto o = objectOf({"a0"}, &sink);
  // The object has one attribute, so index 1 is the first missing one. InsertBefore(1) is
  // therefore an error too and does not append at the end.
  struct Case {
    bool (*apply)(CIntpObjectHandleA&);
    const char* text;
  } cases[] = {
      {[](CIntpObjectHandleA& x) { return x.InsertBefore(1, "n"); },
       "Internal error in CIntpObjectHandle::InsertBefore. An attempt to insert an attribute before a non existing "
       "attribute!"},
      {[](CIntpObjectHandleA& x) { return x.InsertAfter(1, u"n"); },
       "Internal error in CIntpObjectHandle::InsertAfter. An attempt to insert an attribute after a non existing "
       "attribute!"},
      {[](CIntpObjectHandleA& x) { return x.Set(1, "n"); },
       "Internal error in CIntpObjectHandle::Set. An attempt to access a non existing attribute!"},
      {[](CIntpObjectHandleA& x) { return x.Remove(1); },
       "Internal error in CIntpObjectHandle::Remove. An attempt to remove a non existing attribute!"},
  };
  // The sink collects across calls, so it is emptied each round to tie exactly one report to each
  // change.
  for (const Case& c : cases) {
    sink.reports.clear();
    EXPECT_FALSE(c.apply(*o));
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].first, c.text);
    EXPECT_EQ(sink.reports[0].second, 32u);
  }
  // Four refused changes have left the attribute count as it was.
  EXPECT_EQ(o->GetSize(), 1);
}

TEST(IntpObject, The65536thAttributeIsRefusedAsOutOfMemory) {
  RecordingSink sink;
  // The constructor makes the given number of undefined attributes. 0xFFFF of them use the indexes
  // 0 to 0xFFFE, and the next index, 0xFFFF, is the value GetNext gives for "no attribute".
  CIntpObjectHandleA o(0xFFFF, &sink);
  ASSERT_EQ(o.GetSize(), 0xFFFF);
  struct Case {
    bool (*apply)(CIntpObjectHandleA&);
    const char* text;
  } cases[] = {
      {[](CIntpObjectHandleA& x) { return x.InsertFirst("n"); },
       "Internal error in CIntpObjectHandle::InsertFirst. Out of memory!"},
      {[](CIntpObjectHandleA& x) { return x.InsertLast(u"n"); },
       "Internal error in CIntpObjectHandle::InsertLast. Out of memory!"},
      {[](CIntpObjectHandleA& x) { return x.InsertBefore(5, "n"); },
       "Internal error in CIntpObjectHandle::InsertBefore. Out of memory!"},
      {[](CIntpObjectHandleA& x) { return x.InsertAfter(0xFFFE, "n"); },
       "Internal error in CIntpObjectHandle::InsertAfter. Out of memory!"},
  };
  // The positions 5 and 0xFFFE both exist, so it is the full list that makes the insertions fail,
  // not a missing neighbour.
  for (const Case& c : cases) {
    sink.reports.clear();
    EXPECT_FALSE(c.apply(o));
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].first, c.text);
    EXPECT_EQ(sink.reports[0].second, 32u);
    EXPECT_EQ(o.GetSize(), 0xFFFF);
  }
  // The last index still reads; one fewer makes room again.
  EXPECT_TRUE(intp::isUndefined(o.GetAttributeByNum(0xFFFE)));
  // Removing one leaves 0xFFFE attributes, so the new last one lands on index 0xFFFE again.
  ASSERT_TRUE(o.Remove(0));
  EXPECT_TRUE(o.InsertLast("last"));
  EXPECT_STREQ(o.GetAttributeByNum(0xFFFE), "last");
}

TEST(IntpObject, CopiesKeepTheSourceUntouchedAndTheSinkAsGiven) {
  RecordingSink sink;
  auto shared = objectOf({"n", "v"}, &sink);
  auto own = objectOf({"n", "\x85"});
  for (IIntpObjectHandle* source :
       {static_cast<IIntpObjectHandle*>(shared.get()), static_cast<IIntpObjectHandle*>(own.get())}) {
    // Copying must not count as reading. The flag is cleared here and checked after both copies,
    // together with the cursor, which has to stay at -1.
    source->SetRead(false);
    std::unique_ptr<IIntpObjectHandle> same(source->Copy());
    std::unique_ptr<IIntpObjectHandle> other(source->CopyOtherWidth());
    EXPECT_EQ(source->GetCursor(), -1);
    EXPECT_FALSE(source->IsRead());
    EXPECT_STREQ(source->GetNext(), "n");
    for (IIntpObjectHandle* copy : {same.get(), other.get()}) {
      EXPECT_EQ(copy->GetSize(), 2);
      EXPECT_STREQ(copy->GetAttributeByNum(0), "n");
      // An object on its own sink gives copies that use their own as well, while a sink passed in
      // from outside is handed on as the same pointer. Such a sink has to outlive the copies too.
      if (source->UsesOwnSink()) {
        EXPECT_TRUE(copy->UsesOwnSink());
      } else {
        EXPECT_EQ(copy->GetErrorSink(), &sink);
      }
    }
    EXPECT_NE(dynamic_cast<CIntpObjectHandleW*>(other.get()), nullptr);
  }
  // A change of width translates the marker instead of copying its code: byte 0x85 in the narrow
  // object becomes U+2026 in the wide one.
  std::unique_ptr<IIntpObjectHandle> wide(own->CopyOtherWidth());
  EXPECT_EQ(std::u16string(wide->GetAttributeByNumW(1)), u"\u2026");
}

TEST(IntpObject, TheBaseTextFormIsReportedAsMissing) {
  RecordingSink sink;
  auto o = objectOf({"n"}, &sink);
  // The base class has no text form of its own, so it reports the call and returns an empty
  // string. The attributes of this report are 0, unlike the 32 of the errors in changes.
  EXPECT_EQ(o->WriteToString(0), "");
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Internal error in the interpretation object. The virtual CIntpObjectHandle::WriteToString is used!");
  EXPECT_EQ(sink.reports[0].second, 0u);
}

TEST(IntpObject, AWideObjectStartsAsThreeUndefinedAttributes) {
  // The wide object made without arguments has three attributes from the start, so Set works on
  // the indexes 0 to 2 without an insertion first. Other tests here use that.
  CIntpObjectHandleW o;
  ASSERT_EQ(o.GetSize(), 3);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(o.GetAttributeByNumW(i)), u"\u2026");
    EXPECT_STREQ(o.GetAttributeByNum(i), "\x85");
  }
}

TEST(UndefinedMarker, IsChosenAtStartUpForASingleByteSystem) {
  EXPECT_STREQ(VEKintp_UndefinedAttr, "\x85");
  EXPECT_EQ(std::u16string(VEKintp_UndefinedAttrW), u"\u2026");
}

TEST(UndefinedMarker, NarrowAndWideMarkersConvertIntoEachOther) {
  // Both U+2026 and U+0085 count as the wide marker, but only as the whole text: two of them in a
  // row, or an empty text, are ordinary values.
  struct Case {
    std::u16string wide;
    bool undefined;
  } cases[] = {{u"\u2026", true}, {u"\u0085", true}, {u"\u2026\u2026", false}, {u"", false}, {u"x", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(intp::isUndefinedW(c.wide), c.undefined);
    if (c.undefined) {
      EXPECT_EQ(intp::toNarrow(c.wide), "\x85");
    }
  }
  EXPECT_EQ(intp::toWide("\x85"), u"\u2026");
  EXPECT_EQ(intp::toWide("\xC4"), u"\u00C4");
  EXPECT_EQ(intp::toNarrow(u"\u00C4"), "\xC4");

  // Through objects of both widths.
  CIntpObjectHandleA narrow(1, nullptr);
  // The second wide spelling does not survive storing: U+0085 is kept as byte 0x85 and reads back
  // as U+2026.
  narrow.Set(0, u"\u0085");
  EXPECT_EQ(narrow.Attributes()[0], "\x85");
  EXPECT_EQ(std::u16string(narrow.GetAttributeByNumW(0)), u"\u2026");
  CIntpObjectHandleW wide;
  wide.Set(0, "\x85", 850);  // the marker is not an 850 text
  EXPECT_EQ(wide.Attributes()[0], u"\u2026");
  EXPECT_STREQ(wide.GetAttributeByNum(0), "\x85");
}

TEST(UndefinedMarker, IsTwoGraveAccentsOnADoubleByteSystem) {
  // Sets code page 932 and chooses the marker again until the end of the scope, where the previous
  // page and marker return. Byte 0x85 is a lead byte in this page and cannot stand alone as a
  // character.
  AnsiCodePage japanese(932);
  EXPECT_STREQ(VEKintp_UndefinedAttr, "``");
  EXPECT_TRUE(intp::isUndefined("``"));
  EXPECT_FALSE(intp::isUndefined("\x85"));
  EXPECT_EQ(intp::toWide("``"), u"\u2026");
  EXPECT_EQ(intp::toNarrow(u"\u0085"), "``");
  CIntpObjectHandleA o(1, nullptr);
  EXPECT_STREQ(o.GetAttributeByNum(0), "``");
}

TEST(IntpObject, WideObjectsConvertNarrowTextWithTheGivenCodePage) {
  CIntpObjectHandleW o;
  // Byte 0x8E is Ä in code page 850 and Ž in 1252. Page 1 means the OEM page and gives the Ä, page
  // 0 means the ANSI page and gives the Ž. The UTF-16 pages 1200 and 1201 cannot describe single
  // bytes, and the text is then read as ANSI.
  struct Case {
    unsigned page;
    std::u16string stored;
  } cases[] = {{850, u"\u00C4"}, {1, u"\u00C4"}, {0, u"\u017D"}, {1200, u"\u017D"}, {1201, u"\u017D"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(o.Set(0, "\x8E", c.page));
    EXPECT_EQ(o.Attributes()[0], c.stored) << c.page;
  }
  CIntpObjectHandleA narrow(1, nullptr);
  narrow.Set(0, u"\u017D", 850);  // wide text always goes through the ANSI code page
  EXPECT_EQ(narrow.Attributes()[0], "\x8E");
}

TEST(IntpObject, CodePageTestSkipsUndefinedAndEmptyAttributes) {
  auto o = objectOf({"\xC4rger", "\x85", ""});  // "Ärger", the marker, empty
  // -1 means yes and 0 means no. The Ä decides: 1252, 437 and UTF-8 have it, the Cyrillic page
  // 1251 does not. An unknown page such as 4711 also gives no.
  struct Case {
    unsigned page;
    int32_t expected;
  } cases[] = {{0, -1}, {3, -1}, {1200, -1}, {1252, -1}, {437, -1}, {1, -1}, {1251, 0}, {65001, -1}, {4711, 0}};
  for (const Case& c : cases) EXPECT_EQ(o->IsConvertableToCodepage(c.page), c.expected) << c.page;

  CIntpObjectHandleW w;
  w.Set(0, u"\u4E00");
  EXPECT_EQ(w.IsConvertableToCodepage(1200), -1);
  EXPECT_EQ(w.IsConvertableToCodepage(1252), 0);
  EXPECT_EQ(w.IsConvertableToCodepage(0), 0);
  EXPECT_EQ(w.IsConvertableToCodepage(932), -1);
  EXPECT_EQ(w.IsConvertableToCodepage(65001), -1);
}

TEST(IntpObject, OnlyADoubleByteSystemSeesDoubleByteCharacters) {
  auto o = objectOf({"\xC4rger"});
  // The answer depends on the ANSI code page at the time of the call: the same object with its
  // byte 0xC4 passes here and fails once the page is 932.
  EXPECT_EQ(o->Is7bitAscii(), -1);
  AnsiCodePage japanese(932);
  EXPECT_EQ(o->Is7bitAscii(), 0);
  auto plain = objectOf({"plain"});
  // The marker is fetched after the switch of the code page, so it is the one valid now, and it
  // does not spoil the result.
  plain->InsertLast(intp::undefinedAttr());
  EXPECT_EQ(plain->Is7bitAscii(), -1);
  CIntpObjectHandleW w;
  // A leading byte order mark is not held against the text, whereas the Ä set into the second
  // attribute below is.
  w.Set(0, u"\uFEFFabc");
  EXPECT_EQ(w.Is7bitAscii(), -1);
  w.Set(1, u"\u00C4");
  EXPECT_EQ(w.Is7bitAscii(), 0);
}

TEST(IntpStdError, PutsTheMessageWithItsAttributes) {
  testkit::ScriptedMessageBox boxes(kIdOk);
  CIntpStdError sink;
  EXPECT_EQ(sink.Report("Something went wrong", 32), kIdOk);
  // The top bit keeps the report quiet: no box appears and the result is 0 instead of a button.
  // ReportPosition shows no box either, so one box remains in the count below.
  EXPECT_EQ(sink.Report("Silenced", 0x80000020u), 0);
  sink.ReportPosition("12:line");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Something went wrong");
  EXPECT_NE(&intpHandleStdError(), &intpReaderStdError());
}

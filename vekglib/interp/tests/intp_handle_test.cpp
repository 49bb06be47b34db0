// 2D and 3D interpretation handles: cursors, name indexes, ownership, copies and text forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interp/tests/intp_test_sink.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/intp_model.h"

using namespace vek;

namespace {

// An object with a text form, as the declaration objects of the readers have.
class LineObject : public CIntpObjectHandleA {
 public:
  // The base starts with no attributes and two are inserted, so attribute 0 is the name, the usual
  // key of an index, and attribute 1 is the value.
  LineObject(const char* name, const char* value) : CIntpObjectHandleA(0, nullptr) {
    InsertLast(name);
    InsertLast(value);
  }
  std::string WriteToString(uint32_t) override { return Attributes()[0] + "=" + Attributes()[1] + "\r\n"; }
  // Gives a LineObject and not the base type, so that the copy of a handle still writes the same
  // text as the handle.
  IIntpObjectHandle* Copy() const override { return new LineObject(Attributes()[0].c_str(), Attributes()[1].c_str()); }
};

// The object is created for a handle: inserting it passes the ownership on, and the handle deletes
// it unless it is removed first.
IIntpObjectHandle* named(const char* name, const char* value = "v") { return new LineObject(name, value); }

std::string nameOf(IIntpObjectHandle* o) { return o ? o->PeekAttribute(0) : "<none>"; }
std::string valueOf(IIntpObjectHandle* o) { return o ? o->PeekAttribute(1) : "<none>"; }

// Lists the names from the first element on. It moves the handle's own cursor and runs until
// GetNext gives null, so a later GetNext begins at the first element.
std::string walk(CIntpHandle2D& h) {
  std::string out;
  h.Reset(0);
  while (IIntpObjectHandle* o = h.GetNext()) out += nameOf(o) + " ";
  return out;
}

}  // namespace

TEST(IntpHandle2D, GetByNameFindsEveryDuplicateWithoutRegardToCase) {
  CIntpHandle2D h("S", nullptr, 0);
  IntpPosition first = h.InsertLast(named("Alpha", "1"));
  h.InsertLast(named("beta", "2"));
  IntpPosition third = h.InsertLast(named("ALPHA", "3"));

  // Each name keeps its own place among its duplicates. The first lookup gives element 1 and the
  // second element 3, though GetNext moved the handle's cursor between them.
  IntpPosition at = nullptr;
  EXPECT_EQ(valueOf(h.GetByName("alpha", &at)), "1");
  EXPECT_EQ(at, first);
  EXPECT_EQ(valueOf(h.GetNext()), "2");  // the handle's cursor follows the found element
  EXPECT_EQ(valueOf(h.GetByName("alpha", &at)), "3");
  EXPECT_EQ(at, third);
  EXPECT_EQ(h.GetNext(), nullptr);  // the third element was the last
  // After the last duplicate there is one null, and then the search starts over. A loop that ends
  // at null thus visits each duplicate once, but stopping early leaves the next search of that
  // name in the middle.
  EXPECT_EQ(h.GetByName("alpha"), nullptr);
  EXPECT_EQ(valueOf(h.GetByName("ALPHA")), "1");
  EXPECT_EQ(h.GetByName("gamma"), nullptr);
  EXPECT_TRUE(h.IsAccessed());
}

TEST(IntpHandle2D, ResetWithBitZeroRewindsEveryName) {
  CIntpHandle2D h("S", nullptr, 0);
  h.InsertLast(named("a", "1"));
  h.InsertLast(named("a", "2"));
  h.InsertLast(named("b", "3"));
  h.InsertLast(named("b", "4"));
  // Both names are moved on to their second instance, so the two resets below can be told apart.
  h.GetByName("a");
  h.GetByName("b");
  h.Reset(0);
  EXPECT_EQ(valueOf(h.GetByName("a")), "2");  // a name's cursor is its own
  // With bit 0 set the reset also rewinds the names: "a" gives its first object again, and so does
  // "b", which had been moved on as well.
  h.Reset(1);
  EXPECT_EQ(valueOf(h.GetByName("a")), "1");
  EXPECT_EQ(valueOf(h.GetByName("b")), "3");
}

TEST(IntpHandle, GetByNameWithoutAnIndexIsReportedAsDisabled) {
  testkit::ScriptedMessageBox boxes;
  // The flag leaves the index out, so a lookup by name cannot work and says so, while walking with
  // GetNext does.
  CIntpHandle2D h2("S", nullptr, kIntpNo2DNameIndex);
  h2.InsertLast(named("a"));
  EXPECT_EQ(h2.GetByName("a"), nullptr);
  CIntpHandle3D h3("P", nullptr, kIntpNo3DNameIndex);
  h3.InsertLast(new CIntpHandle2D("a", nullptr, 0));
  EXPECT_EQ(h3.GetByName("a"), nullptr);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Input error in 'CIntpHandle2D::GetByName'. The get by name abiltiy is disabled!");
  EXPECT_EQ(boxes.shown()[1].text, "Input error in 'CIntpHandle3D::GetByName'. The get by name abiltiy is disabled!");
  EXPECT_EQ(h3.GetNext()->GetName(), u"a");
}

TEST(IntpHandle2D, GetNextOnAnEmptyHandleGivesNothingEveryTime) {
  CIntpHandle2D h("S", nullptr, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.GetNext(), nullptr);
}

TEST(IntpHandle2D, GetNextEndsOnceThenStartsAgain) {
  CIntpHandle2D h("S", nullptr, 0);
  h.InsertLast(named("a"));
  h.InsertLast(named("b"));
  EXPECT_EQ(nameOf(h.GetNext()), "a");
  EXPECT_EQ(nameOf(h.GetNext()), "b");
  // The end is told once; the call after it starts at the first element again. A loop has to stop
  // at the first null.
  EXPECT_EQ(h.GetNext(), nullptr);
  EXPECT_EQ(nameOf(h.GetNext()), "a");
  // Access by number moves the cursor too. After element 1, the last one, GetNext reports the end.
  EXPECT_EQ(nameOf(h.GetByNum(1)), "b");
  EXPECT_EQ(h.GetNext(), nullptr);
  // SetPos puts the cursor on the element, and GetNext then returns that element and not the one
  // behind it.
  EXPECT_EQ(h.SetPos(1), CIntpHandleGeneral::NextPosition(h.GetHeadPosition()));
  EXPECT_EQ(nameOf(h.GetNext()), "b");
  // Index 2 is outside a handle of two elements; the result is null, and the next GetNext gives
  // nothing either.
  EXPECT_EQ(h.SetPos(2), nullptr);
  EXPECT_EQ(h.GetNext(), nullptr);
}

TEST(IntpHandle2D, AfterAnInsertionGetNextStartsAtTheFirstElement) {
  CIntpHandle2D h("S", nullptr, 0);
  // The position of b stays valid through the later insertions and serves as the place for
  // InsertBefore and InsertAfter.
  IntpPosition b = h.InsertLast(named("b"));
  h.InsertLast(named("c"));
  struct Case {
    const char* what;
    IntpPosition (*insert)(CIntpHandle2D&, IntpPosition);
    const char* first;
  } cases[] = {
      {"First", [](CIntpHandle2D& x, IntpPosition) { return x.InsertFirst(named("a")); }, "a"},
      {"Last", [](CIntpHandle2D& x, IntpPosition) { return x.InsertLast(named("d")); }, "a"},
      {"Before", [](CIntpHandle2D& x, IntpPosition p) { return x.InsertBefore(p, named("ab")); }, "a"},
      {"After", [](CIntpHandle2D& x, IntpPosition p) { return x.InsertAfter(p, named("bc")); }, "a"},
  };
  for (const Case& c : cases) {
    // Two steps take the cursor away from the start, so the rewind caused by the insertion can be
    // seen. Code that inserts while walking a handle therefore begins its walk again.
    h.Reset(0);
    h.GetNext();
    h.GetNext();
    ASSERT_NE(c.insert(h, b), nullptr) << c.what;
    EXPECT_EQ(nameOf(h.GetNext()), c.first) << c.what;
  }
  // The cases build on each other: b c becomes a b c, then a b c d, then a ab b c d, and at last a
  // ab b bc c d.
  EXPECT_EQ(walk(h), "a ab b bc c d ");
  EXPECT_EQ(h.GetCount(), 6);
}

TEST(IntpHandle2D, InsertingBesideANullPositionAssertsAndInsertsAtTheEnds) {
  testkit::ScriptedMessageBox boxes;
  CIntpHandle2D h("S", nullptr, 0);
  h.InsertLast(named("m"));
  // With no position the element is still taken, at the front for InsertBefore and at the back for
  // InsertAfter, and a message is shown. The caller must not delete it as if it had been refused.
  h.InsertBefore(nullptr, named("first"));
  h.InsertAfter(nullptr, named("last"));
  EXPECT_EQ(walk(h), "first m last ");
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Input error in CIntpHandleGeneral::InsertBefore. The in-position is in-valid!");
  EXPECT_EQ(boxes.shown()[1].text, "Input error in CIntpHandleGeneral::InsertAfter. The in-position is in-valid!");
  // An element inserted this way is in the name index too.
  EXPECT_EQ(valueOf(h.GetByName("last")), "v");
}

TEST(IntpHandle2D, RemovingTheElementAtTheCursorStepsBack) {
  CIntpHandle2D h("S", nullptr, 0);
  h.InsertLast(named("a"));
  IntpPosition b = h.InsertLast(named("b"));
  h.InsertLast(named("c"));
  h.GetNext();                              // a; the cursor is on b
  // The pointer is fetched before the removal, because RemoveAt gives back just a count. GetAt
  // moves the cursor, so the reset and one GetNext put it on b again.
  IIntpObjectHandle* removed = h.GetAt(b);  // b; the cursor is on c
  h.Reset(0);
  h.GetNext();
  ASSERT_EQ(h.RemoveAt(b), 1);
  delete removed;  // ownership came back
  // The cursor went from b back to a, so a is given a second time. A loop that removes elements
  // while walking has to expect the previous one again.
  EXPECT_EQ(nameOf(h.GetNext()), "a");
  EXPECT_EQ(h.GetCount(), 2);
  EXPECT_EQ(h.GetByName("b"), nullptr);
  EXPECT_EQ(walk(h), "a c ");
}

TEST(IntpHandle2D, BadPositionsAndIndexesAreReported) {
  testkit::ScriptedMessageBox boxes;
  CIntpHandle2D h("S", nullptr, 0);
  // With one element just index 0 exists, so GetByNum(1) below is the first index out of range.
  h.InsertLast(named("a"));
  EXPECT_EQ(h.GetByNum(1), nullptr);
  EXPECT_EQ(h.GetAt(nullptr), nullptr);
  EXPECT_EQ(h.RemoveAt(nullptr), 0);
  EXPECT_FALSE(h.SetAt(nullptr, nullptr));
  EXPECT_EQ(h.InsertLast(nullptr), nullptr);
  std::vector<std::string> texts;
  // The messages are compared as a list, which also shows that each bad call reports once and in
  // order.
  for (const auto& b : boxes.shown()) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Input error in CIntpHandleGeneral::GetByNum. The index is out of range!",
                       "Input error in CIntpHandleGeneral::GetAt. The position is NULL!",
                       "Input error in CIntpHandle2D::RemoveAt. The position is in-valid!",
                       "Input error in CIntpHandle2D::SetAt. The position is in-valid!",
                       "Input error in CIntpHandleGeneral::InsertLast. The element is NULL!",
                   }));
  EXPECT_EQ(h.GetCount(), 1);
}

TEST(IntpHandle2D, The65536thElementIsRefusedAsOutOfMemory) {
  RecordingSink sink;
  CIntpHandle2D h("S", &sink, kIntpNo2DNameIndex);
  // Fills the handle up to its limit of 0xFFFF, that is 65535 elements. No index is kept, so the
  // objects need no distinct names.
  for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_NE(h.InsertLast(new CIntpObjectHandleA(1, nullptr)), nullptr) << i;
  ASSERT_EQ(h.GetCount(), 0xFFFF);
  IntpPosition head = h.GetHeadPosition();
  // A refused insertion leaves the object with the caller. That is why the same one can be offered
  // in all four ways and is freed once, by this pointer.
  std::unique_ptr<IIntpObjectHandle> extra(new CIntpObjectHandleA(1, nullptr));
  struct Case {
    IntpPosition (*insert)(CIntpHandle2D&, IntpPosition, IIntpObjectHandle*);
    const char* text;
  } cases[] = {
      {[](CIntpHandle2D& x, IntpPosition, IIntpObjectHandle* o) { return x.InsertFirst(o); },
       "Internal error in CIntpHandleGeneral::InsertFirst. Out of memory!"},
      {[](CIntpHandle2D& x, IntpPosition, IIntpObjectHandle* o) { return x.InsertLast(o); },
       "Internal error in CIntpHandleGeneral::InsertLast. Out of memory!"},
      {[](CIntpHandle2D& x, IntpPosition p, IIntpObjectHandle* o) { return x.InsertBefore(p, o); },
       "Internal error in CIntpHandleGeneral::InsertBefore. Out of memory!"},
      {[](CIntpHandle2D& x, IntpPosition p, IIntpObjectHandle* o) { return x.InsertAfter(p, o); },
       "Internal error in CIntpHandleGeneral::InsertAfter. Out of memory!"},
  };
  // Each way of inserting has its own check and its own text; the count must stay the same after
  // each.
  for (const Case& c : cases) {
    sink.reports.clear();
    EXPECT_EQ(c.insert(h, head, extra.get()), nullptr);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].first, c.text);
    EXPECT_EQ(sink.reports[0].second, 32u);
    EXPECT_EQ(h.GetCount(), 0xFFFF);
  }
  // The last valid index is 0xFFFE, one below the count.
  EXPECT_NE(h.GetByNum(0xFFFE), nullptr);
}

TEST(IntpHandle2D, InsertionClearsTheReadFlagAndIndexesTheKeyAttribute) {
  CIntpHandle2D h("S", nullptr, 1);  // keyed by attribute 1
  auto* o = new LineObject("name", "Key");
  std::string ignored;
  // Reading an attribute sets the object's read flag, which the insertion then has to clear.
  o->GetByNum(0, ignored);
  ASSERT_TRUE(o->IsRead());
  h.InsertLast(o);
  EXPECT_FALSE(o->IsRead());
  EXPECT_EQ(o->GetCursor(), 0);  // indexing does not read
  EXPECT_EQ(h.GetByName("key"), o);
  // The index holds attribute 1, so the text in attribute 0 cannot be used to find the object.
  EXPECT_EQ(h.GetByName("name"), nullptr);
  EXPECT_FALSE(o->IsRead());
}

TEST(IntpHandle2D, AnObjectWhoseKeyChangedStaysUnderItsOldKey) {
  RecordingSink sink;
  testkit::ScriptedMessageBox boxes;
  CIntpHandle2D h("S", &sink, 0);
  // The pointer is kept because the object has to be deleted here once the removal succeeds.
  IIntpObjectHandle* objectA = named("x", "a");
  IntpPosition a = h.InsertLast(objectA);
  h.InsertLast(named("y", "b"));
  // Changing an attribute does not tell the index, so the object is still filed under "x" while
  // its key now reads "y".
  h.GetAt(a)->Set(0, "y");  // now shares the key of b, but is indexed under x

  // RemoveAt looks under the object's present key, "y", and finds b's position there but not a's.
  // It gives up before it takes anything out, so the list and the index still agree.
  EXPECT_EQ(h.RemoveAt(a), 0);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].first,
            "Internal error in CIntpHandle2D::RemoveAt. The entry could not be found in the name list!");
  EXPECT_TRUE(boxes.sawText("Internal error in CNameList::RemoveKey. The instance to be removed could not be find!"));
  // Nothing was lost: a is still in the handle under x, and b still under y.
  EXPECT_EQ(h.GetCount(), 2);
  EXPECT_EQ(valueOf(h.GetByName("x")), "a");
  EXPECT_EQ(valueOf(h.GetByName("y")), "b");
  EXPECT_EQ(h.GetByName("y"), nullptr);
  // With its old key back the object can be removed. To rename an object in a handle, remove it
  // first, change the key and insert it again.
  h.GetAt(a)->Set(0, "x");
  EXPECT_EQ(h.RemoveAt(a), 1);
  delete objectA;
  EXPECT_EQ(walk(h), "y ");
  // The removed object's position is gone from the index.
  EXPECT_EQ(h.GetByName("x"), nullptr);
}

TEST(IntpHandle2D, SetAtReplacesAndDeletesTheOldObject) {
  CIntpHandle2D h("S", nullptr, 0);
  IntpPosition p = h.InsertLast(named("a", "old"));
  h.InsertLast(named("b"));
  auto* fresh = new LineObject("a", "new");
  // The read flag is set so that the check below shows SetAt clearing it, as an insertion does.
  fresh->SetRead(true);
  // The handle deletes the object that was there, so pointers to it are no longer valid; the
  // lookup by name gives the new one.
  ASSERT_TRUE(h.SetAt(p, fresh));
  EXPECT_FALSE(fresh->IsRead());
  EXPECT_EQ(valueOf(h.GetByName("a")), "new");
  // Putting the same object in again must not delete it, or the position would hold a dead
  // pointer.
  ASSERT_TRUE(h.SetAt(p, fresh));  // the same object again stays alive
  EXPECT_EQ(valueOf(h.GetAt(p)), "new");
}

TEST(IntpHandle2D, NewNameListIndexesEveryElementByTheGivenAttribute) {
  CIntpHandle2D h("S", nullptr, kIntpNo2DNameIndex);
  h.InsertLast(named("a", "one"));
  h.InsertLast(named("b", "ONE"));
  EXPECT_FALSE(h.IsIndexed());
  // The number in the low bits is the attribute to index by, here the value. The other flag leaves
  // the handle's current list as it is, so that stays null even though the handle now counts as
  // indexed.
  CNameList* kept = h.NewNameList(1 | kIntpNameListDoNotInstall);
  EXPECT_TRUE(h.IsIndexed());
  EXPECT_EQ(h.GetCurrentNameList(), nullptr);
  // "one" and "ONE" are a single name, and the count is of names: one name with two instances.
  EXPECT_EQ(kept->GetCount(), 1u);
  EXPECT_EQ(kept->Find("one")->GetCount(), 2u);
  h.SetCurrentNameList(kept);  // the handle deletes its current index
  EXPECT_EQ(nameOf(h.GetByName("One")), "a");
  EXPECT_EQ(nameOf(h.GetByName("One")), "b");
}

// The index spreads its names over more buckets as it fills; every name stays where a lookup,
// a second instance and a removal find it.
TEST(NameList, KeepsEveryNameAsItGrows) {
  CNameList list(0);
  // The list stores positions without following them, so the addresses of these slots, cast to the
  // node type, serve as 30000 distinct positions.
  std::vector<CIntpNode*> positions(30000);
  auto at = [&](size_t i) { return reinterpret_cast<CIntpNode*>(&positions[i]); };
  for (size_t i = 0; i < positions.size(); ++i) ASSERT_TRUE(list.Add(("Module" + std::to_string(i)).c_str(), at(i)));
  // A second position for an existing name, spelled in another case. The number of names below
  // stays at 30000.
  ASSERT_TRUE(list.Add("MODULE17", at(0)));
  EXPECT_EQ(list.GetCount(), positions.size());
  for (size_t i = 0; i < positions.size(); i += 7) {
    CNameInstanceList* found = list.Find(("module" + std::to_string(i)).c_str());
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->Positions().front(), at(i));
  }
  // The instances come in the order they were added, then one null marks the end.
  EXPECT_EQ(list.LookupNext("Module17"), at(17));
  EXPECT_EQ(list.LookupNext("Module17"), at(0));
  EXPECT_EQ(list.LookupNext("Module17"), nullptr);
  // Removes the even numbers, which leaves 15000 names. Position 0 is also filed under Module17,
  // and removing Module0 does not touch it there.
  for (size_t i = 0; i < positions.size(); i += 2)
    EXPECT_TRUE(list.RemoveKey(("Module" + std::to_string(i)).c_str(), at(i)));
  EXPECT_EQ(list.GetCount(), positions.size() / 2);
  EXPECT_EQ(list.Find("Module2"), nullptr);
  EXPECT_NE(list.Find("Module3"), nullptr);
  // The name was already removed above, so a second removal finds nothing and returns false.
  EXPECT_FALSE(list.RemoveKey("Module4", at(4)));
  EXPECT_EQ(list.Find(nullptr), nullptr);
}

TEST(IntpHandle2D, CopyHasCopiesOfTheObjectsAndItsOwnIndex) {
  RecordingSink sink;
  CIntpHandle2D h("S", &sink, 0, "my section");
  h.InsertLast(named("a", "1"));
  h.InsertLast(named("A", "2"));
  // Marks the original as accessed and moves its cursor; the copy below starts without either.
  h.GetNext();
  std::unique_ptr<CIntpHandle2D> copy(h.Copy());
  EXPECT_EQ(copy->GetName(), u"S");
  EXPECT_EQ(copy->GetDescription(), u"my section");
  EXPECT_EQ(copy->GetErrorSink(), &sink);
  EXPECT_EQ(copy->GetCount(), 2);
  EXPECT_FALSE(copy->IsAccessed());
  // The copy's index points at its own objects, in the same order as in the original.
  EXPECT_EQ(valueOf(copy->GetByName("a")), "1");
  EXPECT_EQ(valueOf(copy->GetByName("a")), "2");
  EXPECT_NE(copy->GetByNum(0), h.GetByNum(0));
  EXPECT_EQ(copy->GetByNum(0)->GetSize(), 2);
}

TEST(IntpHandle2D, TextFormIsTheObjectsInsideBraces) {
  CIntpHandle2D h("Block", nullptr, 0);
  h.InsertLast(named("a", "1"));
  h.InsertLast(named("b", "2"));
  h.GetNext();
  EXPECT_EQ(h.WriteToString(0), "{ Block\r\na=1\r\nb=2\r\n}\r\n\r\n");
  EXPECT_EQ(h.WriteToString(kIntpWriteNoBraces), "a=1\r\nb=2\r\n");
  // One element had been read before the writes, so b would have been next. Writing the text goes
  // through the handle's cursor and leaves it at the start, so a walk under way must not rely on
  // its place.
  EXPECT_EQ(nameOf(h.GetNext()), "a");
  std::u16string wide;
  testkit::ScriptedMessageBox boxes;
  // There is no wide text form for a plain 2D handle. With no sink the report comes up as a
  // message box.
  EXPECT_FALSE(h.WriteToString(wide, 0));
  EXPECT_TRUE(
      boxes.sawText("Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!"));
}

TEST(IntpHandle2D, CodePageTestsCoverEveryObject) {
  CIntpHandle2D h("S", nullptr, 0);
  h.InsertLast(named("plain"));
  EXPECT_EQ(h.IsConvertableToCodepage(1251), -1);
  // In code page 1252 this is A with diaeresis. Code page 1251 has no such letter and 850 does, so
  // one object is enough to change the answer for the whole handle.
  h.InsertLast(named("\xC4"));
  EXPECT_EQ(h.IsConvertableToCodepage(1251), 0);
  EXPECT_EQ(h.IsConvertableToCodepage(850), -1);
  EXPECT_EQ(h.Is7bitAscii(), -1);
}

TEST(IntpHandle2D, DefaultDescriptionNamesTheSection) {
  CIntpHandle2D h("Params", nullptr, 0);
  // Made from the name because no description was given. Without a parent the message description
  // is the same text.
  EXPECT_EQ(h.GetDescription(), u"the section 'Params'");
  EXPECT_EQ(h.GetParentDescription(), nullptr);
  EXPECT_EQ(h.GetMessageDescription(), u"the section 'Params'");
}

TEST(IntpHandle3D, HoldsSectionsByNameAndIsTheirParent) {
  CIntpHandle3D p("my.ini", nullptr, 0);
  EXPECT_EQ(p.GetDescription(), u"the stream 'my.ini'");
  auto* s = new CIntpHandle2D("General", nullptr, 0);
  // Asking an empty section for its next element already counts as access, and the insertion into
  // the stream clears that.
  s->GetNext();
  ASSERT_TRUE(s->IsAccessed());
  p.InsertLast(new CIntpHandle2D("Other", nullptr, 0));
  IntpPosition at = p.InsertFirst(s);
  EXPECT_FALSE(s->IsAccessed());
  EXPECT_EQ(*s->GetParentName(), u"my.ini");
  EXPECT_EQ(s->GetMessageDescription(), u"the section 'General' in the stream 'my.ini'");
  // The lookup puts the stream's cursor behind General, and the failed second lookup does not move
  // it, so GetNext gives Other.
  EXPECT_EQ(p.GetByName("GENERAL"), s);
  EXPECT_EQ(p.GetByName("general"), nullptr);
  EXPECT_EQ(p.GetNext()->GetName(), u"Other");

  // Taken out, the section belongs to the caller and still names its old parent after it is gone.
  auto* profile = new CIntpHandle3D("gone.ini", nullptr, 0);
  IntpPosition q = profile->InsertLast(new CIntpHandle2D("Kept", nullptr, 0));
  // The pointer is taken before the removal. It may delete the section because RemoveAt hands the
  // ownership over; without the removal the stream would delete it as well.
  std::unique_ptr<CIntpHandle2D> kept(profile->GetAt(q));
  EXPECT_EQ(profile->RemoveAt(q), 1);
  delete profile;
  EXPECT_EQ(kept->GetMessageDescription(), u"the section 'Kept' in the stream 'gone.ini'");
  EXPECT_EQ(p.RemoveAt(at), 1);
  delete s;
  EXPECT_EQ(p.GetByName("General"), nullptr);
  EXPECT_EQ(p.GetCount(), 1);
}

TEST(IntpHandle3D, CopyAndTextFormCoverEverySection) {
  CIntpHandle3D p("p", nullptr, 0);
  auto* a = new CIntpHandle2D("A", nullptr, 0);
  a->InsertLast(named("x", "1"));
  auto* b = new CIntpHandle2D("B", nullptr, 0);
  b->InsertLast(named("y", "2"));
  p.InsertLast(a);
  p.InsertLast(b);
  const std::string text = p.WriteToString(0);
  EXPECT_EQ(text, "{ A\r\nx=1\r\n}\r\n\r\n{ B\r\ny=2\r\n}\r\n\r\n");
  std::unique_ptr<CIntpHandle3D> copy(p.Copy());
  // The same text means that the objects inside were copied as LineObject, with their own text
  // form.
  EXPECT_EQ(copy->WriteToString(0), text);
  CIntpHandle2D* copiedB = copy->GetByName("b");
  ASSERT_NE(copiedB, nullptr);
  EXPECT_NE(copiedB, b);
  // Compares addresses: the copied section has to refer to the description of the new stream. With
  // the old one it would be left pointing into p.
  EXPECT_EQ(copiedB->GetParentDescription(), &copy->GetDescription());
  EXPECT_EQ(valueOf(copiedB->GetByName("Y")), "2");
  EXPECT_EQ(copy->IsConvertableToCodepage(1251), -1);
}

TEST(IntpHandle3D, TheGeneralOperationsWithoutAnImplementationSaySo) {
  RecordingSink sink;
  CIntpHandle3D p("p", &sink, 0);
  // This call and the write below have no implementation of their own for these handles; they end
  // in the general version, which reports to the sink and does nothing else that the test can see.
  p.GetError();
  // A 2D handle by itself is not written to a file.
  CIntpHandle2D block("b", &sink, 0);
  uint32_t status = 0;
  EXPECT_FALSE(block.WriteToFile(u"C:\\x.ini", 0, &status, u"x", 0));
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[0].first,
            "Internal error in the interpretation handle. The virtual CIntpHandleGeneral::GetError is used!");
  EXPECT_EQ(sink.reports[1].first,
            "Internal error in the interpretation handle. The virtual CIntpHandleGeneral::Write is used!");
  EXPECT_EQ(sink.reports[1].second, 0u);
}

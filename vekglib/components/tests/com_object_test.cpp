// The interface objects' common base: which ids an object answers to, with which of its interfaces,
// and when its last Release ends it.
#include <gtest/gtest.h>

#include "vekglib/components.h"

using vek::component::ComObject;
using vek::component::Held;

namespace {

// Exercises the shared base of interface objects with a test object of three interfaces, two of
// them listed under their ids. Queries must return the matching interface pointer and add a
// reference, while ids not listed find nothing. A flag set by the destructor shows the moment the
// object ends: at its last Release when it was created with new, or at the end of its scope when
// it is of the held kind.
constexpr GUID kFirstId = {0x6A0C1E01, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
constexpr GUID kSecondId = {0x6A0C1E02, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
constexpr GUID kThirdId = {0x6A0C1E03, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
constexpr GUID kUnknownId = {0x6A0C1E04, 0x2B3D, 0x4C5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};

struct IFirst : IUnknown {
  virtual int first() = 0;

 protected:
  // Protected, so nobody can delete an object through the interface; it ends through Release.
  ~IFirst() = default;
};
struct ISecond : IUnknown {
  virtual int second() = 0;

 protected:
  ~ISecond() = default;
};
struct IThird : IUnknown {
  virtual int third() = 0;

 protected:
  ~IThird() = default;
};

/// Three interfaces, the third implemented but not answered for; tells when it is deleted.
template <class... Life>
class Object final : public ComObject<Life..., IFirst, ISecond, IThird> {
 public:
  // The ids stand in the order of the interfaces. The third place gets IID_IUnknown instead of
  // kThirdId, so a query for kThirdId fails although IThird is implemented.
  explicit Object(bool& gone)
      : ComObject<Life..., IFirst, ISecond, IThird>(kFirstId, kSecondId, IID_IUnknown), gone_(gone) {}
  ~Object() override { gone_ = true; }
  int first() override { return 1; }
  int second() override { return 2; }
  int third() override { return 3; }

 private:
  // Refers to the test's own flag, which must outlive the object.
  bool& gone_;
};

}  // namespace

TEST(ComObject, EachListedIdFindsItsOwnInterfaceAndUnknownFindsTheFirst) {
  bool gone = false;
  auto* object = new Object<>(gone);
  struct Case {
    const GUID& iid;
    void* expected;
  } cases[] = {
      {IID_IUnknown, static_cast<IFirst*>(object)},
      {kFirstId, static_cast<IFirst*>(object)},
      {kSecondId, static_cast<ISecond*>(object)},
      {kThirdId, nullptr},  // implemented, not answered for
      {kUnknownId, nullptr},
  };
  // The reference that comes with creation; each successful query adds one.
  uint32_t held = 1;
  for (const Case& c : cases) {
    // Starts non-null, so a failed query has to set it to null to pass.
    void* found = &gone;
    const HRESULT hr = object->QueryInterface(c.iid, &found);
    EXPECT_EQ(hr, c.expected ? VEK_S_OK : VEK_E_NOINTERFACE);
    EXPECT_EQ(found, c.expected);
    if (c.expected) ++held;
  }
  EXPECT_NE(static_cast<void*>(static_cast<ISecond*>(object)), static_cast<void*>(static_cast<IFirst*>(object)));
  EXPECT_EQ(static_cast<ISecond*>(object)->second(), 2);
  EXPECT_EQ(object->QueryInterface(kFirstId, nullptr), VEK_E_POINTER);
  // Every interface counts the one object: each answer holds a reference until released.
  EXPECT_EQ(static_cast<IThird*>(object)->AddRef(), held + 1);
  // Three queries succeed, so held is 4 and AddRef made it 5. The releases answer 4, 3, 2 and 1,
  // leaving the reference from creation.
  for (uint32_t left = held; left > 0; --left) {
    EXPECT_FALSE(gone);
    EXPECT_EQ(static_cast<ISecond*>(object)->Release(), left);
  }
  EXPECT_FALSE(gone);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(gone);
}

TEST(ComObject, AHeldObjectOutlivesItsLastRelease) {
  bool gone = false;
  {
    Object<Held> held(gone);
    void* found = nullptr;
    ASSERT_EQ(held.QueryInterface(kSecondId, &found), VEK_S_OK);
    EXPECT_EQ(static_cast<ISecond*>(found)->Release(), 1u);
    // The count reaches zero, yet the object lives on the stack and must not delete itself.
    EXPECT_EQ(held.Release(), 0u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(held.first(), 1);
  }
  EXPECT_TRUE(gone);  // its scope ends it
}

TEST(ComObject, NoReferenceIsAddedOnceTheLastHasGone) {
  bool gone = false;
  Object<Held> object(gone);
  EXPECT_TRUE(object.tryAddRef());
  EXPECT_EQ(object.Release(), 1u);
  EXPECT_EQ(object.Release(), 0u);
  // With the count at zero the attempt is refused and does not revive the object. Asking is
  // possible only because a held object still exists then.
  EXPECT_FALSE(object.tryAddRef());
}

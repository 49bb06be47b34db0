// The per-thread slot of the session context: none at first in every thread, and each thread's
// own value.
#include <gtest/gtest.h>

#include <thread>

#include "vekload_module.h"

using namespace vek::load;

// The other thread must start with null although this one has already set its slot, and its own
// value must not show here afterwards. The join makes sure that the other thread has written
// before the slot is read again, and keeps the locals it refers to alive.
TEST(ContextSlot, EachThreadHasItsOwnContext) {
  EXPECT_EQ(currentContext(), nullptr);
  int mine = 0, theirs = 0;
  setCurrentContext(&mine);
  std::thread([&] {
    EXPECT_EQ(currentContext(), nullptr);
    setCurrentContext(&theirs);
    EXPECT_EQ(currentContext(), &theirs);
  }).join();
  EXPECT_EQ(currentContext(), &mine);
  // The slot outlives the test, so it must not keep the address of a local variable.
  setCurrentContext(nullptr);
  EXPECT_EQ(currentContext(), nullptr);
}

TEST(ContextSlot, TheHandlersScriptsAreKeptButNotInTheObjectMap) {
  EXPECT_EQ(kHandlerScripts[0].resource, 107);
  EXPECT_STREQ(kHandlerScripts[0].description, "InfoHandler Class");
  EXPECT_EQ(kHandlerScripts[1].resource, 108);
  EXPECT_STREQ(kHandlerScripts[1].description, "ErrorHandler Class");
  // An assertion, because the lines below index both entries. The two handler scripts are not
  // among these classes.
  ASSERT_EQ(module().classes().size(), 2u);
  EXPECT_STREQ(module().classes()[0].progId, "VEKload.Session.1");
  EXPECT_STREQ(module().classes()[0].description, "Session Class");
  EXPECT_STREQ(module().classes()[1].progId, "VEKload.Job.1");
}

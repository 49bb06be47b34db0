// The program library is looked for as "Alib:\\Halda": this test program runs with a product
// folder of its own that holds none.
#include <gtest/gtest.h>

#include "haldamodel/param_cls.h"

TEST(HaldaProductLibrary, AProductWithoutTheProgramLibraryHasNone) {
  EXPECT_FALSE(vek::halda::TesSub::ProgramLibExists());
}

// The program library is looked for as "Alib:\Halda": this test program runs with a product
// folder of its own that holds one.
#include <gtest/gtest.h>

#include "haldamodel/param_cls.h"

TEST(HaldaProductLibrary, ProgramLibraryOfTheProductIsFound) { EXPECT_TRUE(vek::halda::TesSub::ProgramLibExists()); }

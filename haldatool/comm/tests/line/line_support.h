// What the line tests of the controller communication share: the simulated controller's frame
// log read back, and settings files written whole.
#pragma once

#include "testkit/line_simulator.h"

namespace vek::halda::testing {

using vek::testkit::requestsIn;
using vek::testkit::writeFile;

}  // namespace vek::halda::testing

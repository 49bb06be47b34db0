// String constants compare their texts as the language compares names: ignoring case under the
// user's locale.
#include "vekl/operands.h"

#include "vekglib/locale.h"

namespace vek::vekl {

bool operator==(const VcImmed<COemStr>& a, const VcImmed<COemStr>& b) {
  return a.flags == b.flags && vek::locale::equal(a.value.c_str(), b.value.c_str());
}

}  // namespace vek::vekl

// Keys of the model's collections.
#include "haldamodel/model_if.h"

#include "vekglib/locale.h"

namespace vek::halda {

bool KeysEqual(const std::string& a, const std::string& b) { return vek::locale::equal(a.c_str(), b.c_str()); }

}  // namespace vek::halda

// The converter factory: no converter exists yet, so no file has one.
#include "converter.h"

namespace vek::load {

std::unique_ptr<CConv> CreateConverter(const std::string&) { return nullptr; }

}  // namespace vek::load

// Automation arrays built element by element: what the arrays share outside their classes.
#include "components/ole_arrays.h"

#include <string>

#include "runtime/assert.h"

namespace vek::component {

void platformFailure(const char* operation, HRESULT hr) {
  rt::internalAssert(std::string("Internal error in 'COleTYPEArray::") + operation + "'. " + oleErrorText(hr));
}

}  // namespace vek::component

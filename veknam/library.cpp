// The library's load step: its routines enter this process's table before any shared object of
// the library is made or touched.
#include "name_db_internal.h"
#include "veknam/containers.h"

namespace vek::nam {
namespace {

const bool g_routinesEntered = [] {
  registerContainerRoutines();
  registerDatabaseRoutines();
  registerVariableRoutines();
  return true;
}();

}  // namespace
}  // namespace vek::nam

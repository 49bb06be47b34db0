// The model's access to its catalogue and single objects, and its stand-in.
#include "haldamodel/model_access.h"

#include "haldamodel/tes_param.h"
#include "haldamodel/value.h"

namespace vek::halda {

namespace {

ModelAccess g_none;
ModelAccess* g_access = nullptr;

}  // namespace

void SetModelAccess(ModelAccess* access) { g_access = access; }

ModelAccess& TheModel() { return g_access ? *g_access : g_none; }

int16_t ParamAsInt(int number) {
  const std::shared_ptr<TesParam> p = TheModel().GetParam(number);
  if (!p) return 0;
  return toInteger(p->Value).value_or(int16_t(0));
}

}  // namespace vek::halda

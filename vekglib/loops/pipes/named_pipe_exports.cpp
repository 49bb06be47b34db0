// The exports that make named-pipe listeners and clients.
#include "loops/pipes/named_pipes.h"
#include "vekglib/named_pipes.h"

// Passes each call on unchanged, so null arguments and pipe names are judged in the functions
// behind the exports; what comes back is null or an object whose first reference belongs to the
// caller.
VEK_API nsVEKlibNP::INamedPipeServer* VEKlibCreateNamedPipeListner(const char16_t* name, int32_t restricted,
                                                                   nsVEKlibNP::IServer* factory) {
  return vek::loops::createNamedPipeListener(name, restricted, factory);
}

VEK_API VEKlib::INamedPipesClient* VEKlibCreateNamedPipeClient(const char16_t* name,
                                                               VEKlib::INamedPipesClientSink* sink) {
  return vek::loops::createNamedPipeClient(name, sink);
}

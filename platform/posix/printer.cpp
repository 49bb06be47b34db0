// The default printer through CUPS: the default destination and its attributes. The CUPS library
// (and the thirty libraries it brings) is loaded when a printer is first asked for, so that
// programs that never print do not load it; without it there is no printer.
#include "platform/printer.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <mutex>

namespace vek::platform {
namespace {

struct Cups {
  decltype(&cupsGetDests2) getDests2 = nullptr;
  decltype(&cupsGetDest) getDest = nullptr;
  decltype(&cupsGetOption) getOption = nullptr;
  decltype(&cupsFreeDests) freeDests = nullptr;
  bool loaded() const { return getDests2 && getDest && getOption && freeDests; }
};

const Cups& cups() {
  static Cups c;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;  // kept loaded for the rest of the process
    c.getDests2 = reinterpret_cast<decltype(&cupsGetDests2)>(::dlsym(library, "cupsGetDests2"));
    c.getDest = reinterpret_cast<decltype(&cupsGetDest)>(::dlsym(library, "cupsGetDest"));
    c.getOption = reinterpret_cast<decltype(&cupsGetOption)>(::dlsym(library, "cupsGetOption"));
    c.freeDests = reinterpret_cast<decltype(&cupsFreeDests)>(::dlsym(library, "cupsFreeDests"));
  });
  return c;
}

}  // namespace

bool defaultPrinter(PrinterInfo& out) {
  out = PrinterInfo{};
  const Cups& c = cups();
  if (!c.loaded()) return false;
  cups_dest_t* dests = nullptr;
  const int count = c.getDests2(CUPS_HTTP_DEFAULT, &dests);
  const cups_dest_t* chosen = c.getDest(nullptr, nullptr, count, dests);
  if (chosen && chosen->name) {
    out.name = chosen->name;
    if (const char* model = c.getOption("printer-make-and-model", chosen->num_options, chosen->options))
      out.driver = model;
    if (const char* uri = c.getOption("device-uri", chosen->num_options, chosen->options)) out.port = uri;
  }
  c.freeDests(count, dests);
  return !out.name.empty();
}

}  // namespace vek::platform

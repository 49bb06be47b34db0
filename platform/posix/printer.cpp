// The default printer through CUPS: the default destination and its attributes.
#include "platform/printer.h"

#include <cups/cups.h>

namespace vek::platform {

bool defaultPrinter(PrinterInfo& out) {
  out = PrinterInfo{};
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  const cups_dest_t* chosen = cupsGetDest(nullptr, nullptr, count, dests);
  if (chosen && chosen->name) {
    out.name = chosen->name;
    if (const char* model = cupsGetOption("printer-make-and-model", chosen->num_options, chosen->options))
      out.driver = model;
    if (const char* uri = cupsGetOption("device-uri", chosen->num_options, chosen->options)) out.port = uri;
  }
  cupsFreeDests(count, dests);
  return !out.name.empty();
}

}  // namespace vek::platform

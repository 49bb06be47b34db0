// Test-host commands on texts in the host's own ANSI code page (set by VEK_ANSI_CODEPAGE).
#include "testkit/host_commands.h"
#include "text/identifier_tables.h"
#include "vekglib/codepages.h"
#include "vekglib/identifiers.h"

VEK_HOST_COMMAND("ansipage") { return std::to_string(vek::cp::ansiCodePage()); }

// identifier <utf-8 text>: "<narrow check> <wide check> <narrow span>" of the text.
VEK_HOST_COMMAND("identifier") {
  const std::string text = args.empty() ? std::string() : args[0];
  const std::string ansi = vek::cp::utf8ToAnsi(text);
  const std::u16string wide = vek::cp::utf8ToUtf16(text);
  return std::to_string(VEKlibCheckIdentifierA(ansi.c_str())) + " " +
         std::to_string(VEKlibCheckIdentifierW(wide.c_str())) + " " +
         std::to_string(VEKlibSpanIdentifierA(ansi.c_str()));
}

// Compiler test cases in text files, read by a table-driven test. A file holds any number of
// cases; lines starting with "#" outside a case's source are notes.
//
//   == a = b = c assigns the relation            name of the case
//   -- environment                               optional: one declaration a line
//   symbol X 1 I                                 a symbol: name, hasArgs 0/1, type (L X I R $ or a number)
//   var a X 5 / array t R 7                      a local variable at a cell (type $: a text)
//   const k X 3                                  a named constant
//   code plain / code optimised                  generate code (optimising it) for "-- code"
//   code addressed                               generate code, lay it out, lines with addresses
//   libfunc f 0 01 300 / libstat s 1c3 300       library symbols: name, result, signature, entry
//   resolve .T(0) X 2 200 10 0 0 1:2:0:0         a name resolution: text, type, kind, load, cell,
//                                                PLA, ELA, a LOAD:CELL:PLA:ELA stride per index
//   task 7 3 0.3                                 the task head of the built-ins
//   package p 5 / weakpackage q [declared]       package names of the second scope
//   lineinfo on                                  the line-information switch
//   library off                                  the task is not compiled into a library
//   -- source                                    the code section, from its "{"
//   { main
//   a = b = c
//   }
//   -- tree                                      optional: the section's listing (blanks are free)
//   (section main {2:(= a (= b c))})
//   -- diagnostics                               what is reported, in order; none when absent
//   error 2 "Syntax error"                       plain text, or: error 3 10019, warning 2 10541 @name=p
//   -- result                                    optional: accepted (the default) or abandoned
//   -- code                                      optional: expected code, compared with the
//                                                harness's `code` (filled by code generation)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"

namespace vek::vekl::test {

struct CompileCase {
  std::string file;
  int line = 0;  ///< line of the "==" in the file
  std::string name;
  std::vector<std::string> environment;
  std::string source;
  std::optional<std::string> tree;
  std::vector<std::string> diagnostics;
  std::string result = "accepted";
  std::optional<std::string> code;
};

/// The cases of one file; a malformed file gives an error text and no cases.
std::vector<CompileCase> ReadCaseText(const std::string& text, const std::string& file, std::string& error);
/// Applies a case's environment; false with an error text for a line it does not know.
bool ApplyEnvironment(CCompileHarness& harness, const std::vector<std::string>& lines, std::string& error);

}  // namespace vek::vekl::test

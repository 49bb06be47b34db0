// Reading a child process's standard output line by line.
#pragma once

#include <string>

#include "platform/process.h"

namespace vek::testkit {

/// Reads the next line of `child`'s standard output (started with `pipeStdout`) into `line`
/// without its line end, keeping what follows in `pending`; false after `timeoutMs` or when
/// the child closed its output.
bool readChildLine(platform::ChildProcess& child, std::string& pending, int timeoutMs, std::string& line);

/// Reads `child`'s standard output into `pending` until every writer has closed it (true), or
/// `timeoutMs` has passed (false).
bool readChildToEnd(platform::ChildProcess& child, std::string& pending, int timeoutMs);

}  // namespace vek::testkit

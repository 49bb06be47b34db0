#!/bin/sh
# The setup helpers export their own functions by name and nothing of the library they carry.
# Usage: exports_test.sh <libVEKsetupHelpers.so> <libUnsetup.so>
set -u
exports() { nm -D --defined-only "$1" | awk '$2 == "T" || $2 == "D" || $2 == "B" || $2 == "W" {print $3}' | sort | tr '\n' ' '; }
failures=0
got=$(exports "$1")
[ "$got" = "CheckAndSetStoredRandomRights GetDirsAndCaps OpenUpFolderToPowUsAndNetServ SetMachineDirInRegistry " ] ||
  { echo "FAIL: $1 exports: $got"; failures=1; }
got=$(exports "$2")
[ "$got" = "UnsetupInitialize UnsetupUnInitialize " ] || { echo "FAIL: $2 exports: $got"; failures=1; }
exit $failures

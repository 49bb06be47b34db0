#!/bin/sh
# What the shared libraries of a build export: the system's own interface only (C names of its
# families, namespace vek), never the standard library's templates or a static library's insides;
# and the platform's functions are defined in libVEKplatform.so alone, so a process holds one copy.
# Usage: exports_test.sh <build folder>
set -u
build=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ours='^(VEK|_VEK|_1VEK|__1VEK|Broadcast|CreateVersionObject|DetectSystemCapabilities|Dll|FileWatch|_FileWatch|GetSystemFlags|IsWindowsMe|Ole|TerminateStationProcesses|GetDirsAndCaps|SetMachineDirInRegistry|CheckAndSetStoredRandomRights|OpenUpFolderToPowUsAndNetServ|_ZN3vek|_ZNK3vek|_ZTIN3vek|_ZTSN3vek|_ZTVN3vek|_ZTTN3vek|_ZThn[0-9]+_N3vek|_ZTv|_ZZN3vek|_ZZNK3vek|_ZGVZN3vek|_ZGVZNK3vek)'
libraries=$(find "$build/lib" "$build/bin" -maxdepth 1 -name 'libVEK*.so' -type f)
[ -n "$libraries" ] || { echo "FAIL: no libraries in $build"; exit 1; }
for library in $libraries; do
  stray=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -Ev "$ours" | head -5)
  [ -z "$stray" ] || fail "$(basename "$library") exports $(echo "$stray" | tr '\n' ' ')"
  case "$library" in
    */libVEKplatform.so)
      nm -D --defined-only "$library" | awk '{print $3}' | grep -Ev '^_Z(T[ISVT]N|NK?|ZNK?|GVZNK?|Thn[0-9]+_NK?|Tv[^N]*_NK?)3vek8platform' |
        head -3 | grep -q . && fail "libVEKplatform.so exports more than the platform" ;;
    *)
      # Out-of-line platform functions (T) live in the platform library only.
      nm -C --defined-only "$library" | grep -q ' T vek::platform::' &&
        fail "$(basename "$library") defines platform functions: $(nm -C --defined-only "$library" | grep ' T vek::platform::' | head -2)" ;;
  esac
done
for program in "$build/bin/VEKcom32" "$build/bin/VEKhap32"; do
  nm -C --defined-only "$program" | grep -q ' T vek::platform::' && fail "$(basename "$program") defines platform functions"
  ldd "$program" | grep -q libVEKplatform.so || fail "$(basename "$program") does not load libVEKplatform.so"
done
ldd "$build/bin/VEKcom32" | grep -Eq 'libQt6|libcups' && fail "the headless server loads Qt or CUPS: $(ldd "$build/bin/VEKcom32" | grep -E 'libQt6|libcups')"
[ "$failures" -eq 0 ] || exit 1

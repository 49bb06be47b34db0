#!/bin/sh
# scripts/check_layers.sh over a small tree of three layers (low, mid, high): it passes while every
# include and every call points down, and fails, naming the place, on a "..." include, a <...>
# include and a call that point up. An object whose source is gone is not read.
# Usage: check_layers_test.sh <source folder>
set -u
source=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$tree/scripts" "$tree/platform" "$tree/vekglib/low" "$tree/vekglib/mid" "$tree/vekglib/high" \
  "$tree/vekglib/include/vekglib"
cp "$source/scripts/check_layers.sh" "$tree/scripts/"
cat >"$tree/vekglib/layers.txt" <<'LAYERS'
# lowest first
low:  vekglib/low/ vekglib/include/vekglib/low.h
mid:  vekglib/mid/
high: vekglib/high/ vekglib/include/vekglib/high.h
LAYERS
echo 'int lowValue();' >"$tree/vekglib/include/vekglib/low.h"
echo 'int highValue();' >"$tree/vekglib/include/vekglib/high.h"
printf '#include <vekglib/low.h>\nint lowValue() { return 1; }\n' >"$tree/vekglib/low/low.cpp"
printf '#include "vekglib/low.h"\nint midValue() { return lowValue() + 1; }\n' >"$tree/vekglib/mid/mid.cpp"
printf '#include <vekglib/high.h>\n#include "vekglib/low.h"\nint highValue() { return lowValue() + 2; }\n' \
  >"$tree/vekglib/high/high.cpp"

objects="$tree/build/default/vekglib/CMakeFiles/vekglib_objects.dir"
compile() {  # folder name
  mkdir -p "$objects/$1"
  c++ -c -I"$tree/vekglib/include" -o "$objects/$1/$2.cpp.o" "$tree/vekglib/$1/$2.cpp" || fail "$1/$2.cpp does not compile"
}
build() { compile low low && compile mid mid && compile high high; }
check() { (cd "$tree" && sh scripts/check_layers.sh >"$tree/out" 2>&1); }

build
check || fail "a tree whose includes and calls point down fails: $(cat "$tree/out")"

# A call of the layer above, without an include (declared by hand): the objects tell.
printf '#include "vekglib/low.h"\nint highValue();\nint midValue() { return lowValue() + highValue(); }\n' \
  >"$tree/vekglib/mid/mid.cpp"
build
if check; then fail "a call of a layer above passes"; fi
grep -q '^vekglib/mid/mid.cpp: uses highValue() of layer high from layer mid$' "$tree/out" ||
  fail "the upward call is not named: $(cat "$tree/out")"

# An include of a layer above in angle brackets.
printf '#include <vekglib/high.h>\nint midValue() { return 2; }\n' >"$tree/vekglib/mid/mid.cpp"
build
if check; then fail "a <...> include of a layer above passes"; fi
grep -q '^vekglib/mid/mid.cpp:1: includes vekglib/high.h of layer high from layer mid$' "$tree/out" ||
  fail "the upward <...> include is not named: $(cat "$tree/out")"

# The same in quotes.
printf '#include "vekglib/high.h"\nint midValue() { return 2; }\n' >"$tree/vekglib/mid/mid.cpp"
if check; then fail "a \"...\" include of a layer above passes"; fi

# Sound again; an object left over from a removed source that called up is not read.
printf '#include "vekglib/low.h"\nint midValue() { return lowValue() + 1; }\n' >"$tree/vekglib/mid/mid.cpp"
printf 'int highValue();\nint goneValue() { return highValue(); }\n' >"$tree/vekglib/low/gone.cpp"
build && compile low gone
rm "$tree/vekglib/low/gone.cpp"
check || fail "an object without its source counts: $(cat "$tree/out")"

# A call of one of the library's own C exports, even of a lower layer, where the C++ function
# under it serves; the heap's base variable is data and passes.
rm -f "$objects/low/gone.cpp.o"
printf 'extern "C" int VEKlowValue() { return 1; }\nextern "C" { char* __1VEKlibSharedBase = 0; }\nint lowValue() { return 1; }\n' \
  >"$tree/vekglib/low/low.cpp"
printf 'extern "C" int VEKlowValue();\nextern "C" char* __1VEKlibSharedBase;\nint midValue() { return VEKlowValue() + (__1VEKlibSharedBase != 0); }\n' \
  >"$tree/vekglib/mid/mid.cpp"
build
if check; then fail "a call of the library's own export passes"; fi
grep -q '^vekglib/mid/mid.cpp: calls the library export VEKlowValue$' "$tree/out" ||
  fail "the export call is not named: $(cat "$tree/out")"
if grep -q '__1VEKlibSharedBase' "$tree/out"; then fail "the heap's base variable counts as a call: $(cat "$tree/out")"; fi

[ "$failures" -eq 0 ] && echo "check_layers.sh: all cases hold"
exit "$failures"

#!/bin/sh
# Checks that the library's layers (vekglib/layers.txt) hold both in the sources and in the link:
# a file may include files of its own layer and of the layers below, never one above, in either
# form ("..." or <...>); and an object may use only symbols that its own layer or the layers below
# define. Prints each include that points up and each symbol an object takes from a layer above,
# and fails when there is one. The pass over the symbols reads the objects of a build (by default
# build/default); without them it says so and checks the includes alone. The same pass fails on
# an object that calls one of the library's own C exports: inside the library code calls the C++
# functions under them (the shared heap's base variable is data, not a call).
#   sh scripts/check_layers.sh [layer list [build folder]]
set -eu
cd "$(dirname "$0")/.."
layers=${1:-vekglib/layers.txt}
build=${2:-build/default}
sources=$(mktemp)
symbols=$(mktemp)
upward=$(mktemp)
trap 'rm -f "$sources" "$symbols" "$upward"' EXIT
find platform vekglib \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -type f | sort >"$sources"

# The layer of each folder and header, and the rank of a path; shared by both passes.
layer_functions='
function readLayers(   line, n, word, i) {
  rank = 0
  while ((getline line < layers) > 0) {
    if (line ~ /^[[:space:]]*(#|$)/) continue
    n = split(line, word, /[[:space:]]+/)
    rank++
    name[rank] = word[1]; sub(/:$/, "", name[rank])
    for (i = 2; i <= n; i++) if (word[i] != "") prefix[word[i]] = rank
  }
}
function layerOf(path,   p, best, r) {
  best = ""; r = 0
  for (p in prefix)
    if (index(path, p) == 1 && length(p) > length(best)) { best = p; r = prefix[p] }
  return r
}
'

status=0
# shellcheck disable=SC2046
grep -H -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' $(cat "$sources") | awk -v layers="$layers" -v sources="$sources" "$layer_functions"'
BEGIN {
  readLayers()
  while ((getline line < sources) > 0) known[line] = 1
  bad = 0
}
function resolve(file, target, quoted,   dir) {
  dir = file; sub(/\/[^\/]*$/, "", dir)
  if (target ~ /^vekglib\// && (("vekglib/include/" target) in known)) return "vekglib/include/" target
  if (target ~ /^platform\// && (("platform/include/" target) in known)) return "platform/include/" target
  if (("vekglib/" target) in known) return "vekglib/" target
  if (quoted && ((dir "/" target) in known)) return dir "/" target
  return ""
}
{
  # file:line:#include "target" or <target>
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  lineNo = rest; sub(/:.*/, "", lineNo)
  target = rest; sub(/^[^"<]*["<]/, "", target); sub(/[">].*/, "", target)
  quoted = (rest ~ /include[[:space:]]*"/)
  included = resolve(file, target, quoted)
  if (included == "") next
  from = layerOf(file); to = layerOf(included)
  if (from && to && to > from) {
    printf "%s:%s: includes %s of layer %s from layer %s\n", file, lineNo, target, name[to], name[from]
    bad = 1
  }
}
END { exit bad }
' || status=1

# The link: every object of the library and of the platform layer, with the source it is made of.
objects=$(find "$build/vekglib/CMakeFiles/vekglib_objects.dir" "$build/platform/CMakeFiles/platform.dir" \
  -name '*.o' -type f 2>/dev/null | sort || true)
if [ -z "$objects" ]; then
  echo "check_layers.sh: no objects in $build; the symbols were not checked" >&2
  exit $status
fi
# shellcheck disable=SC2086
nm -A -P $objects >"$symbols"
awk -v layers="$layers" -v build="$build" -v sources="$sources" "$layer_functions"'
BEGIN {
  readLayers()
  while ((getline line < sources) > 0) known[line] = 1
}
function sourceOf(object,   path) {
  path = object
  sub(/\.o$/, "", path)
  if (sub("^" build "/vekglib/CMakeFiles/vekglib_objects.dir/", "vekglib/", path)) return path
  if (sub("^" build "/platform/CMakeFiles/platform.dir/", "platform/", path)) return path
  return ""
}
{
  # object: symbol type [value size]
  object = $1; sub(/:$/, "", object)
  if (!(object in layerOfObject)) {
    source = sourceOf(object)
    sourceOfObject[object] = source
    # An object whose source is gone is left over from an earlier build.
    layerOfObject[object] = (source in known) ? layerOf(source) : 0
  }
  r = layerOfObject[object]
  if (r == 0) next
  symbol = $2; type = $3
  if (type == "U" || type == "w" || type == "v") {
    n++; usedObject[n] = object; usedSymbol[n] = symbol
  } else if (!(symbol in lowest) || r < lowest[symbol]) {
    lowest[symbol] = r
  }
}
END {
  bad = 0
  for (i = 1; i <= n; i++) {
    symbol = usedSymbol[i]; object = usedObject[i]
    if (!(symbol in lowest)) continue
    if (symbol ~ /^VEK/) {
      printf "%s: calls the library export %s\n", sourceOfObject[object], symbol
      bad = 1
    }
    from = layerOfObject[object]; to = lowest[symbol]
    if (to > from) {
      printf "%s: uses %s of layer %s from layer %s\n", sourceOfObject[object], symbol, name[to], name[from]
      bad = 1
    }
  }
  exit bad
}
' "$symbols" >"$upward" || status=1
c++filt <"$upward" | sort
exit $status

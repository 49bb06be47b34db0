#!/bin/sh
# Checks that every include of the library points down its layers (vekglib/layers.txt): a file may
# include files of its own layer and of the layers below, never one above. Prints each include
# that points up and fails when there is one.
#   sh scripts/check_layers.sh [layer list]
set -eu
cd "$(dirname "$0")/.."
layers=${1:-vekglib/layers.txt}
sources=$(mktemp)
trap 'rm -f "$sources"' EXIT
find platform vekglib \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -type f | sort >"$sources"

# shellcheck disable=SC2046
grep -H -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $(cat "$sources") | awk -v layers="$layers" -v sources="$sources" '
BEGIN {
  rank = 0
  while ((getline line < layers) > 0) {
    if (line ~ /^[[:space:]]*(#|$)/) continue
    n = split(line, word, /[[:space:]]+/)
    rank++
    name[rank] = word[1]; sub(/:$/, "", name[rank])
    for (i = 2; i <= n; i++) if (word[i] != "") prefix[word[i]] = rank
  }
  while ((getline line < sources) > 0) known[line] = 1
  bad = 0
}
function layerOf(path,   p, best, r) {
  best = ""; r = 0
  for (p in prefix)
    if (index(path, p) == 1 && length(p) > length(best)) { best = p; r = prefix[p] }
  return r
}
function resolve(file, target,   dir) {
  dir = file; sub(/\/[^\/]*$/, "", dir)
  if (target ~ /^vekglib\// && (("vekglib/include/" target) in known)) return "vekglib/include/" target
  if (target ~ /^platform\// && (("platform/include/" target) in known)) return "platform/include/" target
  if (("vekglib/" target) in known) return "vekglib/" target
  if ((dir "/" target) in known) return dir "/" target
  return ""
}
{
  # file:line:#include "target"
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  lineNo = rest; sub(/:.*/, "", lineNo)
  target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
  included = resolve(file, target)
  if (included == "") next
  from = layerOf(file); to = layerOf(included)
  if (from && to && to > from) {
    printf "%s:%s: includes %s of layer %s from layer %s\n", file, lineNo, target, name[to], name[from]
    bad = 1
  }
}
END { exit bad }
'

#!/bin/sh
# Checks that every C++ source of the project is in the layout of .clang-format; prints the files
# that are not (clang-format -i FILE mends one).
set -u
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null)
[ -n "$files" ] || files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
bad=$(echo "$files" | xargs clang-format --dry-run -Werror 2>&1 | grep -E '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
if [ -n "$bad" ]; then
  echo "Not in the layout of .clang-format (clang-format -i mends them):"
  echo "$bad"
  exit 1
fi
